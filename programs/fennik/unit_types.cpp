/*
 * Keeps a running number and sub-number for each unit type and turns them into the text of a unit
 * reference. Types are registered first with UT_add; after that UT_set and UT_next change a type's
 * state and UT_ref reads it, all finding it by code in one shared list. Using a code that was not
 * registered is an internal error.
 */
#include "programs/fennik/unit_types.hpp"

#include <algorithm>
#include <vector>

#include "common/report.hpp"

namespace {

constexpr std::size_t CODE_SIZE = 8;

struct UnitType {
    std::string code;
    bool is_default = false;
    bool prenumbered = false;
    std::string number = "0";
    long sub = 0;
};

struct Types {
    std::vector<UnitType> list;
};
Types ut;

// Whether two codes agree in their first 8 characters (a code is looked up
// twice for every unit: compared here without a library call).
bool same_code(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), CODE_SIZE);
    // Unequal lengths below the limit mean different codes: "s" and "sh" differ, while two longer
    // codes with the same first 8 characters agree.
    if (std::min(b.size(), CODE_SIZE) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The pointer goes into the vector, so it must not be kept across a UT_add, which may move the
// elements.
UnitType* find(const std::string& code) {
    for (UnitType& t : ut.list)
        if (same_code(t.code, code)) return &t;
    return nullptr;
}

UnitType& need(const std::string& code, int which) {
    UnitType* t = find(code);
    if (!t) ERfatal(ER_INTERNAL, 2801, ERformat("UT %d", which));
    return *t;
}

// The decimal form of the number's leading digits plus one, in text, so
// that no number is too long to count on.
void plus_one(std::string& number) {
    // Anything from the first non-digit on is lost: "12a" becomes "13", and "abc" becomes "1".
    std::size_t end = 0;
    while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
    if (end < number.size()) number.resize(end);
    // One digit is always left, so "007" becomes "8" and "000" becomes "1".
    std::size_t zeros = 0;
    while (zeros + 1 < number.size() && number[zeros] == '0') ++zeros;
    if (zeros > 0) number.erase(0, zeros);
    if (number.empty()) {
        number = "1";
        return;
    }
    // Carries from the right: "199" becomes "200", and "99" turns to "00" before a 1 is put in
    // front.
    for (std::size_t i = number.size(); i-- > 0;) {
        if (number[i] != '9') {
            ++number[i];
            return;
        }
        number[i] = '0';
    }
    number.insert(number.begin(), '1');
}

}  // namespace

void UT_add(const std::string& code, bool is_default, bool prenumbered) {
    if (find(code))
        ERfatal(ER_FATAL, 2802, ERformat("Code (%s) is not unique in first %d characters.",
                                         code.c_str(), static_cast<int>(CODE_SIZE)));
    UnitType t;
    t.code = code;
    t.is_default = is_default;
    t.prenumbered = prenumbered;
    ut.list.push_back(t);
}

void UT_set(const std::string& code, const std::string& number) {
    UnitType& t = need(code, 1);
    t.number = number.substr(0, UT_NUMBER_SIZE);
    t.sub = 0;
}

void UT_next(const std::string& code, int reason) {
    UnitType& t = need(code, 3);
    // A prenumbered type gets its main number only from UT_set, so after "12" it continues "12.1",
    // "12.2". Other marked types do this only after a break, while the default type counts on.
    if ((reason == UT_AFTER_BREAK && !t.is_default) || t.prenumbered) {
        ++t.sub;
    } else {
        plus_one(t.number);
        t.sub = 0;
    }
}

void UT_ref(std::string& buffer, const std::string& code) {
    const UnitType& t = need(code, 2);
    buffer = t.number;
    if (t.sub != 0) {
        buffer += '.';
        buffer += std::to_string(t.sub);
    }
}

void UT_reset() {
    for (UnitType& t : ut.list) {
        t.number = "0";
        t.sub = 0;
    }
}

void UT_clear() { ut.list.clear(); }
