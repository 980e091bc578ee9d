// Shared by the sfmt tests: a scratch directory, fresh slot tables and the
// reports captured instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"
#include "tests/support/scratch.hpp"

namespace sfmt_test {

inline std::vector<std::string>& reports() {
    static std::vector<std::string> captured;
    return captured;
}

inline void capture(int, int, const char* message) { reports().push_back(message); }

class SfmtTest : public ::testing::Test {
protected:
    void SetUp() override {
        TXinit();
        SFinit();
        reports().clear();
        ERform form;
        form.show = capture;
        ERset_form(form);
    }
    void TearDown() override { ERset_form(ERform{}); }

    // Writes the content into the scratch directory and returns its path.
    std::string file(const std::string& name, const std::string& content) {
        dir.write(name, content);
        return dir.file(name);
    }

    testing_support::Scratch dir;
};

}  // namespace sfmt_test
