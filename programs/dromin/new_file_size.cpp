// SZ: reads the SFL file once as plain lines, apart from the field reader:
// the size is wanted before the import starts.
#include "programs/dromin/new_file_size.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "platform/host.hpp"

namespace {

constexpr std::uint64_t BODY = 508;  // string and entry bytes of a block
constexpr std::uint64_t PAIR = 4;    // one pair entry

struct Scan {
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
            std::size_t blank = text.find_first_of(" \t");
            marker.assign(text.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1));
            value.assign(blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1));
            in_field = true;
        } else if (in_field && !text.empty()) {
            value += ' ';  // a continuation line joins its field after a blank
            value.append(text);
        }
    }
};

}  // namespace

std::uint32_t SZfor_import(const std::string& sfl_name) {
    int h = platform::open_file(sfl_name, platform::Access::read);
    if (h < 0) return 0;
    Scan scan;
    std::vector<char> buffer(64 * 1024);
    std::string pending;
    for (;;) {
        long n = platform::read_file(h, buffer.data(), buffer.size());
        if (n <= 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t at = 0; at < pending.size(); ++at) {
            if (pending[at] != '\r' && pending[at] != '\n') continue;
            scan.line(std::string_view(pending).substr(start, at - start));
            start = at + 1;
        }
        pending.erase(0, start);
    }
    platform::close_file(h);
    scan.line(pending);
    scan.end_field();
    // At most 60% full, in whole K.
    const std::uint64_t size = (scan.bytes * 5 / 3 * 512 / BODY + 1023) / 1024 * 1024;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}
