#include "sfmt/fields.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/report.hpp"
#include "common/unicode.hpp"
#include "sfmt/line_buffer.hpp"
#include "sfmt/text_file.hpp"

namespace {

struct Slot {
    int tx = -1;               // text file of the slot, -1 while free
    bool all_repeat = false;
    TextNode* repeats = nullptr;
    bool reading = false;
    // Look-ahead of a reading slot: the next field's marker and its marker
    // line, which stays in the text file's buffer until the next read from
    // it; its value starts at pending_value.
    std::array<char, SF_MARKER_SIZE> pending_marker{};
    std::size_t marker_size = 0;  // 0 at the end of the file
    std::string_view pending_line;
    std::size_t pending_value = 0;
    bool more = false;
    char join_after = 0;  // no joining space after this character (SFjoin_after)
    char read_past = 0;   // lines "\" + this character are read past (SFset_read_past)
    // Where the pending marker line and the field last delivered begin,
    // for messages about the field being handled (the text file is already
    // past it).
    long lines_read = 0;  // as the text file counts them
    long pending_line_no = 0;
    long field_line_no = 0;
    long forced_breaks = 0;  // values written broken between two non-blanks
    TextNode* partial = nullptr;  // the values SFget is reading
    // The marker of the field being read, with zeros after it as in
    // pending_marker.
    std::array<char, SF_MARKER_SIZE> field_marker{};
    // Writing: room reused by the list writer from field to field.
    std::vector<std::string_view> items;
    std::string line;
    // Between SFhold and SFrelease the lines of the record are gathered
    // here and handed to the text file in one piece.
    int held = 0;
    sfmt::LineBuffer record;
    long record_lines = 0;
};

struct Fields {
    std::array<Slot, SF_SLOTS> slots;
    int initial_severity = ER_FATAL;
    char read_past = 0;  // for slots opened from now on
};
Fields sf;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool blank_line(std::string_view line) {
    for (char c : line)
        if (!is_blank(c)) return false;
    return true;
}

bool comment_line(std::string_view line) {
    return line.size() >= 2 && line[0] == '\\' && line[1] == '#';
}

// A header or comment line of a plain dictionary ("\_sh v3.0 ...").
inline bool read_past_line(const Slot& s, std::string_view line) {
    return s.read_past && line.size() >= 2 && line[0] == '\\' && line[1] == s.read_past;
}

bool marker_line(std::string_view line) {
    return line.size() >= 2 && line[0] == '\\' && is_alnum(line[1]);
}

// A line starting here would be read back as a marker or comment line.
bool starts_field(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && text[at] == '\\' && (is_alnum(text[at + 1]) || text[at + 1] == '#');
}

// Where a piece of at most `limit` bytes (limit < text.size()) can end when
// no blank is there to break at: between two characters as a reader sees
// them (a base stays with its combining marks, a UTF-8 sequence whole), and
// never so that the next line reads as a marker or a comment.  At least one
// whole character.
std::size_t forced_break(std::string_view text, std::size_t limit) {
    std::size_t cut = 0;
    for (std::size_t next; cut < text.size() && (next = UCnext_char(text, cut)) <= limit;) cut = next;
    while (cut > 1 && starts_field(text, cut)) cut = UCprevious_char(text, cut);
    if (cut == 0) {
        // One character wider than the room goes whole; a base with more
        // marks than a line holds is cut between two of them.
        cut = UCnext_char(text, 0);
        for (std::size_t p; cut > limit && (p = UCprevious_code_point(text, cut)) > 0;) cut = p;
    }
    return cut;
}

// Whether the reader puts a space back where a value is broken at `cut`.
bool break_adds_blank(std::string_view text, std::size_t cut) {
    return cut > 0 && cut < text.size() && !is_blank(text[cut - 1]) && !is_blank(text[cut]);
}

Slot& slot_at(int slot) {
    if (slot < 0 || slot >= SF_SLOTS || sf.slots[slot].tx < 0) ERfatal(ER_INTERNAL, 1701, "SF");
    return sf.slots[slot];
}

// The marker line just read is the field at fault: the text file's own
// line number names it.
[[gnu::noinline, gnu::cold]] void control_in_marker(int slot) {
    TXerror(ER_FATAL, slot_at(slot).tx, "Control character in field code", 1);
}

// A byte that belongs to a marker: neither a space, a control character
// nor a byte of 128 or more.
inline bool in_marker(char c) { return static_cast<unsigned char>(c - 33) < 95; }

// The rest of a marker word after a byte that ended the marker but not the
// word; a control character in it is fatal.  Returns where the word ends.
[[gnu::noinline]] std::size_t past_marker_word(int slot, std::string_view line, std::size_t i) {
    for (; i < line.size() && !is_blank(line[i]); ++i) {
        if (static_cast<unsigned char>(line[i]) < 32) control_in_marker(slot);
    }
    return i;
}

// The 8 bytes at p as a number whose lowest byte is p[0], and back.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

inline void store_word(char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
}

// How many of the 8 bytes of word, lowest first, start it as marker bytes
// (bytes 33 to 127); 8 when all of them are.  Eight bytes at a time,
// without a branch per byte: adding 95 to a byte's low seven bits sets its
// top bit from 33 up, and a byte of 128 or more has its own top bit set.
// No sum carries into the next byte.
inline std::size_t marker_bytes(std::uint64_t word) {
    constexpr std::uint64_t top = 0x8080808080808080ULL;
    const std::uint64_t inside = ((word & ~top) + 0x5F5F5F5F5F5F5F5FULL) & ~word & top;
    const std::uint64_t outside = ~inside & top;
    return outside ? static_cast<std::size_t>(std::countr_zero(outside)) / 8 : 8;
}

// Takes a marker line as the look-ahead: its marker (the first 8
// characters of the marker word) and where its value starts.  A control
// character in the marker word is fatal.
[[gnu::always_inline]] inline void hold_marker_line(int slot, Slot& s, std::string_view line) {
    static_assert(SF_MARKER_SIZE == 8 && TX_VIEW_SLACK >= SF_MARKER_SIZE);
    const char* p = line.data();
    const std::size_t size = line.size();
    // The bytes after the backslash, read past the end of a short line
    // (the text file allows it) and cut back to it.  Zeros follow the
    // marker (no marker holds one), so that two markers compare as whole
    // arrays.
    std::uint64_t word = load_word(p + 1);
    const std::size_t n = std::min(marker_bytes(word), size - 1);
    if (n < 8) word &= (std::uint64_t{1} << (8 * n)) - 1;
    store_word(s.pending_marker.data(), word);
    s.marker_size = n;
    std::size_t i = 1 + n;  // where the marker ends
    while (i < size && in_marker(p[i])) ++i;
    // Most marker words end at a blank; anything else is looked at apart.
    if (i < size && !is_blank(p[i])) i = past_marker_word(slot, line, i);
    while (i < size && is_blank(p[i])) ++i;
    s.pending_line = line;
    s.pending_value = i;
    s.pending_line_no = s.lines_read;
}

// Whether two markers held as above are the same.
inline bool same_marker(const std::array<char, SF_MARKER_SIZE>& a,
                        const std::array<char, SF_MARKER_SIZE>& b) {
    return std::memcmp(a.data(), b.data(), SF_MARKER_SIZE) == 0;
}

void at_end(Slot& s) {
    s.more = false;
    s.pending_marker = {};
    s.marker_size = 0;
    s.pending_line = {};
    s.pending_value = 0;
}

// Reads lines up to the next marker line, which becomes the look-ahead, and
// hands each continuation line to piece.
template <typename Piece>
void read_to_marker(int slot, Slot& s, Piece piece) {
    std::string_view line;
    for (;;) {
        ++s.lines_read;
        if (!TXgetline_view(line, s.tx)) {
            at_end(s);
            return;
        }
        // A backslash starts every marker and comment line, and never a blank one.
        if (!line.empty() && line[0] == '\\') {
            if (marker_line(line)) {
                hold_marker_line(slot, s, line);
                return;
            }
            if (comment_line(line) || read_past_line(s, line)) continue;
        } else if (blank_line(line)) {
            continue;
        }
        piece(line);
    }
}

// Whether the pending marker is repeatable.
bool repeatable(const Slot& s) {
    if (s.all_repeat) return true;
    const std::string_view marker(s.pending_marker.data(), s.marker_size);
    for (const TextNode* n = s.repeats; n; n = n->next)
        if (n->value == marker) return true;
    return false;
}

// Markers are short: copied byte by byte rather than through the library.
inline void copy_marker(std::string& marker, const std::array<char, SF_MARKER_SIZE>& from,
                        std::size_t n) {
    if (marker.size() != n) marker.resize(n);
    for (std::size_t k = 0; k < n; ++k) marker[k] = from[k];
}

// Reads the next field: sets marker and, for each of its values, gathers the
// value into the string next() gives and hands it to done().  With gather
// off, the lines are read and dropped and marker is only emptied at the end.
// False at the end of the file (marker empty).
template <bool gather, typename Next, typename Done>
bool read_field(int slot, std::string& marker, Next next, Done done) {
    Slot& s = slot_at(slot);
    if (!s.reading) TXcheck(s.tx, 1);
    if (!s.more) {
        marker.clear();
        return false;
    }
    const std::size_t marker_size = s.marker_size;
    const std::array<char, SF_MARKER_SIZE> field_marker = s.pending_marker;
    std::memcpy(s.field_marker.data(), field_marker.data(), SF_MARKER_SIZE);
    s.field_line_no = s.pending_line_no;
    do {
        if constexpr (gather) {
            std::string& value = next();
            // The look-ahead line is still in the text file's buffer: its
            // value is taken before reading on.
            value.assign(s.pending_line.data() + s.pending_value,
                         s.pending_line.size() - s.pending_value);
            const char join_after = s.join_after;
            read_to_marker(slot, s, [&value, join_after](std::string_view piece) {
                // An empty value counts as ending in a non-blank, so a value
                // that starts on a continuation line gets one leading space.
                const bool after_separator =
                    join_after && !value.empty() && value.back() == join_after;
                if (!(!value.empty() && is_blank(value.back())) && !is_blank(piece[0]) &&
                    !after_separator)
                    value += ' ';
                value.append(piece.data(), piece.size());
            });
            done(value);
        } else {
            read_to_marker(slot, s, [](std::string_view) {});
            done();
        }
    } while (s.more && same_marker(s.pending_marker, s.field_marker) && repeatable(s));
    // Last, since the compiler must take any byte stored into the string as
    // a change to the slot.
    if constexpr (gather) copy_marker(marker, field_marker, marker_size);
    return true;
}

// Every line the writers make goes through here.
inline void put_line(Slot& s, std::string_view head, std::string_view text) {
    if (s.held > 0) {
        s.record.add_line(head, text);
        ++s.record_lines;
    } else {
        TXputline(head, text, s.tx);
    }
}

// Hands the gathered lines of a held record to the text file.
void hand_on(Slot& s) {
    if (s.record_lines == 0) return;
    TXputlines(s.record.view(), s.record_lines, s.tx);
    s.record.clear();
    s.record_lines = 0;
}

// Writes a value as one field: the header and as much of the value as fits
// on the first line, the rest on continuation lines, each cut at the start of
// the word that reaches the width.  Continuation lines start with prefix
// (empty for fields; comments repeat their marker so that every line of a
// comment stays a comment).
// The start of a field's first line: a backslash, the marker, a space and,
// before a value beginning with a blank, another backslash.  Put together
// in place for any usual marker.
class Header {
public:
    Header(std::string_view marker, bool escape) {
        const std::size_t n = marker.size() + (escape ? 3 : 2);
        char* p = local_;
        if (n > sizeof local_) {
            long_.resize(n);
            p = long_.data();
        }
        p[0] = '\\';
        if (!marker.empty()) std::memcpy(p + 1, marker.data(), marker.size());
        p[marker.size() + 1] = ' ';
        if (escape) p[n - 1] = '\\';
        view_ = std::string_view(p, n);
    }
    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;
    std::string_view view() const { return view_; }
    std::size_t size() const { return view_.size(); }

private:
    char local_[32];
    std::string long_;
    std::string_view view_;
};

// The header of the usual field, a marker of at most 8 characters and a
// value that fits its line: put together once for all values of a list,
// with the backslash for a value beginning with a blank after it.
struct PlainHeader {
    explicit PlainHeader(std::string_view marker)
        : usable(marker.size() <= SF_MARKER_SIZE), size(marker.size() + 2) {
        if (!usable) return;
        head[0] = '\\';
        sfmt::copy_short(head + 1, marker.data(), marker.size());
        head[size - 1] = ' ';
        head[size] = '\\';
    }
    // The size check is what `usable` says; it also tells the compiler
    // how short the header is.
    bool fits(std::size_t header) const { return usable && header <= sizeof head; }
    bool usable;
    std::size_t size;  // without the backslash
    char head[SF_MARKER_SIZE + 3];
};

// The usual field goes out as one line.  False, with nothing written, for
// any other field: wrapped_write lays that out.  The bytes are those
// wrapped_write would write (its loop does not run).
inline bool put_plain(Slot& s, const PlainHeader& h, std::string_view value, int width) {
    const bool escape = !value.empty() && is_blank(value[0]);
    const std::size_t header = h.size + (escape ? 1 : 0);
    if (!h.fits(header) || (!value.empty() && static_cast<long>(value.size() + header) + 1 >= width))
        return false;
    put_line(s, std::string_view(h.head, header), value);
    return true;
}

// put_plain after an empty line, both lines put together in place in the
// text file's buffer where it has room for them (the bytes are those of
// SFblank and put_plain).  False, with nothing written, where put_plain
// would not write the field.
bool put_plain_after_blank(Slot& s, std::string_view marker, std::string_view value, int width) {
    const std::size_t m = marker.size();
    const bool escape = !value.empty() && is_blank(value[0]);
    const std::size_t header = m + 2 + (escape ? 1 : 0);  // backslash, marker, space
    if (m > SF_MARKER_SIZE || (!value.empty() && static_cast<long>(value.size() + header) + 1 >= width))
        return false;
    const std::size_t n = 2 + header + value.size() + 2;
    char* p = s.held == 0 ? TXroom(s.tx, n, 2) : nullptr;
    if (!p) {
        put_line(s, {}, {});
        put_plain(s, PlainHeader(marker), value, width);  // it passes the same checks
        return true;
    }
    p[0] = '\r';
    p[1] = '\n';
    p[2] = '\\';
    sfmt::copy_short(p + 3, marker.data(), m);
    p[3 + m] = ' ';
    if (escape) p[4 + m] = '\\';
    sfmt::copy_short(p + 2 + header, value.data(), value.size());
    p[n - 2] = '\r';
    p[n - 1] = '\n';
    return true;
}

// The values of a list, each a field of its own, when every one fits its
// line (the usual list): the bytes put_plain would write for each, put
// together in one pass.  False, with nothing written, otherwise.
bool put_plain_fields(Slot& s, const PlainHeader& h, std::span<const std::string_view> items,
                      int width) {
    const std::size_t start = s.record.size();
    for (std::string_view item : items) {
        const std::size_t header = h.size + (!item.empty() && is_blank(item[0]) ? 1 : 0);
        if (!h.fits(header) || (!item.empty() && static_cast<long>(item.size() + header) + 1 >= width)) {
            s.record.truncate(start);
            return false;
        }
        char* p = s.record.append(header + item.size() + 2);
        sfmt::copy_short(p, h.head, header);
        sfmt::copy_short(p + header, item.data(), item.size());
        p[header + item.size()] = '\r';
        p[header + item.size() + 1] = '\n';
    }
    s.record_lines += static_cast<long>(items.size());
    if (s.held == 0) hand_on(s);
    return true;
}

// forced counts the breaks between two non-blanks, which the reader fills
// with a space.  Out of line: most fields take put_plain's way.
[[gnu::noinline]] void wrapped_write(Slot& s, std::string_view marker, std::string_view value,
                                    char separator, int width, long& forced,
                                    std::string_view prefix = {}) {
    const Header header(marker, !value.empty() && is_blank(value[0]));
    long h = static_cast<long>(header.size()) + 1;
    std::size_t start = 0;
    bool written = false;
    while (start < value.size() && static_cast<long>(value.size() - start) + h >= width) {
        const char* rem = value.data() + start;
        const long n = static_cast<long>(value.size() - start);
        long i = width - h - 1;
        while (i >= 0 && rem[i] == separator) --i;
        while (i >= 0 && rem[i] != separator) --i;
        long cut = i + 1;
        // A word that reaches the limit from the start of the line goes
        // whole onto its line, with the separators after it.
        auto past_word = [&](long k) {
            while (k < n && rem[k] != separator) ++k;
            while (k < n && rem[k] == separator) ++k;
            return k;
        };
        if (cut < 2) cut = past_word(cut);
        // Never start a continuation line with what reads as a marker or a
        // comment: break before an earlier word, or else after this one.
        if (cut < n && starts_field(value, start + cut)) {
            long c = cut;
            for (;;) {
                long j = c - 1;
                while (j >= 0 && rem[j] == separator) --j;
                while (j >= 0 && rem[j] != separator) --j;
                if (j + 1 < 2) break;
                c = j + 1;
                if (!starts_field(value, start + c)) break;
            }
            if (!starts_field(value, start + c) && c >= 2) {
                cut = c;
            } else {
                while (cut < n && starts_field(value, start + cut)) cut = past_word(cut);
            }
        }
        // A line holds at most 126 characters, the reader's limit.
        const long room = written && prefix.empty() ? 126 : 127 - h;
        if (cut > room)
            cut = static_cast<long>(forced_break(std::string_view(rem, static_cast<std::size_t>(n)),
                                                 static_cast<std::size_t>(room)));
        if (cut < 1) cut = 1;
        if (break_adds_blank(std::string_view(rem, static_cast<std::size_t>(n)),
                             static_cast<std::size_t>(cut)))
            ++forced;
        put_line(s, written ? prefix : header.view(),
                 std::string_view(rem, static_cast<std::size_t>(cut)));
        written = true;
        start += static_cast<std::size_t>(cut);
        h = prefix.empty() ? 0 : static_cast<long>(prefix.size()) + 1;
    }
    if (!written)
        put_line(s, header.view(), value);
    else if (start < value.size())
        put_line(s, prefix, value.substr(start));
}

// Writes a value as one field (a field's value; comments go through
// wrapped_write with their prefix).
inline void put_value(Slot& s, const PlainHeader& h, std::string_view marker,
                      std::string_view value, char separator, int width) {
    if (!put_plain(s, h, value, width))
        wrapped_write(s, marker, value, separator, width, s.forced_breaks);
}

// An internal error in the middle of a held record leaves what was written
// of it, as a fatal report does.
[[noreturn]] void internal_error(Slot& s, int code, const char* name) {
    hand_on(s);
    ERfatal(ER_INTERNAL, code, name);
}

void check_marker(Slot& s, const std::string& marker) {
    if (marker.empty() || !is_alnum(marker[0])) internal_error(s, 1702, "SFput_fld");
}

// Where a piece of an element too long for its line ends: after the last
// blank within `room`, so that the reader joins the pieces as they were;
// else after the word that reaches it (and the blanks after it) when the
// line can hold that, `hard` bytes; else between two characters.  A piece
// holds a non-blank (the reader skips a line of blanks alone), and the next
// one never reads as a marker or a comment.  The whole rest when it can
// stay on the line.
std::size_t piece_of(std::string_view rest, std::size_t room, std::size_t hard) {
    const std::size_t n = rest.size();
    const std::size_t first = std::min(rest.find_first_not_of(" \t"), n);
    for (std::size_t c = std::min(room, n - 1); c > first; --c)
        if (is_blank(rest[c - 1]) && !starts_field(rest, c)) return c;
    std::size_t w = first;
    do {
        while (w < n && !is_blank(rest[w])) ++w;
        while (w < n && is_blank(rest[w])) ++w;
    } while (w < n && starts_field(rest, w));
    if (w <= hard) return w;
    return forced_break(rest, std::min(hard, n - 1));
}

// line: where the lines are put together (its room is kept).
void list_write(Slot& s, const std::string& marker, std::span<const std::string_view> items,
                char separator, int width, long& forced, std::string& line) {
    for (std::string_view item : items) {
        if (item.find(separator) != std::string::npos) {
            std::string message =
                ERformat("Error: A string contains '%c'; Choose another separator.", separator);
            long ignored = 0;
            wrapped_write(s, "#", message, ' ', 76, ignored, "\\# ");
            // The file is left with the message in it.
            hand_on(s);
            TX_closeall();
            ERreport(ER_FATAL, 1704, message);
            return;
        }
    }
    line.assign(1, '\\');
    line += marker;
    line += ' ';
    if (!items.empty() && !items[0].empty() && is_blank(items[0][0])) line += "\\";
    // Lines of wrapped pieces stay below the width, less the separator
    // that may follow.
    const std::size_t line_limit = static_cast<std::size_t>(width > 2 ? width - 2 : 1);
    long h = static_cast<long>(line.size()) + 1;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string_view item = items[k];
        const bool last = k + 1 == items.size();
        const long n = static_cast<long>(item.size());
        for (;;) {
            // An item that would begin a continuation line as a marker or a
            // comment stays on this line while the line can be read back.
            const bool keep = starts_field(item, 0) && !line.empty() &&
                              line.size() + item.size() + (last ? 0 : 1) <= 126;
            if (n + h + 1 < width || keep) {
                line += item;
                h += n + 1;
                if (!last) line += separator;
                break;
            }
            // The header is never left alone on its line: the reader would
            // give the first element a leading space.  An element that
            // would start a line as a marker or a comment starts on this
            // one while it can.
            const bool starts_here = starts_field(item, 0) && line.size() + 4 <= 126;
            if (!line.empty() && k > 0 && !starts_here) {
                put_line(s, {}, line);
                line.clear();
                h = 0;
                continue;
            }
            // Too long for any line: wrapped over continuation lines like
            // any other value; the next element follows its last piece.
            std::string_view rest = item;
            while (line.size() + rest.size() > line_limit) {
                const std::size_t room = line_limit > line.size() ? line_limit - line.size() : 1;
                const std::size_t hard = 126 - line.size() - 1;
                const std::size_t cut = piece_of(rest, room, hard);
                if (cut >= rest.size()) break;
                if (break_adds_blank(rest, cut)) ++forced;
                line += rest.substr(0, cut);
                put_line(s, {}, line);
                line.clear();
                rest.remove_prefix(cut);
            }
            line += rest;
            if (!last) line += separator;
            h = static_cast<long>(line.size());
            break;
        }
    }
    if (!line.empty()) put_line(s, {}, line);
}

}  // namespace

