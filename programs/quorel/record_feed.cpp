// The record feed: one thread makes items into a ring, the rebuild takes
// them out in order.  Each side keeps its own count and looks at the
// other's only when it runs out of room or of items; items are handed over
// a batch at a time.
#include "programs/quorel/record_feed.hpp"

#include <utility>

RecordFeed::RecordFeed(std::unique_ptr<ImageWalk> walk, std::vector<int> mappings)
    : walk_(std::move(walk)), mappings_(std::move(mappings)), ring_(SIZE), room_(SIZE) {
    thread_ = std::thread([this] { run(); });
}

RecordFeed::~RecordFeed() { stop(); }

void RecordFeed::stop() {
    stopping_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void RecordFeed::publish() { made_.store(making_, std::memory_order_release); }

bool RecordFeed::put(const FeedItem& item) {
    while (making_ == room_) {
        publish();
        if (stopping_.load(std::memory_order_relaxed)) return false;
        room_ = taken_.load(std::memory_order_acquire) + SIZE;
        if (making_ == room_) std::this_thread::yield();
    }
    ring_[making_ & (SIZE - 1)] = item;
    if (++making_ % BATCH == 0) publish();
    return !stopping_.load(std::memory_order_relaxed);
}

// What the rebuild does with the old file, item by item: every mapping in
// directory order, each base form it lists, then (unless an earlier mapping
// has it, and so took it along) its pairs of this mapping and those after.
void RecordFeed::run() {
    ImageWalk& walk = *walk_;
    if (!walk.read()) {
        put({FeedItem::damaged});
        publish();
        return;
    }
    for (std::size_t first = 0; first < mappings_.size(); ++first) {
        if (mappings_[first] <= 0) continue;
        std::uint16_t wanted = 0;
        for (std::size_t i = first; i < mappings_.size(); ++i)
            if (mappings_[i] > 0) wanted |= static_cast<std::uint16_t>(1u << mappings_[i]);
        walk.start(mappings_[first], wanted);
        while (walk.next()) {
            if (!put({FeedItem::base})) return;
            bool copied = false;
            for (std::size_t i = 0; i < first && !copied; ++i)
                copied = mappings_[i] > 0 && walk.has(mappings_[i]);
            if (copied) continue;
            if (!walk.record(mappings_[first])) {
                put({FeedItem::no_record});
                publish();
                return;
            }
            for (std::size_t i = first; i < mappings_.size(); ++i) {
                const WalkRecord* r = mappings_[i] > 0 ? walk.record(mappings_[i]) : nullptr;
                if (!r) continue;
                for (const WalkAnnotation& a : r->annotations)
                    if (!put({FeedItem::pair, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(r->automatic),
                              static_cast<std::uint8_t>(a.aged), walk.base_id(), a.id, walk.base(), a.text}))
                        return;
            }
        }
    }
    put({FeedItem::done});
    publish();
}

const FeedItem& RecordFeed::next() {
    if (next_ % BATCH == 0) taken_.store(next_, std::memory_order_release);
    while (next_ == available_) {
        available_ = made_.load(std::memory_order_acquire);
        if (next_ == available_) {
            taken_.store(next_, std::memory_order_release);
            std::this_thread::yield();
        }
    }
    return ring_[next_++ & (SIZE - 1)];
}
