/*
 * Keeps one control file in memory as named fields and converts their values to the type a caller
 * asks for. CFload takes each field from SFget, runs its values through compress and stores them
 * in the shared cf. An extractor checks the call, lets find_field look up the field and weigh its
 * values against the type code, converts the first value or all of them, and ends with
 * after_warnings. The typed forms only unwrap what CF_ptr_extr returns. Problems go through note,
 * whose counts decide how CFunload ends, so the order is load, extract, unload.
 */
#include "sfmt/control_file.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "common/report.hpp"
#include "sfmt/fields.hpp"

namespace {

// Code passed with the loader's own warnings and errors (they never end the
// program, so it is not seen as a status).
constexpr int CF_NOTE = 105;

// One marker with its run of consecutive lines, one node per line. The name holds at most
// SF_MARKER_SIZE characters, since SFget cuts markers to that. The values stay partly escaped
// until extraction.
struct Field {
    std::string name;
    TextList values;
};

struct Loader {
    bool loaded = false;
    std::string name;
    std::string description;
    int warnings = 0;
    int errors = 0;
    std::vector<Field> fields;
    // Not reset by CFload, so a severity set once holds for later files too.
    int summary_severity = ER_FATAL;
};
Loader cf;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

inline bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Escape processing of one value as it is loaded.  Backslash pairs with a
// blank or a backslash stay for de-escaping at extraction; a zero character
// ends the value.
std::string compress(const std::string& v) {
    std::string out;
    out.reserve(v.size());
    const std::size_t n = v.size();
    std::size_t i = 0;
    // Appends the low eight bits and returns false for a zero byte, which ends the value. Octal
    // \400 is 256, whose low byte is 0, so it ends the value as well.
    auto put = [&out](unsigned value) {
        if ((value & 0xFF) == 0) return false;
        out += static_cast<char>(value & 0xFF);
        return true;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == 0) break;
        // Caret notation for control characters. The mask folds both letter cases together: ^I
        // (0x49) and ^i (0x69) both give 0x09, a tab, while ^@ gives zero and ends the value. A
        // caret before any other character stays as it is, and \^ gives a plain caret.
        if (c == '^' && i + 1 < n) {
            const unsigned char d = static_cast<unsigned char>(v[i + 1]);
            if (d >= 0x40 && d <= 0x7A && d != 0x60) {
                if (!put(d & 0x9F)) break;
                i += 2;
                continue;
            }
        }
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == n) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const char d = v[i + 1];
        if (d == ' ' || d == '\t' || d == '\\') {
            out += '\\';
            out += d;
            i += 2;
        } else if (is_octal(d)) {
            unsigned value = 0;
            std::size_t k = i + 1;
            // At most three digits are taken: \1014 gives 'A' (octal 101 is 65) followed by a
            // plain 4.
            for (int digits = 0; digits < 3 && k < n && is_octal(v[k]); ++digits, ++k)
                value = value * 8 + static_cast<unsigned>(v[k] - '0');
            if (!put(value)) break;
            i = k;
        } else {
            static const char from[] = "bfnrt";
            static const char to[] = "\b\f\n\r\t";
            // strchr would match a zero d at the terminator of from, so zero is kept out of the
            // search and reaches put, which stops on it. An unknown letter stands for itself,
            // without its backslash.
            const char* hit = d ? std::strchr(from, d) : nullptr;
            if (!put(static_cast<unsigned char>(hit ? to[hit - from] : d))) break;
            i += 2;
        }
    }
    return out;
}

// Removes the backslash of each backslash-blank and backslash-backslash pair.
std::string finish_compress(const char* text, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\\' && i + 1 < n &&
            (text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\\'))
            ++i;
        out += text[i];
    }
    return out;
}
std::string finish_compress(const std::string& text) {
    return finish_compress(text.data(), text.size());
}

// Length of the first word: up to the first blank not escaped by an odd run
// of backslashes.
std::size_t first_word_length(const char* text) {
    std::size_t backslashes = 0;
    std::size_t i = 0;
    for (; text[i]; ++i) {
        if (is_blank(text[i]) && backslashes % 2 == 0) break;
        backslashes = text[i] == '\\' ? backslashes + 1 : 0;
    }
    return i;
}

// Blanks after a lone word do not count as a second one.
bool several_words(const std::string& v) {
    std::size_t i = first_word_length(v.c_str());
    if (i == v.size()) return false;
    while (i < v.size() && is_blank(v[i])) ++i;
    return i < v.size();
}