void SFinit() {
    for (Slot& s : sf.slots) {
        free_nodes(s.repeats);
        free_nodes(s.partial);
        s = Slot{};
    }
}

void SFset_initial_severity(int severity) { sf.initial_severity = severity; }

void SFset_read_past(char c) { sf.read_past = c; }

int SFopen(const char* name, const char* description, const char* mode, int all_repeat) {
    int slot = -1;
    for (int i = 0; i < SF_SLOTS && slot < 0; ++i)
        if (sf.slots[i].tx < 0) slot = i;
    if (slot < 0) ERfatal(ER_INTERNAL, 1701, "SFopen");
    Slot& s = sf.slots[slot];
    s = Slot{};
    s.all_repeat = all_repeat != 0;
    s.read_past = sf.read_past;
    s.tx = TXopen(name, description, mode);
    s.reading = mode[0] == 'r';
    if (!s.reading) return slot;
    s.more = true;
    std::string_view line;
    for (;;) {
        ++s.lines_read;
        if (!TXgetline_view(line, s.tx)) {
            at_end(s);
            break;
        }
        if (blank_line(line) || comment_line(line) || read_past_line(s, line)) continue;
        if (marker_line(line)) {
            hold_marker_line(slot, s, line);
            break;
        }
        // Reached only where the report does not end the program: the
        // line is skipped and the search goes on.
        SFerror(sf.initial_severity, slot, "Missing initial field marker", 0);
    }
    return slot;
}

