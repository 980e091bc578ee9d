#include "programs/fennik/unit_types.hpp"

#include <vector>

#include "common/report.hpp"

namespace {

constexpr std::size_t CODE_SIZE = 8;

struct UnitType {
    std::string code;
    bool is_default = false;
    bool prenumbered = false;
    std::string number = "0";
    // number is a decimal without leading zeros, as counting leaves it (a
    // number set from the text may be anything).
    bool counted = true;
    long sub = 0;
};

struct Types {
    std::vector<UnitType> list;
};
Types ut;

// Whether two codes agree in their first 8 characters.
bool same_code(std::string_view a, std::string_view b) {
    return a.substr(0, CODE_SIZE) == b.substr(0, CODE_SIZE);
}

UnitType& need(int type, int which) {
    if (type < 0 || type >= static_cast<int>(ut.list.size()))
        ERfatal(ER_INTERNAL, 2801, ERformat("UT %d", which));
    return ut.list[static_cast<std::size_t>(type)];
}

// The number's leading digits without their leading zeros ("0" for none).
void normalise(std::string& number) {
    std::size_t end = 0;
    while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
    if (end < number.size()) number.resize(end);
    std::size_t zeros = 0;
    while (zeros + 1 < number.size() && number[zeros] == '0') ++zeros;
    if (zeros > 0) number.erase(0, zeros);
    if (number.empty()) number = "0";
}

// The decimal form of the number's leading digits plus one, in text, so
// that no number is too long to count on.
void plus_one(UnitType& t) {
    std::string& number = t.number;
    if (!t.counted) normalise(number);
    t.counted = true;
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
    if (UT_find(code) >= 0)
        ERfatal(ER_FATAL, 2802, ERformat("Code (%s) is not unique in first %d characters.",
                                         code.c_str(), static_cast<int>(CODE_SIZE)));
    UnitType t;
    t.code = code;
    t.is_default = is_default;
    t.prenumbered = prenumbered;
    ut.list.push_back(t);
}

int UT_find(std::string_view code) {
    for (std::size_t i = 0; i < ut.list.size(); ++i)
        if (same_code(ut.list[i].code, code)) return static_cast<int>(i);
    return -1;
}

void UT_set(int type, std::string_view number) {
    UnitType& t = need(type, 1);
    t.number = number.substr(0, UT_NUMBER_SIZE);
    t.counted = false;
    t.sub = 0;
}

void UT_next(int type, int reason) {
    UnitType& t = need(type, 3);
    if ((reason == UT_AFTER_BREAK && !t.is_default) || t.prenumbered) {
        ++t.sub;
    } else {
        plus_one(t);
        t.sub = 0;
    }
}

void UT_ref(std::string& buffer, int type) {
    const UnitType& t = need(type, 2);
    buffer += t.number;
    if (t.sub != 0) {
        buffer += '.';
        buffer += std::to_string(t.sub);
    }
}

void UT_reset() {
    for (UnitType& t : ut.list) {
        t.number = "0";
        t.counted = true;
        t.sub = 0;
    }
}

void UT_clear() { ut.list.clear(); }
