#include "programs/fennik/bundles.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/report.hpp"
#include "common/unicode.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/text_model.hpp"
#include "programs/fennik/tokenizer.hpp"
#include "programs/fennik/unit_types.hpp"

namespace {

constexpr int LONG_BUNDLE = 80;
constexpr std::size_t UNIT_NUMBER_SIZE = 25;

// A field of the output and the class of its marker in the model.
struct Output {
    FLD record;
    int kind = TM_OTHER;
    long chars = 0;  // characters of record.text, for the output line length
};

struct Bundles {
    IPsettings settings;
    std::size_t text_marker_size = 0;
    std::vector<std::string> levels;
    std::string unit_type;
    int type = -1;             // the unit type's number for UT
    bool default_type = true;  // unit_type is the default unit type
    // Every reference starts with the levels and the unit type, each
    // followed by a space: made again only when one of them changes.
    std::string reference_head;
    bool start_left = true;
    int reason = UT_START;
    bool need_text_field = false;
    // One record for each kind of field written, its marker and class set
    // once (a copied field's when it starts); out is the one holding a field
    // not yet written, or null.  The reference record keeps the bundle's
    // reference after it is written, for the list of long units.
    Output reference;
    Output text;
    Output copied;
    Output* out = nullptr;
    bool copying = false;      // the other field being read goes to the output
    int estimate = 0;
    int base_count = 1;
    int per_line = 2;
    std::vector<std::string> long_units;
    std::vector<std::string> withheld;
};
Bundles ip;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// How many of the first `limit` bytes of t are ASCII before the first that
// is not (eight at a time: most text is ASCII).
std::size_t ascii_prefix(std::string_view t, std::size_t limit) {
    limit = std::min(limit, t.size());
    std::size_t p = 0;
#if LEX_SIMD && defined(__SSE2__)
    for (; p + 16 <= limit; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p));
        if (const int high = _mm_movemask_epi8(chunk)) return p + static_cast<std::size_t>(__builtin_ctz(high));
    }