void SFjoin_after(int slot, char separator) { slot_at(slot).join_after = separator; }

void SFrepeat(int slot, const std::string& marker, int on) {
    Slot& s = slot_at(slot);
    std::string m = marker.substr(0, SF_MARKER_SIZE);
    if (on) {
        if (!find_value(m, s.repeats)) append_new(m, &s.repeats);
    } else {
        remove_value(m, &s.repeats);
    }
}

TextNode* SFget(int slot, std::string& marker) {
    // The values being read are held by the slot until they are handed out,
    // so that SFclose frees them when a report ends the read by an
    // exception (a harness's clean-up may throw; a program ends there).
    TextNode*& values = slot_at(slot).partial;
    TextNode** tail = &values;
    read_field<true>(
        slot, marker,
        [&tail]() -> std::string& {
            // Linked at once, so that the list holds the node whatever
            // happens while its value is read.
            TextNode* node = new_node();
            *tail = node;
            tail = &node->next;
            return node->value;
        },
        [](const std::string&) {});
    TextNode* out = values;
    values = nullptr;
    return out;
}

std::size_t SFget_values(int slot, std::string& marker, std::vector<std::string>& values) {
    std::size_t count = 0;
    read_field<true>(
        slot, marker,
        [&values, &count]() -> std::string& {
            if (count == values.size()) values.emplace_back();
            return values[count];
        },
        [&count](const std::string&) { ++count; });
    return count;
}

