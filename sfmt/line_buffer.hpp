// Lines put together in memory for the writers of sfmt: the text file's
// output buffer, and the lines of a record that the field writer gathers
// before handing them on in one piece.  Internal to sfmt.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace sfmt {

// memcpy for the short pieces most lines are made of: copies of a fixed
// size, which the compiler does in place, where a call would cost more than
// the copy.
inline void copy_short(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n > 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n > 32 && n <= 64) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
        // The first, the middle and the last byte cover one to three.
        const char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    } else if (n > 64) {
        std::memcpy(to, from, n);
    }
}

// Bytes of whole lines, each ended by a carriage return and line feed; the
// room is kept when cleared.
class LineBuffer {
public:
    bool empty() const { return size_ == 0; }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(data_.get(), size_); }
    void clear() { size_ = 0; }
    // Drops what was appended after the first n bytes.
    void truncate(std::size_t n) { size_ = std::min(size_, n); }
    // Appends head and text and a carriage return and line feed.
    [[gnu::always_inline]] void add_line(std::string_view head, std::string_view text) {
        const std::size_t n = head.size() + text.size() + 2;
        char* p = append(n);
        copy_short(p, head.data(), head.size());
        copy_short(p + head.size(), text.data(), text.size());
        p[n - 2] = '\r';
        p[n - 1] = '\n';
    }
    // Appends bytes that are already whole lines.
    void add_lines(std::string_view lines) {
        if (!lines.empty()) std::memcpy(append(lines.size()), lines.data(), lines.size());
    }
    // Where n more bytes go, for a writer that puts its lines together in
    // place; they count as written.
    char* append(std::size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        char* p = data_.get() + size_;
        size_ += n;
        return p;
    }

private:
    void grow(std::size_t need) {
        std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 256);
        while (capacity < need) capacity *= 2;
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (size_) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace sfmt