// Accepts digits, blanks and a minus that starts a number: "12 -3" passes, while "1-2", "- 3" and
// "+4" do not.
bool integer_list(const std::string& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '-') {
            if (i > 0 && !is_blank(v[i - 1])) return false;
            if (i + 1 == v.size() || is_blank(v[i + 1])) return false;
        } else if (!is_blank(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

bool character_list(const std::string& v) {
    std::size_t i = 0;
    const std::size_t n = v.size();
    for (;;) {
        while (i < n && is_blank(v[i])) ++i;
        if (i == n) return true;
        if (v[i] == '\\' && i + 1 < n && (is_blank(v[i + 1]) || v[i + 1] == '\\'))
            i += 2;
        else
            i += 1;
        if (i < n && !is_blank(v[i])) return false;
    }
}

// Starts with every type bit set and clears those that some value cannot meet, so a bit survives
// only if all values fit. Bit 0x40 means more than one value, and 0x80, used only inside the
// loader, that each value has several words. A single "12 -3" gives 0xB3: text, integer, word,
// list and 0x80.
int kinds(const TextNode* values) {
    int mask = 0xFF;
    if (!values || !values->next) mask &= ~0x40;
    for (const TextNode* n = values; n; n = n->next) {
        const std::string& v = n->value;
        if (v.empty()) {
            // An empty value is good only as text, so one empty line among numbers makes an
            // integer list (0x62) a type mismatch.
            mask &= 0x41;
            continue;
        }
        if (!integer_list(v)) mask &= ~CF_INT;
        if (!character_list(v)) mask &= ~CF_CHAR;
        if (!std::strchr("tTfFyYnN", v[0])) mask &= ~CF_BOOL;
        if (!several_words(v)) mask &= ~0x80;
    }
    return mask;
}

// The first integer of a value already known to be an integer list.  Values
// beyond 16 bits wrap, as the stored 16-bit result would.
int xnr(const std::string& v) {
    std::size_t i = 0;
    while (i < v.size() && is_blank(v[i])) ++i;
    bool negative = i < v.size() && v[i] == '-';
    if (negative) ++i;
    if (i == v.size() || !(v[i] >= '0' && v[i] <= '9')) {
        ERreport(ER_INTERNAL, 107, "CF.xnr");
        return 0;
    }
    unsigned value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        value = (value * 10 + static_cast<unsigned>(v[i] - '0')) & 0xFFFF;
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

// Codes are matched whole because a bit test is not enough: 0x06 passes the family test of
// CF_int_extr but names two types at once.
bool valid_code(int type) {
    switch (type) {
    case 0x01: case 0x02: case 0x04: case 0x08: case 0x10: case 0x22:
    case 0x24: case 0x30: case 0x41: case 0x62: case 0x64: case 0x70:
        return true;
    default:
        return false;
    }
}

// Errors are reported at warning severity too, so loading and extraction go on. Only the counter
// and the "Warning: " prefix tell the two apart.
void note(bool warning, const std::string& message) {
    if (warning)
        ++cf.warnings;
    else
        ++cf.errors;
    ERreport(ER_WARNING, CF_NOTE,
             ERformat("%s%s in %s (%s)", warning ? "Warning: " : "", message.c_str(),
                      cf.name.c_str(), cf.description.c_str()));
}

// The pointer leads into cf.fields and is good only until a field is added or the fields are
// cleared.
Field* lookup(const std::string& name) {
    const std::string key = name.substr(0, SF_MARKER_SIZE);
    for (Field& f : cf.fields)
        if (f.name == key) return &f;
    return nullptr;
}

// Steps shared by both extractors: the checks of the call, the missing
// field and the type.  Returns the field to convert, or null when the caller
// is to get its default (after any message).
const Field* find_field(const std::string& name, int type, int required, bool& use_default,
                        int& mask) {
    // Four outcomes: null with use_default set is an absent optional field, null with it cleared
    // an absent required one, a field with it set a type mismatch, and a field with it cleared one
    // to convert.
    use_default = true;
    const Field* f = lookup(name);
    bool missing = !f;
    // For any type but text, a field whose values are all empty counts as missing.
    if (f && !(type & CF_TEXT)) {
        missing = true;
        for (const TextNode* n = f->values.get(); n; n = n->next)
            if (!n->value.empty()) missing = false;
    }
    if (missing) {
        if (required) {
            note(false, ERformat("Value missing for \\%s field", name.c_str()));
            use_default = false;
        }
        return nullptr;
    }
    mask = kinds(f->values.get());
    // Only the five basic type bits decide a match. The list and repeat bits say how the result is
    // handed over and can at most lead to a warning.
    if (!(mask & type & 0x1F)) {
        note(false, ERformat("Type mismatch on \\%s field", name.c_str()));
    } else {
        use_default = false;
    }
    return f;
}

// Runs after a type mismatch as well, so one field can produce an error and warnings in the same
// call.
void after_warnings(const std::string& name, const Field* f, int type, int mask) {
    if (f->values && f->values->next && !(type & CF_REPEAT))
        note(true, ERformat("Field (\\%s) recurs", name.c_str()));
    if ((mask & 0x80) && !(type & (CF_TEXT | CF_LIST)))
        note(true, ERformat("Field (\\%s) unexpectedly has a list of values", name.c_str()));
}

void check_call(const std::string& name, bool family_ok) {
    if (!cf.loaded || name.empty() || !is_alnum(name[0]) || !family_ok)
        ERreport(ER_INTERNAL, 3, "CF_int_extr");
}

// Destroys the value nodes, and with them whatever the raw and list extractors have lent out.
void free_fields() { cf.fields.clear(); }

// A code of the kind a typed extractor gives, or internal error "CF".
void check_kind(bool kind_ok) {
    if (!kind_ok) ERreport(ER_INTERNAL, 104, "CF");
}

}  // namespace

void CFload(const std::string& path, const std::string& description) {
    if (cf.loaded) {
        ERreport(ER_INTERNAL, 1, "CFload");
        return;
    }
    cf.loaded = true;
    // Set before reading starts, because note prints both the name and the description.
    cf.name = path;
    cf.description = description;
    cf.warnings = cf.errors = 0;
    free_fields();
    const int slot = SFopen(path, cf.description.c_str(), "r", 1);
    std::string marker;
    // SFget returns null at the end of the file. Consecutive lines with one marker arrive as one
    // field, so a marker found again here comes from a separate place in the file: the first field
    // stays and the later one is dropped with a warning.
    while (TextList values{SFget(slot, marker)}) {
        if (lookup(marker)) {
            note(true, ERformat("Field (\\%s) recurs", marker.c_str()));
            continue;
        }
        for (TextNode* n = values.get(); n; n = n->next) n->value = compress(n->value);
        cf.fields.push_back(Field{marker, std::move(values)});
    }
    SFclose(slot);
}

int CF_int_extr(const std::string& name, int type, int required, int dflt) {
    check_call(name, type != 0 && (type & ~(CF_INT | CF_CHAR | CF_BOOL)) == 0);
    if (!valid_code(type)) ERreport(ER_INTERNAL, 104, "CF");
    bool use_default;
    int mask = 0;
    const Field* f = find_field(name, type, required, use_default, mask);
    if (!f) return use_default ? dflt : 0;
    int result = dflt;
    if (!use_default) {
        // Never empty here: an empty value would have cleared the integer, character and boolean
        // bits in kinds, and the default would be used.
        const std::string& first = f->values->value;
        if (type == CF_INT) {
            result = xnr(first);
        } else if (type == CF_CHAR) {
            // Two characters are enough for an escaped pair: backslash and blank give 32. The
            // unsigned cast keeps bytes from 128 up positive.
            std::string c = finish_compress(first.substr(0, 2));
            result = c.empty() ? 0 : static_cast<unsigned char>(c[0]);
        } else {
            // kinds has already limited the first letter to T, F, Y or N in either case, so
            // whatever is not matched here means 0.
            result = std::strchr("TtYy", first[0]) ? 1 : 0;
        }
    }
    after_warnings(name, f, type, mask);
    return result;
}

CFvalue CF_ptr_extr(const std::string& name, int type, int required, CFvalue dflt) {
    check_call(name, (type & (CF_TEXT | CF_WORD | CF_LIST | CF_REPEAT | 0x80)) != 0);
    if (!valid_code(type)) ERreport(ER_INTERNAL, 104, "CF");
    bool use_default;
    int mask = 0;
    const Field* f = find_field(name, type, required, use_default, mask);
    if (!f) return use_default ? std::move(dflt) : CFvalue{};
    CFvalue result;
    if (use_default) {
        result = std::move(dflt);
    } else {
        const TextNode* values = f->values.get();
        switch (type) {
        case 0x01:
            result = finish_compress(values->value);
            break;
        case 0x10:
            result = finish_compress(values->value.c_str(), first_word_length(values->value.c_str()));
            break;
        case 0x22: case 0x24: case 0x30:
            result = &values->value;
            break;
        case 0x41: {
            TextNode* copy = nullptr;
            for (const TextNode* n = values; n; n = n->next)
                append_new(finish_compress(n->value), &copy);
            result = TextList(copy);
            break;
        }
        default:  // 0x62, 0x64, 0x70
            result = values;
        }
    }
    after_warnings(name, f, type, mask);
    return result;
}

std::optional<std::string> CF_text_extr(const std::string& name, int type, int required,
                                        std::optional<std::string> dflt) {
    check_kind(!(type & (CF_LIST | CF_REPEAT)));
    // An absent default travels as an empty CFvalue, so it comes back as nullopt and not as an
    // empty text.
    CFvalue v = CF_ptr_extr(name, type, required, dflt ? CFvalue(std::move(*dflt)) : CFvalue());
    if (std::string* text = std::get_if<std::string>(&v)) return std::move(*text);
    return std::nullopt;
}

// The pointer returned is either the loader's or the caller's own default, so its lifetime depends
// on which one was used.
const std::string* CF_raw_extr(const std::string& name, int type, int required, const std::string* dflt) {
    check_kind((type & CF_LIST) && !(type & CF_REPEAT));
    CFvalue v = CF_ptr_extr(name, type, required, dflt);
    const std::string* const* raw = std::get_if<const std::string*>(&v);
    return raw ? *raw : nullptr;
}

TextList CF_lines_extr(const std::string& name, int type, int required, TextList dflt) {
    check_kind((type & CF_REPEAT) && !(type & CF_LIST));
    CFvalue v = CF_ptr_extr(name, type, required, std::move(dflt));
    TextList* lines = std::get_if<TextList>(&v);
    return lines ? std::move(*lines) : nullptr;
}

const TextNode* CF_list_extr(const std::string& name, int type, int required, const TextNode* dflt) {
    check_kind((type & CF_REPEAT) && (type & CF_LIST));
    CFvalue v = CF_ptr_extr(name, type, required, dflt);
    const TextNode* const* list = std::get_if<const TextNode*>(&v);
    return list ? *list : nullptr;
}

std::optional<std::string> CF_ptr_hd(const char* text, int type) {
    if (!text || !*text) return std::nullopt;
    if (!(type & CF_WORD)) {
        ERreport(ER_INTERNAL, 120, "CF_ptr_hd");
        return std::nullopt;
    }
    return finish_compress(text, first_word_length(text));
}

const char* CFtail(const char* text) {
    if (!text) {
        ERreport(ER_INTERNAL, 121, "CFtail");
        return "";
    }
    text += first_word_length(text);
    while (is_blank(*text)) ++text;
    return text;
}

// The code argument is ignored; messages from callers go out under CF_NOTE like the loader's own.
void CFwarn(int, const std::string& message) { note(true, message); }

void CFerror(int, const std::string& message) { note(false, message); }

void CFunload() {
    if (!cf.loaded) {
        ERreport(ER_INTERNAL, 109, "CFunload");
        return;
    }
    free_fields();
    // Unloaded before the totals are reported, so that an exit clean-up
    // that unloads finds nothing left to do.
    cf.loaded = false;
    // The totals and the name are taken into locals so that the report does not depend on cf,
    // which already counts as unloaded.
    const std::string name = std::move(cf.name);
    cf.name.clear();
    const int errors = cf.errors;
    const int warnings = cf.warnings;
    // With errors present the warning total is not mentioned. A clean count of both ends silently.
    if (errors) {
        ERreport(cf.summary_severity, 108,
                 ERformat("There w%s %d Error%s in \"%s\" file. Bye.", errors > 1 ? "ere" : "as",
                          errors, errors > 1 ? "s" : "", name.c_str()));
    } else if (warnings) {
        ERreport(ER_QUESTION, 110,
                 ERformat("There w%s %d %s warning%s.", warnings > 1 ? "ere" : "as", warnings,
                          cf.description.c_str(), warnings > 1 ? "s" : ""));
    }
}

void CFset_summary_severity(int severity) { cf.summary_severity = severity; }

std::string CFkeyword(const std::string& word) {
    std::string key = word.substr(0, 9);
    // Only a to z are raised, whatever the locale: "mapping_name" gives "MAPPING_N", and a shorter
    // word is kept whole.
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}