int SFnext_marker(int slot, std::string& marker) {
    const Slot& s = slot_at(slot);
    if (!s.reading) TXcheck(s.tx, 1);
    if (!s.more) {
        marker.clear();
        return 0;
    }
    copy_marker(marker, s.pending_marker, s.marker_size);
    return 1;
}

std::size_t SFskip(int slot) {
    std::size_t count = 0;
    static std::string unused;  // stays empty: no marker is copied
    read_field<false>(slot, unused, [] {}, [&count] { ++count; });
    return count;
}

void SFput_fld(int slot, const std::string& marker, int, const std::string& value, char separator,
               int width) {
    Slot& s = slot_at(slot);
    check_marker(s, marker);
    put_value(s, PlainHeader(marker), marker, value, separator, width);
}

void SFput_fld_after_blank(int slot, const std::string& marker, const std::string& value,
                           char separator, int width) {
    Slot& s = slot_at(slot);
    if (!marker.empty() && is_alnum(marker[0]) && put_plain_after_blank(s, marker, value, width))
        return;
    put_line(s, {}, {});
    check_marker(s, marker);
    wrapped_write(s, marker, value, separator, width, s.forced_breaks);
}

void SFput_fld(int slot, const std::string& marker, int one_per_field,
               std::span<const std::string_view> items, char separator, int width) {
    Slot& s = slot_at(slot);
    check_marker(s, marker);
    if (one_per_field) {
        const PlainHeader h(marker);
        if (items.empty())
            put_value(s, h, marker, "", separator, width);
        else if (!put_plain_fields(s, h, items, width))
            for (std::string_view item : items) put_value(s, h, marker, item, separator, width);
    } else if (items.empty()) {
        put_value(s, PlainHeader(marker), marker, "", separator, width);
    } else {
        list_write(s, marker, items, separator, width, s.forced_breaks, s.line);
    }
}

