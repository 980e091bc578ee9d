// SZ: reads the SFL file once as plain lines, apart from the field reader:
// the size is wanted before the import starts.
#include "programs/dromin/new_file_size.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host.hpp"

namespace {

constexpr std::uint64_t BODY = 508;  // string and entry bytes of a block
constexpr std::uint64_t PAIR = 4;    // one pair entry

struct Scan {
    const std::vector<std::string>* only = nullptr;  // the markers that count, or all
    bool atomic = true;
    char separator = 0;
    std::uint64_t bytes = 0;  // what the values cost in the blocks
    std::string marker, value;
    bool in_field = false;

    // One value of length n: a block takes k such strings at most, so each
    // of them takes a k-th of the block.  A value that fills half a block
    // or more fits only a block that is still nearly empty: where the hash
    // puts two of them in one home block the second goes to the overflow
    // area, which is a fifth of the file, and every block it passes on the
    // way is marked overflowed.  These are therefore counted at two and a
    // half times (a block's worth) or twice (half a block's worth) their
    // share, so that few home blocks overflow and the fullness warning,
    // which counts overflowed blocks, stays quiet.
    void add_value(std::size_t n) {
        if (n == 0) return;
        const std::uint64_t need = n + 1 + PAIR;
        const std::uint64_t k = BODY / need;
        const std::uint64_t share = k ? (BODY + k - 1) / k : need;
        bytes += k == 1 ? share * 5 / 2 : k == 2 ? share * 2 : share;
    }

    void end_field() {
        if (!in_field) return;
        in_field = false;
        if (marker == "atmc") {
            atomic = !(!value.empty() && (value[0] == 'n' || value[0] == 'N'));
            return;
        }
        if (marker == "sepr") {
            std::string_view v = value;
            if (v.size() > 1 && v[0] == '\\') v.remove_prefix(1);
            separator = v.empty() ? 0 : v[0];
            return;
        }
        static constexpr std::array<std::string_view, 7> not_stored = {"id", "type", "mppg", "set",
                                                                       "#", "auto", ""};
        for (std::string_view m : not_stored)
            if (marker == m) return;
        if (only) {
            // Markers are significant in their first 8 characters.
            const std::string_view kept = std::string_view(marker).substr(0, 8);
            bool wanted = false;
            for (const std::string& m : *only) wanted = wanted || kept == m;
            if (!wanted) return;
        }
        if (atomic || !separator) {
            add_value(value.size());
            return;
        }
        std::size_t start = 0;
        for (std::size_t at = 0; at <= value.size(); ++at) {
            if (at == value.size() || value[at] == separator) {
                add_value(at - start);
                start = at + 1;
            }
        }
    }

    void line(std::string_view text) {
        if (!text.empty() && text[0] == '\\') {
            end_field();
            // The marker ends at the first blank (looked for by hand: the
            // library's search for one of two characters costs a call per
            // byte).
            std::size_t blank = 1;
            while (blank < text.size() && text[blank] != ' ' && text[blank] != '\t') ++blank;
            marker.assign(text.substr(1, blank - 1));
            value.assign(blank < text.size() ? text.substr(blank + 1) : std::string_view());
            in_field = true;
        } else if (in_field && !text.empty()) {
            value += ' ';  // a continuation line joins its field after a blank
            value.append(text);
        }
    }
};

// Where the line starting at p ends: its carriage return or line feed, or
// end.  Eight bytes at a time: a byte below 14 sets its top bit in `low`
// (the lowest such byte exactly, which is all that is looked at, since a
// borrow runs only upwards), and few bytes of text are that low but the
// line ends (a tab, say), so each one found is then looked at.
const char* line_end(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t top = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        std::uint64_t low = (word - 14 * ones) & ~word & top;
        while (low) {
            const char* q = p + std::countr_zero(low) / 8;
            if (*q == '\r' || *q == '\n') return q;
            // Past this byte: the bytes above it are tested again from it.
            const std::size_t past = static_cast<std::size_t>(q - p) + 1;
            if (past == 8) break;
            const std::uint64_t rest = word >> (8 * past);
            low = ((rest - 14 * ones) & ~rest & (top >> (8 * past))) << (8 * past);
        }
        p += 8;
    }
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

}  // namespace

std::uint32_t SZfor_import(const std::string& sfl_name, const std::vector<std::string>* only) {
    int h = platform::open_file(sfl_name, platform::Access::read);
    if (h < 0) return 0;
    Scan scan;
    scan.only = only;
    // Lines are taken where they lie in the buffer; only one that runs on
    // into the next read is copied.  The buffer is not cleared: the pages
    // a short file never fills are never touched.
    constexpr std::size_t BUFFER = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(BUFFER);
    std::string pending;  // the start of a line the last read cut
    for (;;) {
        long n = platform::read_file(h, buffer.get(), BUFFER);
        if (n <= 0) break;
        const char* p = buffer.get();
        const char* const end = p + n;
        if (!pending.empty()) {
            const char* q = line_end(p, end);
            pending.append(p, q);
            if (q == end) continue;
            scan.line(pending);
            pending.clear();
            p = q + 1;
        }
        for (;;) {
            const char* q = line_end(p, end);
            if (q == end) {
                pending.assign(p, end);
                break;
            }
            scan.line(std::string_view(p, static_cast<std::size_t>(q - p)));
            // The empty line between a carriage return and its line feed
            // changes nothing.
            p = q + 1 < end && q[0] == '\r' && q[1] == '\n' ? q + 2 : q + 1;
        }
    }
    platform::close_file(h);
    scan.line(pending);
    scan.end_field();
    // At most 60% full, in whole K.
    const std::uint64_t size = (scan.bytes * 5 / 3 * 512 / BODY + 1023) / 1024 * 1024;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}
