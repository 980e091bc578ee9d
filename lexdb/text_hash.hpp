// A quick hash of a string's bytes for the in-memory tables of the record
// walk and the bulk fill (not the file's hash, which picks home blocks).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bg {

inline std::uint32_t text_hash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (i < s.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 29));
}

}  // namespace bg