void SFput_fld(int slot, const std::string& marker, int one_per_field, BL* list, char separator,
               int width) {
    Slot& s = slot_at(slot);
    if (list && list->tag != BL_TAG) internal_error(s, 252, "SFput_fld");
    // The slot's list keeps its room from field to field.
    s.items.clear();
    BLviews(list, s.items);
    SFput_fld(slot, marker, one_per_field, std::span<const std::string_view>(s.items), separator,
              width);
}

void SFcomment(int slot, const std::string& text) {
    Slot& s = slot_at(slot);
    long ignored = 0;  // a comment carries no value
    wrapped_write(s, "#", text, ' ', 76, ignored, "\\# ");
}

long SFforced_breaks(int slot) { return slot_at(slot).forced_breaks; }

void SFblank(int slot) { put_line(slot_at(slot), {}, {}); }

void SFhold(int slot) {
    Slot& s = slot_at(slot);
    ++s.held;
}

void SFrelease(int slot) {
    Slot& s = slot_at(slot);
    if (s.held > 0 && --s.held == 0) hand_on(s);
}

void SFcopy(int source, int destination) {
    Slot& from = slot_at(source);
    Slot& to = slot_at(destination);
    hand_on(to);
    if (from.reading && from.more) TXputline(from.pending_line, to.tx);
    TXcopy(from.tx, to.tx);
    at_end(from);
}

void SFclose(int slot) {
    Slot& s = slot_at(slot);
    free_nodes(s.partial);
    s.partial = nullptr;
    hand_on(s);
    TXclose(s.tx);
    free_nodes(s.repeats);
    s = Slot{};
}

int SFcode_ok(std::string& code) {
    if (!code.empty() && code[0] == '\\') code.erase(0, 1);
    if (code.empty()) return 0;
    for (char c : code) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126) return 0;
    }
    return 1;
}

long SFline(int slot) { return slot_at(slot).field_line_no; }

void SFerror(int severity, int slot, const std::string& message, int with_line) {
    const Slot& s = slot_at(slot);
    if (with_line && s.field_line_no > 0)
        TXerror_at(severity, s.tx, message, s.field_line_no);
    else
        TXerror(severity, s.tx, message, with_line);
}
