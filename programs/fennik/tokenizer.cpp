#include "programs/fennik/tokenizer.hpp"

#include <algorithm>
#include <array>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/report.hpp"
#include "sfmt/text_file.hpp"

namespace {

constexpr std::size_t MARKER_SIZE = 8;
constexpr std::size_t NONE = std::string::npos;
// Closing characters that stay with the unit a break ends.
constexpr std::string_view CLOSING = "\"'>)].";

// Whether c is one of the closing characters (asked after every break: a
// plain test in place of a search of the list).
bool is_closing(char c) {
    for (const char k : CLOSING)
        if (c == k) return true;
    return false;
}

struct Tokenizer {
    int slot = -1;
    GEsettings settings;
    std::array<bool, 256> breaks{};  // the break set for running text
    std::string break_list;          // the same bytes, each once
#if LEX_SIMD && defined(__SSE2__)
    // With up to four break characters, each of them in every byte of one
    // of these, for the search 16 bytes at a time (the first one again
    // where there are fewer).
    bool vector_search = false;
    __m128i break_bytes[4];
#endif
    std::array<bool, 256> removable{};
    std::string_view line;     // in the text file's buffer until the next read
    std::size_t pos = NONE;    // NONE: the next token comes from a new line
    bool markers_in_use = false;
    bool unit_seen = false;
    std::string marker;
    int last_kind = GE_TEXT;
    int level = -1;
    bool break_pending = false;
};
Tokenizer ge;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool contains(const std::vector<std::string>& list, const std::string& m) {
    return std::find(list.begin(), list.end(), m) != list.end();
}

// A marker begins at i: a backslash, then a letter or a digit.  (A comment
// marker only ever stands at the start of a line, which is skipped.)
bool marker_at(std::size_t i) {
    return i != NONE && i + 1 < ge.line.size() && ge.line[i] == '\\' && is_alnum(ge.line[i + 1]);
}

// A marker inside running text, with a blank before it.
bool inline_marker_at(std::size_t i) { return i > 0 && is_blank(ge.line[i - 1]) && marker_at(i); }

void skip_blanks() {
    while (ge.pos < ge.line.size() && is_blank(ge.line[ge.pos])) ++ge.pos;
    if (ge.pos >= ge.line.size()) ge.pos = NONE;
}

bool skipped(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) return true;
    return line[0] == '.' || (line.size() >= 2 && line[0] == '\\' && line[1] == '#');
}

bool read_line() {
    do {
        if (!TXgetline_view(ge.line, TX_LINE_SIZE, ge.slot)) return false;
    } while (skipped(ge.line));
    ge.pos = 0;
    return true;
}

// Reads the marker at the position and moves past its word and the blanks.
std::string read_marker() {
    std::size_t i = ge.pos + 1;
    std::string m;
    while (i < ge.line.size() && static_cast<unsigned char>(ge.line[i]) > ' ' && m.size() < MARKER_SIZE)
        m += ge.line[i++];
    for (; i < ge.line.size() && !is_blank(ge.line[i]); ++i)
        if (static_cast<unsigned char>(ge.line[i]) < ' ')
            TXerror(ER_FATAL, ge.slot, "Control character in field code", 1);
    ge.pos = i;
    skip_blanks();
    return m;
}

// The part from start to end without the blanks around it, as token.
void take(std::string_view& token, std::size_t start, std::size_t end) {
    const std::string_view l = ge.line;
    while (start < end && is_blank(l[start])) ++start;
    while (end > start && is_blank(l[end - 1])) --end;
    token = l.substr(start, end - start);
}

void add_break(char c) {
    if (ge.breaks[static_cast<unsigned char>(c)]) return;
    ge.breaks[static_cast<unsigned char>(c)] = true;
    ge.break_list += c;
#if LEX_SIMD && defined(__SSE2__)
    const std::string& b = ge.break_list;
    ge.vector_search = b.size() <= 4;
    for (std::size_t k = 0; k < 4; ++k) ge.break_bytes[k] = _mm_set1_epi8(b[k < b.size() ? k : 0]);
#endif
}

std::size_t next_break(std::size_t i) {
    const std::string_view l = ge.line;
#if LEX_SIMD && defined(__SSE2__)
    // Running text holds few break characters: with up to four in the set,
    // 16 bytes are looked at a time, the last look reaching past the end of
    // the line into the bytes the text file lets a reader see there.
    static_assert(TX_VIEW_SLACK >= 16);
    if (ge.vector_search) {
        const __m128i b0 = ge.break_bytes[0];
        const __m128i b1 = ge.break_bytes[1];
        const __m128i b2 = ge.break_bytes[2];
        const __m128i b3 = ge.break_bytes[3];
        for (; i < l.size(); i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data() + i));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, b0), _mm_cmpeq_epi8(chunk, b1)),
                _mm_or_si128(_mm_cmpeq_epi8(chunk, b2), _mm_cmpeq_epi8(chunk, b3)));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (l.size() - i < 16) mask &= (1u << (l.size() - i)) - 1;
            if (mask) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        return NONE;
    }
