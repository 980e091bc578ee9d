// Shared set-up of the engine tests: a scratch directory as the working
// directory, the engine initialised, byte helpers for looking at and
// damaging files on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report.hpp"
#include "lexdb/internal/engine_internal.hpp"
#include "lexdb/lexdb.hpp"
#include "tests/support/scratch.hpp"

namespace lexdb_test {

using testing_support::InDirectory;
using testing_support::Scratch;

inline std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1]) << 8);
}
inline std::uint32_t le32(const std::string& s, std::size_t at) {
    return le16(s, at) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}
inline void put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

struct ListDeleter {
    void operator()(BL* l) const { BLdel(l); }
};
using List = std::unique_ptr<BL, ListDeleter>;
inline List new_list(unsigned capacity) { return List(BLnew(capacity)); }

// The strings of a list, in order.
inline std::vector<std::string> strings(BL* list) {
    std::vector<std::string> out;
    if (!list) return out;
    BLrewind(list);
    while (const char* s = BLstr(list)) out.push_back(s);
    return out;
}

// What BGglosses gives, or {"<null>"} when it returns null.
inline std::vector<std::string> glosses(int m, int mapping, const std::string& base,
                                        int aged = 1, int* automatic = nullptr) {
    List l = new_list(4000);
    int a = 0;
    BL* r = BGglosses(l.get(), m, mapping, base, aged, a);
    if (automatic) *automatic = a;
    if (!r) return {"<null>"};
    return strings(r);
}

// Every base form of a mapping, paging with a list of the given size.
inline std::vector<std::string> bases(int m, int mapping, int aged = 1, unsigned size = 3000,
                                      int* pages = nullptr) {
    List l = new_list(size);
    std::vector<std::string> out;
    BGbases(nullptr, m, mapping, aged);
    int n = 0;
    while (BGbases(l.get(), m, mapping, aged)) {
        ++n;
        for (auto& s : strings(l.get())) out.push_back(s);
        BLrenew(l.get());
    }
    if (pages) *pages = n;
    return out;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = std::make_unique<InDirectory>(dir_.path());
        BIinit();
        BGinit();
    }
    void TearDown() override {
        for (int m = 0; m < BG_HANDLES; ++m) BGclose(m);
        ERset_cleanup(nullptr);
        in_.reset();
    }
    // Creates and opens a file of `k` kilobytes.
    int make(const std::string& name, unsigned k) {
        BGcreate(name, k * 1024);
        return BGopen(name, "r+");
    }
    std::string read(const std::string& name) const { return dir_.read(name); }
    void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }

    Scratch dir_;
    std::unique_ptr<InDirectory> in_;
};

}  // namespace lexdb_test
