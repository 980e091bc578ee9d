// The records of the old file, read by an ImageWalk in a thread of its own
// and handed over in the order the rebuild copies them, so that reading the
// old file and filling the new one go on side by side.
//
// The thread touches nothing but the walk and the old file's bytes: no
// engine call, no report, no output.  What the rebuild would do for each
// base form (show progress, copy its pairs, or end on a listed base form
// without a record) comes over as items, and the rebuild does it in turn,
// so that what the user sees is what a copy in one thread shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "lexdb/image_walk.hpp"

struct FeedItem {
    enum Kind : std::uint8_t {
        base,      // one more base form listed: the progress count goes on
        pair,      // a pair to copy
        no_record, // a listed base form without its record: internal error "convert"
        done,      // every mapping has been read
        damaged,   // the old file is not one the walk reads: nothing came over
    };
    Kind kind = done;
    std::uint8_t mapping = 0;  // the place in the directory of the pair's mapping
    std::uint8_t automatic = 0, aged = 0;
    std::uint32_t base_id = 0, annotation_id = 0;  // ImageWalk's numbers of the texts
    std::string_view base_form, annotation;
};

class RecordFeed {
public:
    // Starts the thread over `walk` (made by ImageWalk::of, not yet read),
    // with the old file's mapping numbers in directory order (0: none).
    RecordFeed(std::unique_ptr<ImageWalk> walk, std::vector<int> mappings);
    // Stops the thread and waits for it.
    ~RecordFeed();
    RecordFeed(const RecordFeed&) = delete;
    RecordFeed& operator=(const RecordFeed&) = delete;

    // The next item, once the thread has made it.  None after `done`,
    // `damaged` or `no_record`.
    const FeedItem& next();
    // Stops the thread (at the next item) and waits for it; for the exit
    // clean-up, before the old file is closed.
    void stop();

private:
    void run();
    bool put(const FeedItem& item);
    void publish();

    static constexpr std::size_t SIZE = 8192;  // items in the ring, a power of two
    static constexpr std::size_t BATCH = 64;   // items made before they are handed over

    std::unique_ptr<ImageWalk> walk_;
    std::vector<int> mappings_;
    std::vector<FeedItem> ring_;
    alignas(64) std::atomic<std::size_t> made_{0};   // items handed over
    alignas(64) std::atomic<std::size_t> taken_{0};  // items the rebuild is done with
    alignas(64) std::atomic<bool> stopping_{false};
    std::size_t making_ = 0;     // the thread's count, ahead of made_
    std::size_t room_ = 0;       // the thread's last look at how far it may go
    std::size_t next_ = 0;       // the rebuild's count
    std::size_t available_ = 0;  // the rebuild's last look at made_
    std::thread thread_;
};
