/*
 * Turns the words of one "\generate" value into a GenerateRequest and judges whether it can be
 * used. GENparse takes the words in pairs, lets classify pick the field for each keyword, and
 * checks the request only when the words have run out. The order of the pairs therefore does not
 * matter, and a keyword given twice keeps its last value.
 */
#include "programs/brastol/generate_field.hpp"

#include <cctype>
#include <climits>
#include <optional>

#include "common/report.hpp"
#include "sfmt/control_file.hpp"

namespace {

enum class Keyword { ekl_file, mapping_name, size, set, unknown };

Keyword classify(const std::string& word) {
    // The literals below must be spelled in the form CFkeyword returns, not as a user may write
    // them.
    const std::string key = CFkeyword(word);
    if (key == "EKL_FILE") return Keyword::ekl_file;
    if (key == "MAPPING_N") return Keyword::mapping_name;
    if (key == "SIZE") return Keyword::size;
    if (key == "SET") return Keyword::set;
    return Keyword::unknown;
}

// A decimal number as the size keyword takes it: optional sign, then digits;
// anything after the digits is ignored, and a value without digits reads as
// 0 (and is then out of range).  Saturates instead of overflowing.
long read_size(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // Tested before the multiplication, which could overflow. With a 32-bit long, 214748364
        // followed by 7 still fits as 2147483647, but followed by 8 it saturates.
        if (n > (LONG_MAX - digit) / 10) {
            n = LONG_MAX;
            break;
        }
        n = n * 10 + digit;
    }
    return negative ? -n : n;
}

bool has_blank(const std::string& s) { return s.find_first_of(" \t") != std::string::npos; }

}  // namespace

bool GENparse(const char* value, GenerateRequest& request) {
    request = GenerateRequest{};
    const char* p = value;
    for (;;) {
        std::optional<std::string> key = CF_ptr_hd(p, CF_WORD);
        if (!key) break;
        p = CFtail(p);
        std::optional<std::string> val = CF_ptr_hd(p, CF_WORD);
        if (!val) break;  // a keyword without a value at the end is ignored
        // The value is stepped over before the keyword is judged, so an unknown keyword takes its
        // value with it and the next pair stays aligned.
        p = CFtail(p);
        switch (classify(*key)) {
            case Keyword::ekl_file: request.file = *val; break;
            case Keyword::mapping_name: request.mapping = *val; break;
            case Keyword::size: request.size_k = read_size(*val); break;
            case Keyword::set: request.set = *val; break;
            case Keyword::unknown:
                CFerror(2309, ERformat("Unrecognized keyword \"%s\"", key->c_str()));
                break;
        }
    }

    // No check returns early, so one pass reports every problem of the value.
    bool usable = true;
    if (request.file.empty()) {
        CFerror(21, "Malformed \\generate field - missing \"ekl_file\"");
        usable = false;
    }
    // Both limits are allowed. The caller converts the size to unsigned and multiplies it by 1024,
    // so a negative one must not get through.
    if (request.size_k < GENERATE_MIN_K || request.size_k > GENERATE_MAX_K) {
        CFerror(2, ERformat("Size out of range: %ld", request.size_k));
        usable = false;
    }
    if (has_blank(request.file) || has_blank(request.mapping) || has_blank(request.set)) {
        CFerror(2, "File, mapping, or set name contains a space or tab");
        usable = false;
    }
    return usable;
}