#endif
    for (std::uint64_t word; p + 8 <= limit; p += 8) {
        std::memcpy(&word, t.data() + p, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (p < limit && static_cast<unsigned char>(t[p]) < 0x80) ++p;
    return p;
}

// Where the character with index k of t starts (its base with the marks on
// it, as a reader counts characters), or t.size() when t holds k or fewer.
// An ASCII byte followed by another is a character of its own.  stepped:
// the characters before the offset (all of them when it is t.size()).
std::size_t char_offset(std::string_view t, long k, long& stepped) {
    stepped = 0;
    if (k <= 0) return 0;
    const std::size_t whole = static_cast<std::size_t>(k);
    const std::size_t ascii = ascii_prefix(t, whole + 1);
    if (ascii == t.size() || ascii > whole) {
        stepped = static_cast<long>(std::min(whole, t.size()));
        return static_cast<std::size_t>(stepped);
    }
    // The last ASCII byte may carry a mark that follows it.
    std::size_t p = ascii > 0 ? ascii - 1 : 0;
    for (stepped = static_cast<long>(p); stepped < k && p < t.size(); ++stepped) p = UCnext_char(t, p);
    return p;
}

long char_count(std::string_view t) {
    const std::size_t ascii = ascii_prefix(t, t.size());
    if (ascii == t.size()) return static_cast<long>(ascii);
    std::size_t p = ascii > 0 ? ascii - 1 : 0;
    long count = static_cast<long>(p);
    for (; p < t.size(); ++count) p = UCnext_char(t, p);
    return count;
}

void set_marker(Output& field, const std::string& marker) {
    field.record.marker = marker;
    field.record.display = marker;
    field.kind = TM_kind(marker);
}

void write_pending() {
    if (!ip.out) return;
    const Output& field = *ip.out;
    ip.out = nullptr;
    EKput(field.record, ip.settings.slot, field.kind);
}

void start_field(Output& field) {
    write_pending();
    field.record.text.clear();
    field.chars = 0;
    ip.out = &field;
}

// chars: the characters of text, when known.
void append(std::string_view text, long chars = -1) {
    std::string& field = ip.out->record.text;
    if (!field.empty()) {
        field += ' ';
        ++ip.out->chars;
    }
    field += text;
    ip.out->chars += chars >= 0 ? chars : char_count(text);
}

void start_text_field() {
    start_field(ip.text);
    ip.estimate += ip.per_line;
}

void make_reference_head() {
    ip.reference_head.clear();
    for (const std::string& level : ip.levels) {
        ip.reference_head += level;
        ip.reference_head += ' ';
    }
    ip.reference_head += ip.unit_type;
    ip.reference_head += ' ';
}

void set_unit_type(std::string_view type) {
    if (type == ip.unit_type) return;
    ip.unit_type = type;
    ip.type = UT_find(ip.unit_type);
    ip.default_type = ip.unit_type == ip.settings.default_type;
    make_reference_head();
}

// Starts a unit numbered as given, or by its unit type when no number is.
void start_unit(std::string_view number = {}) {
    write_pending();
    std::string& ref = ip.reference.record.text;
    if (!ref.empty() && ip.estimate > LONG_BUNDLE) ip.long_units.push_back(ref);
    ref.assign(ip.reference_head);
    if (number.empty())
        UT_ref(ref, ip.type);
    else
        ref += number.substr(0, UNIT_NUMBER_SIZE);
    ip.reference.chars = char_count(ref);
    ip.out = &ip.reference;
    ip.reason = 0;
    ip.need_text_field = true;
    ip.estimate = ip.base_count;
}

void start_other_field(const std::string& marker) {
    if (TM_kind(marker) == TM_OTHER) {
        write_pending();  // it may be the copied field before
        set_marker(ip.copied, marker);
        start_field(ip.copied);
        ip.copying = true;
        ip.need_text_field = true;
        ip.estimate += 1;
    } else {
        ip.copying = false;
        if (std::find(ip.withheld.begin(), ip.withheld.end(), marker) == ip.withheld.end())
            ip.withheld.push_back(marker);
    }
}

void other_text(std::string_view text) {
    if (ip.copying && !text.empty()) append(text);
}

void set_level(int level, std::string_view text) {
    if (level < 0 || level >= static_cast<int>(ip.levels.size())) return;
    std::size_t e = 0;
    while (e < text.size() && !is_blank(text[e])) ++e;
    std::string value(text.substr(0, e));
    if (value.empty()) value = "0";
    const bool was_set = ip.levels[level] != "0";
    ip.levels[level] = value;
    if (was_set)
        for (std::size_t i = level + 1; i < ip.levels.size(); ++i) ip.levels[i] = "0";
    make_reference_head();
}

// Appends running text, starting a new text field wherever the line would
// reach the output line length, which counts characters, not bytes.  A word
// longer than the line stands alone.
void append_wrapped(std::string_view t) {
    const long width = ip.settings.line_length;
    // The text field before was written when a word filled it to the end.
    if (!ip.out) start_text_field();
    for (;;) {
        const long n = ip.out->chars;
        // Whether the n characters there and those of t stay below the width.
        long fitting = 0;
        if (t.empty() ? n < width : width - n - 1 >= 0 && char_offset(t, width - n - 1, fitting) == t.size()) {
            if (!t.empty()) append(t, fitting);
            return;
        }
        // The first index past the room left (blanks are single bytes, so
        // the walk back over them and over a word goes byte by byte).
        long stepped;
        long p = static_cast<long>(char_offset(t, width - n, stepped));
        if (p >= static_cast<long>(t.size())) p = static_cast<long>(t.size()) - 1;
        if (p >= 0) {
            while (p >= 0 && is_blank(t[p])) --p;
            while (p >= 0 && !is_blank(t[p])) --p;
        }
        std::size_t head = p > 0 ? static_cast<std::size_t>(p) : 0;
        if (n < static_cast<long>(ip.text_marker_size) + 3 &&
            std::all_of(t.begin(), t.begin() + static_cast<long>(head), is_blank)) {
            head = 0;
            while (head < t.size() && !is_blank(t[head])) ++head;
            while (head < t.size() && is_blank(t[head])) ++head;
        }
        std::string_view piece = t.substr(0, head);
        while (!piece.empty() && is_blank(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) append(piece);
        write_pending();
        while (head < t.size() && is_blank(t[head])) ++head;
        t.remove_prefix(head);
        if (t.empty()) return;
        start_text_field();
    }
}

void running_text(std::string_view token) {
    if (token.empty()) return;
    if (ip.reason != 0) {
        if (ip.start_left && ip.default_type) {
            UT_set(ip.type, ip.settings.start_number);
            ip.start_left = false;
        } else {
            UT_next(ip.type, ip.reason);
        }
        start_unit();
    }
    if (ip.need_text_field) {
        start_text_field();
        ip.need_text_field = false;
    }
    append_wrapped(token);
}

void perform(int kind, std::string_view token) {
    switch (kind) {
    case GE_FIELD_TEXT:
        other_text(token);
        set_unit_type(ip.settings.default_type);
        ip.reason = UT_AFTER_FIELD;
        break;
    case GE_FIELD: start_other_field(std::string(token)); break;
    case GE_LEVEL_TEXT:
        other_text(token);
        set_level(GElevel(), token);
        UT_reset();
        set_unit_type(ip.settings.default_type);
        ip.reason = UT_AFTER_LEVEL;
        break;
    case GE_LEVEL: start_other_field(std::string(token)); break;
    case GE_TEXT: running_text(token); break;
    case GE_UNIT: set_unit_type(token); break;
    case GE_UNIT_NUMBER:
        if (!token.empty())
            UT_set(ip.type, token);
        else
            UT_next(ip.type, UT_NUMBERED);
        start_unit(token);
        break;
    case GE_BREAK: ip.reason = UT_AFTER_BREAK; break;
    default: ERfatal(ER_INTERNAL, 1, "IP.perform");
    }
}

}  // namespace

void IPopen(const IPsettings& settings) {
    ip = Bundles{};
    ip.settings = settings;
    set_marker(ip.reference, TM_refmark());
    set_marker(ip.text, TM_marker(0));
    ip.text_marker_size = ip.text.record.marker.size();
    ip.levels.assign(TM_nrefers(), "0");
    if (settings.higher_level.empty() && !ip.levels.empty()) ip.levels[0] = settings.base_name;
    ip.unit_type = settings.default_type;
    ip.type = UT_find(ip.unit_type);
    make_reference_head();
    ip.start_left = !settings.start_number.empty();
    ip.base_count = 3 * (TM_count() - TM_first_ff()) + 1;
    ip.per_line = TM_first_ff() + 1;
}

void IPrun() {
    std::string_view token;
    int kind = 0;
    while (GEnext(token, kind)) perform(kind, token);
    // The last field has no successor to push it out.
    write_pending();
}

const std::vector<std::string>& IPlong_units() { return ip.long_units; }

const std::vector<std::string>& IPwithheld() { return ip.withheld; }
