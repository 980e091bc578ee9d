/*
 * Loads small text models and checks the table they give and the reports on the way. The helper of
 * the fixture writes the model, chooses one of the two readers and loads it; the tests then ask
 * the table by index or by marker. That table is shared and keeps a path it has read until TMfree,
 * so a test that loads M.EKM again must free it first. Calls that end the program run in a child.
 */
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/interlinear/interlinear_support.hpp"
#include "tests/support/child.hpp"

using interlinear_test::InterlinearTest;
using interlinear_test::reports;
using testing_support::run_in_child;

namespace {

class TextModelTest : public InterlinearTest {
protected:
    // Loads the model text as M.EKM and returns the reports it gave, each
    // without the " in M.EKM (Text model)" that every one of them ends with.
    std::vector<std::string> load(const std::string& text, TMreader reader = TMreader::full) {
        // The same name serves for each model, so the second load in a test has no effect unless
        // TMfree came before it.
        dir.write("M.EKM", text);
        TMset_reader(reader);
        TMload("M.EKM");
        std::vector<std::string> out;
        for (std::string r : reports()) {
            const std::string suffix = " in M.EKM (Text model)";
            // The closing line with the error total has another ending and is kept whole.
            if (r.size() > suffix.size() && r.compare(r.size() - suffix.size(), suffix.size(), suffix) == 0)
                r.resize(r.size() - suffix.size());
            out.push_back(r);
        }
        // Cleared so that the next load in the same test returns its own reports alone.
        reports().clear();
        return out;
    }
};

// Every keyword in every field: what each reader takes, ignores or refuses.
TEST_F(TextModelTest, KeywordsOfBothReaders) {
    // One byte is enough, because loading a model gives no report on what the EKL file holds.
    dir.write("lex.ekl", "x");
    // Each line holds a keyword that its field refuses, among others that it takes. The two
    // reports for the freeform field show that reading goes on after a refused keyword.
    const std::string model =
        "\\reference marker ref refers_to bk refers_to ch punctuation x\n"
        "\\text_field marker tx punctuation .? morpheme_separator = refers_to q\n"
        "\\aligning marker mb from tx morpheme_separator - saved o mapping_name m ekl_file lex set s\n"
        "\\freeform marker ft from tx mapping_name f ekl_file lex set S morpheme_x - saved n\n";
    const std::vector<std::string> errors = {
        "Malformed \\reference_field field.  See \"punctuation\"",
        "Malformed \\text_field field.  See \"refers_to\"",
        "Malformed \\aligning_field field.  See \"set\"",
        "Malformed \\freeform_field field.  See \"morpheme_x\"",
        "Malformed \\freeform_field field.  See \"saved\"",
        "There were 5 Errors in \"M.EKM\" file. Bye.",
    };
    for (TMreader reader : {TMreader::full, TMreader::preparer}) {
        SCOPED_TRACE(reader == TMreader::full ? "full" : "preparer");
        // Both rounds use the path M.EKM; without this the second reader would not read it.
        TMfree();
        EXPECT_EQ(load(model, reader), errors);
        const bool full = reader == TMreader::full;
        EXPECT_EQ(TM_refmark(), "ref");
        ASSERT_EQ(TM_nrefers(), 2);
        EXPECT_EQ(*TMrefers(1), "ch");
        // An index equal to the count gives null, which lets a caller walk the list to its end.
        // One beyond the count is an internal error, as IndexOutsideTheTableIsAnInternalError
        // shows.
        EXPECT_EQ(TMrefers(2), nullptr);
        // The reference field has no index: tx is 0, mb 1 and ft 2, the first freeform field.
        ASSERT_EQ(TM_count(), 3);
        EXPECT_EQ(TM_first_ff(), 2);
        // The word breaks are a space, then the punctuation of the field, then its morpheme
        // separator.
        EXPECT_EQ(TM_wordbrk(0), " .?=");
        EXPECT_EQ(TM_morph(1), full ? "-" : "=");  // the preparer takes the source's
        EXPECT_EQ(TM_wordbrk(1), full ? " -" : " =");
        // "saved o" is kept by the full reader alone; the preparer leaves the mode at yes, just as
        // it leaves the EKL file and the set empty.
        EXPECT_EQ(TM_saved(1), full ? TM_SAVED_ONLY : TM_SAVED_YES);
        EXPECT_EQ(TM_gfname(1), full ? "LEX.EKL" : "");
        EXPECT_EQ(TMmap(2), "f");
        EXPECT_EQ(TMff_set(2), full ? "S" : "");
        EXPECT_EQ(TM_wordbrk(2), " ");
        EXPECT_EQ(TM_fromf(2), 0);
        EXPECT_EQ(TM_kind("ft"), TM_FREEFORM);
        EXPECT_EQ(TM_kind("ekm"), TM_EKM);
        EXPECT_EQ(TM_kind("zz"), TM_OTHER);
        EXPECT_EQ(TM_width(), 3);
    }
}

TEST_F(TextModelTest, MarkersSourcesAndSavedModes) {
    // Reports on single words come first, while the lines are read; the missing and unknown parts
    // of each field follow in table order. The field a3 gets one of each kind: its "saved x" is
    // invalid and so does not excuse it from naming an EKL file. The last "mapping_name" has no
    // value and counts as missing.
    EXPECT_EQ(load("\\reference marker \\\\reference_marker\n"
                   "\\text_field marker verylongmarker morpheme_separator =\n"
                   "\\aligning marker a1 morpheme_separator + from verylong mapping_name g saved No\n"
                   "\\aligning marker a2 from a1 mapping_name g saved n\n"
                   "\\aligning marker a3 from tx mapping_name g saved x\n"
                   "\\aligning marker a1 from a9 mapping_name\n"
                   "\\aligning marker \\\\ from a1 mapping_name g saved n\n"),
              (std::vector<std::string>{
                  "Invalid \"saved\" parameter",
                  "Marker (a1) redefined",
                  "Malformed \\aligning_field field.  See \"\\\"",
                  "Bad \"from\" field in \\aligning or \\freeform field",
                  "Missing \"ekl_file\" parameter in \\aligning field",
                  "Bad \"from\" field in \\aligning or \\freeform field",
                  "Missing \"mapping_name\" parameter in \\aligning or \\freeform field",
                  "Missing \"ekl_file\" parameter in \\aligning field",
                  "Key word \"marker\" missing",
                  "There were 9 Errors in \"M.EKM\" file. Bye.",
              }));
    // The leading backslashes are dropped and the rest is cut to 8 characters. The "from verylong"
    // below matches the text marker in its cut form.
    EXPECT_EQ(TM_refmark(), "referenc");
    EXPECT_EQ(TM_marker(0), "verylong");
    EXPECT_EQ(TM_morph(1), "+");  // its own separator wins over the source's
    EXPECT_EQ(TM_morph(2), "+");  // inherited from a1
    // The value was written "No", so the case of the letters does not matter.
    EXPECT_EQ(TM_saved(1), TM_SAVED_NO);
    EXPECT_EQ(TM_fromf(3), -1);   // "tx" is not a marker of this model
    EXPECT_EQ(TM_width(), 8);
    std::vector<int> deps{1};
    // TM_dep extends the list by the fields aligned from the one in it and closes it with -1.
    // Field 5 is there although its own marker was refused.
    TM_dep(deps);
    EXPECT_EQ(deps, (std::vector<int>{1, 2, 5, -1}));  // a2, then the field that names a1
}

// The looks by marker on the same model: a marker named twice is found at
// each of its fields in turn, the first one first.
TEST_F(TextModelTest, LooksByMarker) {
    load("\\reference marker ref\n\\text_field marker verylongmarker\n"
         "\\aligning marker a1 from verylong mapping_name g saved n\n"
         "\\aligning marker a2 from a1 mapping_name g saved n\n"
         "\\aligning marker a1 from a2 mapping_name g saved n\n"
         "\\freeform marker f from verylong mapping_name g\n");
    // The reference and ekm markers have a kind but no place in the table, so their index is -1. A
    // marker has to be cut to 8 characters before it is looked up: "verylong" is found and
    // "verylongmarker" is not. A mere beginning such as "a" does not match either.
    const std::vector<std::tuple<std::string, int, int>> kinds = {
        {"ref", TM_REFERENCE, -1}, {"verylong", TM_TEXT, 0}, {"a1", TM_ALIGNING, 1},
        {"a2", TM_ALIGNING, 2},    {"f", TM_FREEFORM, 4},     {"ekm", TM_EKM, -1},
        {"a", TM_OTHER, -1},       {"", TM_OTHER, -1},        {"verylongmarker", TM_OTHER, -1},
    };
    for (const auto& [marker, kind, index] : kinds) {
        SCOPED_TRACE(marker);
        // No case expects 99, so an index that the call left unset would show.
        int found = 99;
        EXPECT_EQ(TM_kind_index(marker, found), kind);
        EXPECT_EQ(found, index);
    }
    // The search starts at the given index and includes it: from 2 the next a1 is field 3, and
    // from 4 there is none. A negative start counts as 0.
    EXPECT_EQ(TM_find("a1", 0), 1);
    EXPECT_EQ(TM_find("a1", 2), 3);
    EXPECT_EQ(TM_find("a1", 4), -1);
    EXPECT_EQ(TM_find("a2", -5), 2);
    EXPECT_EQ(TM_find("", 0), -1);
    EXPECT_EQ(TM_index("f"), 4);
}

TEST_F(TextModelTest, LimitsAndMissingReferenceMarker) {
    // The six refers_to markers are one over the limit of 5, and the field also lacks its own
    // marker.
    std::string model = "\\reference refers_to a refers_to b refers_to c refers_to d refers_to e refers_to f\n"
                        "\\text_field marker tx\n";
    // With tx these make 24 fields, one too many. The last, a22, is left out with a report, and
    // the 23 before it stay in the table.
    for (int i = 0; i < 23; ++i) model += "\\aligning marker a" + std::to_string(i) + " from tx mapping_name m saved n\n";
    EXPECT_EQ(load(model), (std::vector<std::string>{
                               "More than 5 \"refers_to\" markers",
                               "Key word \"marker\" missing in \\reference field",
                               "More than 23 fields in the text model",
                               "There were 3 Errors in \"M.EKM\" file. Bye.",
                           }));
    EXPECT_EQ(TM_nrefers(), 5);
    EXPECT_EQ(TM_count(), 23);
}

// A keyword left at the end without its value is dropped silently; the
// preparer makes neither of the full reader's EKL-file checks.
TEST_F(TextModelTest, TrailingKeywordAndPreparerChecks) {
    // The aligning field ends in a keyword without a value. The freeform field needs an EKL file
    // because it names a set; one without a set loads without it.
    const std::string model = "\\reference marker r\n\\text_field marker t\n"
                              "\\aligning marker g from t mapping_name g ekl_file\n"
                              "\\freeform marker f from t mapping_name f set s\n";
    EXPECT_EQ(load(model, TMreader::preparer), std::vector<std::string>{});
    // Without this the full reader would find M.EKM already loaded and report nothing.
    TMfree();
    EXPECT_EQ(load(model), (std::vector<std::string>{
                               "Missing \"ekl_file\" parameter in \\aligning field",
                               "Missing \"ekl_file\" parameter in \\freeform field",
                               "There were 2 Errors in \"M.EKM\" file. Bye.",
                           }));
}

TEST_F(TextModelTest, OnePathIsReadOnceUntilFreed) {
    load("\\reference marker r\n\\text_field marker t\n");
    load("\\reference marker q\n\\text_field marker t\n");
    // The file already says q, but its path was loaded before, so the table still holds the first
    // model.
    EXPECT_EQ(TM_refmark(), "r");
    TMfree();
    TMload("M.EKM");
    EXPECT_EQ(TM_refmark(), "q");
}

TEST_F(TextModelTest, IndexOutsideTheTableIsAnInternalError) {
    load("\\reference marker r\n\\text_field marker t\n");
    // The model has one field, index 0, and no refers_to markers, so each index lies outside. The
    // exit status keeps the low eight bits: 901 gives 133 and 903 gives 135.
    for (auto [call, message, status] :
         std::vector<std::tuple<std::function<void()>, std::string, int>>{
             {[] { TM_marker(1); }, "Internal error: TM_marker\n", 901 & 0xFF},
             {[] { TMmap(-1); }, "Internal error: TMmap\n", 901 & 0xFF},
             {[] { TMrefers(1); }, "Internal error: TMrefers\n", 903 & 0xFF},
         }) {
        auto r = run_in_child([&] {
            // The default form sends the message to the standard error of the child, where it is
            // compared whole.
            ERset_form(ERform{});
            call();
        });
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.status, status);
    }
}

TEST_F(TextModelTest, OverlongModelNameIsRefused) {
    auto r = run_in_child([] {
        ERset_form(ERform{});
        // One character over the limit of 79. No such file exists, yet the report is about the
        // length, so that is checked first.
        TMload(std::string(80, 'a'));
    });
    // The status is 80 because 1104 - 4 * 256 = 80; that it equals the length of the name is
    // chance.
    EXPECT_EQ(r.status, 1104 & 0xFF);
    EXPECT_NE(r.err.find("Text model name too long (80 characters, 79 max)"), std::string::npos);
}

}  // namespace