#endif
    while (i < l.size() && !ge.breaks[static_cast<unsigned char>(l[i])]) ++i;
    return i < l.size() ? i : NONE;
}

// A piece of running text from the position, up to and including a unit
// break, or to an inline marker, or to the end of the line.
void cut_running_text(std::string_view& token) {
    const std::string_view l = ge.line;
    const std::size_t start = ge.pos;
    std::size_t i = start;
    for (;;) {
        i = next_break(i);
        if (i == NONE) {
            ge.pos = NONE;
            take(token, start, l.size());
            return;
        }
        if (l[i] == '\\') {
            if (i > start && inline_marker_at(i)) {
                ge.pos = i;
                take(token, start, i);
                return;
            }
            ++i;
            continue;
        }
        if (ge.removable[static_cast<unsigned char>(l[i])]) {
            take(token, start, i);
            ge.break_pending = true;
            ge.pos = i + 1;
            skip_blanks();
            return;
        }
        std::size_t j = i + 1;
        while (j < l.size() && is_closing(l[j])) ++j;
        if (j >= l.size()) {
            ge.break_pending = true;
            ge.pos = NONE;
            take(token, start, l.size());
            return;
        }
        if (is_blank(l[j])) {
            ge.break_pending = true;
            ge.pos = j;
            skip_blanks();
            take(token, start, j);
            return;
        }
        i = j;  // no break inside a word ("3.14")
    }
}

// The text of a field after its marker: up to an inline marker when markers
// are in use, else the rest of the line.
void field_text(std::string_view& token) {
    if (ge.pos == NONE || marker_at(ge.pos)) return;
    const std::size_t start = ge.pos;
    if (ge.markers_in_use) {
        for (std::size_t i = ge.line.find('\\', start + 1); i != NONE; i = ge.line.find('\\', i + 1)) {
            if (inline_marker_at(i)) {
                ge.pos = i;
                take(token, start, i);
                return;
            }
        }
    }
    ge.pos = NONE;
    take(token, start, ge.line.size());
}

int marker_kind(const std::string& m) {
    if (contains(ge.settings.unit_level, m)) return GE_UNIT;
    if (contains(ge.settings.higher_level, m)) return GE_LEVEL;
    return GE_FIELD;
}

}  // namespace

void GEopen(const std::string& name, const GEsettings& settings) {
    ge = Tokenizer{};
    ge.settings = settings;
    ge.markers_in_use = !settings.higher_level.empty() || !settings.unit_level.empty();
    for (char c : settings.break_characters) add_break(c);
    for (char c : settings.removable) ge.removable[static_cast<unsigned char>(c)] = true;
    if (ge.markers_in_use) add_break('\\');
    ge.slot = TXopen(name, "input text file", "r");
    if (TX_isword("\\ekm ", ge.slot)) {
        TXerror(ER_FATAL, ge.slot, "Invalid input file", 0);
        ERfatal(ER_FATAL, 1807, nullptr);
    }
}

bool GEnext(std::string_view& token, int& kind) {
    token = {};
    if (ge.break_pending) {
        ge.break_pending = false;
        kind = ge.last_kind = GE_BREAK;
        return true;
    }
    if (ge.last_kind == GE_UNIT) {
        if (std::find(ge.settings.prenumbered.begin(), ge.settings.prenumbered.end(), ge.marker) !=
                ge.settings.prenumbered.end() &&
            ge.pos != NONE && !marker_at(ge.pos)) {
            std::size_t e = ge.pos;
            while (e < ge.line.size() && !is_blank(ge.line[e])) ++e;
            token = ge.line.substr(ge.pos, e - ge.pos);
            ge.pos = e;
            skip_blanks();
        }
        kind = ge.last_kind = GE_UNIT_NUMBER;
        return true;
    }
    if (ge.last_kind == GE_FIELD || ge.last_kind == GE_LEVEL) {
        field_text(token);
        kind = ge.last_kind = ge.last_kind == GE_FIELD ? GE_FIELD_TEXT : GE_LEVEL_TEXT;
        return true;
    }
    if (ge.pos == NONE && !read_line()) return false;
    if ((ge.markers_in_use || ge.pos == 0) && marker_at(ge.pos)) {
        if (!ge.markers_in_use) {
            ge.markers_in_use = true;
            add_break('\\');
        }
        ge.marker = read_marker();
        token = ge.marker;
        kind = ge.last_kind = marker_kind(ge.marker);
        if (kind == GE_UNIT) ge.unit_seen = true;
        if (kind == GE_LEVEL) {
            const auto& h = ge.settings.higher_level;
            ge.level = static_cast<int>(std::find(h.begin(), h.end(), ge.marker) - h.begin());
        }
        return true;
    }
    cut_running_text(token);
    kind = ge.last_kind = GE_TEXT;
    return true;
}

const std::string& GEmarker() { return ge.marker; }

int GElevel() { return ge.level; }

bool GEunit_markers_seen() { return ge.unit_seen; }

void GEclose() {
    if (ge.slot >= 0) {
        const int slot = ge.slot;
        ge.slot = -1;
        TXclose(slot);
    }
}
