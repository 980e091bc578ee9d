// Shared by the interlinear tests: a scratch directory as the working
// directory, fresh tables, and the reports captured with the checker's
// leniency (file errors and the model's error total go on).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/text_model.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"
#include "tests/support/scratch.hpp"

namespace interlinear_test {

inline std::vector<std::string>& reports() {
    static std::vector<std::string> captured;
    return captured;
}

inline void capture(int, int, const char* message) { reports().push_back(message); }

class InterlinearTest : public ::testing::Test {
protected:
    void SetUp() override {
        TXinit();
        SFinit();
        EKinit();
        TMfree();
        TMset_reader(TMreader::full);
        reports().clear();
        ERform form;
        form.fatal_above = ER_FILE_ERROR;
        form.show = capture;
        ERset_form(form);
        CFset_summary_severity(ER_FILE_ERROR);
    }
    void TearDown() override {
        EKclose_all();
        ERset_form(ERform{});
        CFset_summary_severity(ER_FATAL);
    }

    testing_support::Scratch dir;
    testing_support::InDirectory here{dir.path()};
};

}  // namespace interlinear_test
