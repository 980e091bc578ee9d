#include "programs/fennik/tokenizer.hpp"

#include <algorithm>
#include <array>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/report.hpp"
#include "common/unicode.hpp"
#include "sfmt/text_file.hpp"

namespace {

constexpr std::size_t MARKER_SIZE = 8;
constexpr std::size_t NONE = std::string::npos;
// Closing characters that stay with the unit a break ends.
// Closing quotation marks and brackets of every script stay with it too.
constexpr std::string_view CLOSING = "\"'>)].";

// The length of the closing character at i of line, or 0 when none is
// there (asked after every break: a plain test for the ASCII ones).
std::size_t closing_at(std::string_view line, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
        for (const char k : CLOSING)
            if (line[i] == k) return 1;
        return 0;
    }
    int length;
    return UCis_closing(UCdecode(line, i, length)) ? static_cast<std::size_t>(length) : 0;
}

// The character at i of line, as the bytes it takes: one UTF-8 sequence,
// or a byte that is not part of one.
std::string_view character_at(std::string_view line, std::size_t i) {
    int length;
    UCdecode(line, i, length);
    return line.substr(i, static_cast<std::size_t>(length));
}

// Whether byte i of line lies inside a UTF-8 sequence that starts before
// it (a break byte there is no break character).
bool inside_character(std::string_view line, std::size_t i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) return false;
    for (std::size_t k = 1; k <= 3 && k <= i; ++k) {
        int length;
        UCdecode(line, i - k, length);
        if (static_cast<std::size_t>(length) > k) return true;
    }
    return false;
}

struct Tokenizer {
    int slot = -1;
    GEsettings settings;
    // The break set for running text is a set of characters, each one a
    // UTF-8 sequence or a single byte.  The search looks for their first
    // bytes (in breaks, and each once in break_list), and what it finds
    // there is then matched whole.
    std::array<bool, 256> breaks{};
    std::string break_list;
    std::vector<std::string> break_chars;
    std::vector<std::string> removable;
#if LEX_SIMD && defined(__SSE2__)
    // With up to four break characters, each of them in every byte of one
    // of these, for the search 16 bytes at a time (the first one again
    // where there are fewer).
    bool vector_search = false;
    __m128i break_bytes[4];
#endif
    std::string_view line;     // in the text file's buffer until the next read
    std::size_t pos = NONE;    // NONE: the next token comes from a new line
    bool markers_in_use = false;
    bool unit_seen = false;
    std::string marker;
    int last_kind = GE_TEXT;
    int level = -1;
    bool break_pending = false;
    // Lines left out because they begin with ".", and the first of them.
    long dot_lines = 0;
    long first_dot_line = 0;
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
    if (line[0] == '.') {
        // Formatter commands, but also text that begins with "...": counted,
        // so that the run can say what it left out.
        if (ge.dot_lines++ == 0) ge.first_dot_line = TXline(ge.slot);
        return true;
    }
    return line.size() >= 2 && line[0] == '\\' && line[1] == '#';
}

bool read_line() {
    do {
        if (!TXgetline_view(ge.line, ge.slot)) return false;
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

bool listed(const std::vector<std::string>& list, std::string_view c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

void add_break(std::string_view c) {
    if (listed(ge.break_chars, c)) return;
    ge.break_chars.emplace_back(c);
    const unsigned char first = static_cast<unsigned char>(c[0]);
    if (ge.breaks[first]) return;
    ge.breaks[first] = true;
    ge.break_list += c[0];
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

// The length of the break character at i of the line, 0 when the byte
// found there only starts another character.
std::size_t break_at(std::size_t i) {
    const std::string_view l = ge.line;
    if (static_cast<unsigned char>(l[i]) < 0x80) return 1;  // ASCII bytes stand alone
    if (inside_character(l, i)) return 0;
    const std::string_view c = character_at(l, i);
    return listed(ge.break_chars, c) ? c.size() : 0;
}

// A piece of running text from the position, up to and including a unit
// break, or to an inline marker, or to the end of the line.
void cut_running_text(std::string_view& token) {
    const std::string_view l = ge.line;
    const std::size_t start = ge.pos;
    std::size_t i = start;
    for (;;) {
        i = next_break(i);
        std::size_t size = 0;
        while (i != NONE && (size = break_at(i)) == 0) i = next_break(i + 1);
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
        if (listed(ge.removable, l.substr(i, size))) {
            take(token, start, i);
            ge.break_pending = true;
            ge.pos = i + size;
            skip_blanks();
            return;
        }
        std::size_t j = i + size;
        for (std::size_t k; j < l.size() && (k = closing_at(l, j)) > 0;) j += k;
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
    for (const std::string& c : GEcharacters(settings.break_characters)) add_break(c);
    ge.removable = GEcharacters(settings.removable);
    if (ge.markers_in_use) add_break("\\");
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
            add_break("\\");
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

std::vector<std::string> GEcharacters(std::string_view text) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view c = character_at(text, i);
        characters.emplace_back(c);
        i += c.size();
    }
    return characters;
}

const std::string& GEmarker() { return ge.marker; }

int GElevel() { return ge.level; }

bool GEunit_markers_seen() { return ge.unit_seen; }

long GEdot_lines(long& first) {
    first = ge.first_dot_line;
    return ge.dot_lines;
}

void GEclose() {
    if (ge.slot >= 0) {
        const int slot = ge.slot;
        ge.slot = -1;
        TXclose(slot);
    }
}
