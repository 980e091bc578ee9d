/*
 * Runs the reader, the writer and the cursor of EKX texts inside the test process. Opening a text
 * loads its model into tables that the field, scan and cursor calls then share, so EKopen comes
 * first in each test. A scan hands each field to a callback, which gathers marker and event in a
 * static list, while error reports go to the list of the fixture; both lists outlive a case and
 * have to be cleared between cases. Calls that end the program run in a child.
 */
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/file_helpers.hpp"
#include "interlinear/cursor.hpp"
#include "interlinear/scan.hpp"
#include "tests/interlinear/interlinear_support.hpp"
#include "tests/support/child.hpp"

using interlinear_test::InterlinearTest;
using interlinear_test::reports;
using testing_support::run_in_child;

namespace {

// The index of a field is its place below the reference line: tx 0, mb 1, ge 2, ft 3, nt 4. The
// aligning fields are "saved n", so the model loads without an EKL file.
const char* const MODEL =
    "\\reference marker ref\n"
    "\\text_field marker tx punctuation .\n"
    "\\aligning marker mb from tx morpheme_separator - mapping_name m saved n\n"
    "\\aligning marker ge from mb mapping_name g saved n\n"
    "\\freeform marker ft from tx mapping_name f\n"
    "\\freeform marker nt from tx mapping_name n\n";

// The callback given to EKscan has no argument for a destination, so the events go to this one
// list.
std::vector<std::pair<std::string, int>>& events() {
    static std::vector<std::pair<std::string, int>> seen;
    return seen;
}

// The scan calls this once more at the end of the file, with an empty marker.
void record_event(const std::string& marker, int event) { events().emplace_back(marker, event); }

// Stands in for the lookup of mappings, so that the events depend on the order of the fields and
// on no lexicon.
int no_mapping(const std::string&, const std::string&, int) { return 0; }

// A text over several lines of the file.
std::string long_text() {
    // The length is 5 + 10 * 6 + 50 * 7 = 415 characters, since word0 to word9 add six each and
    // word10 to word59 seven.
    std::string t = "begin";
    for (int i = 0; i < 60; ++i) t += " word" + std::to_string(i);
    return t;
}

class EkxFileTest : public InterlinearTest {
protected:
    // The set-up of the base class runs first, as it frees the tables and redirects the reports.
    // The texts name this model as "m", without its extension.
    void SetUp() override {
        InterlinearTest::SetUp();
        dir.write("m.ekm", MODEL);
        events().clear();
    }

    // Reads the text as the checker does and returns the events it gave.
    std::vector<std::pair<std::string, int>> scan(const std::string& text) {
        dir.write("t.ekx", text);
        std::string model;
        // The empty model name leaves the choice to the "\ekm" line of the text. The width asked
        // for next comes from the model loaded here, so FLD_init can't come earlier.
        const int slot = EKopen("t.ekx", false, model);
        FLD_init(TM_width());
        ACT_init(no_mapping);
        EKscan(slot, record_event);
        EKclose(slot);
        return events();
    }
};

// The events are listed in file order. In these cases an event of 0 goes with exactly one report.
struct ScanCase {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, int>> events;
    std::vector<std::string> errors;
};

std::string at(const char* message, int line) {
    return std::string(message) + ": line " + std::to_string(line) + " in t.ekx (EKX file)";
}

TEST_F(EkxFileTest, BundleGrammar) {
    const std::vector<ScanCase> cases = {
        {"clean two bundles",
         "\\ekm m\n\n\\ref 1\n\n\\tx a\n\\mb a\n\\ge x\n\n\\ft f\n\n\\nt n\n\n\\ref 2\n\n\\tx c\n",
         {{"ref", 3}, {"tx", 8}, {"mb", 13}, {"ge", 13}, {"ft", 14}, {"nt", 4}, {"ref", 2},
          {"tx", 8}, {"", 15}},
         {}},
        {"reference missing", "\\ekm m\n\\tx a\n\\ref 1\n\\tx b\n",
         {{"tx", 0}, {"ref", 3}, {"tx", 8}, {"", 15}},
         {at("Reference field missing", 2)}},
        {"text marker missing", "\\ekm m\n\\ref 1\n\\mb a\nmore of it\n\\tx a\n",
         {{"ref", 3}, {"mb", 0}, {"tx", 8}, {"", 15}},
         {at("Text marker missing", 3)}},
        {"aligning out of order", "\\ekm m\n\\ref 1\n\\tx a\n\\ge x\n\\mb a\n",
         {{"ref", 3}, {"tx", 8}, {"ge", 13}, {"mb", 0}, {"", 15}},
         {at("Field out of order", 5)}},
        {"a further text field restarts the order",
         "\\ekm m\n\\ref 1\n\\tx a\n\\mb a\n\\ge x\n\\tx b\n\\mb b\n",
         {{"ref", 3}, {"tx", 8}, {"mb", 13}, {"ge", 13}, {"tx", 12}, {"mb", 13}, {"", 15}},
         {}},
        {"freeform fields out of order and twice",
         "\\ekm m\n\\ref 1\n\\tx a\n\\nt n\n\\ft f\n\\ref 2\n\\tx b\n\\ft f\n\\ft g\n",
         {{"ref", 3}, {"tx", 8}, {"nt", 14}, {"ft", 0}, {"ref", 2}, {"tx", 8}, {"ft", 14},
          {"ft", 0}, {"", 5}},
         {at("Field out of order", 5), at("Field out of order", 9)}},
        {"extraneous fields before and after the aligning fields",
         "\\ekm m\n\\ref 1\n\\zz q\n\\tx a\n\\zz q\n\\mb a\n\\ref 2\n\\tx b\n\\mb b\n\\ge c\n\\zz q\n\\ft f\n",
         {{"ref", 3}, {"tx", 8}, {"mb", 0}, {"ref", 11}, {"tx", 8}, {"mb", 13}, {"ge", 13},
          {"ft", 14}, {"", 5}},
         {at("Extraneous field in bundle", 6)}},
        {"only the model line", "\\ekm m\n", {{"", 6}}, {}},
        {"end of file after a reference", "\\ekm m\n\\ref 1\n", {{"ref", 3}, {"", 9}}, {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are static and scan appends, so without this a case would also see the
        // results of the one before.
        events().clear();
        reports().clear();
        EXPECT_EQ(scan(c.text), c.events);
        EXPECT_EQ(reports(), c.errors);
        EKclose_all();
    }
}

// The scan reads without records: it must see the same fields, events and
// set-aside fields as EKget, also for a marker cut to its 8 characters.
TEST_F(EkxFileTest, SkippingReadsAsGetting) {
    dir.write("long.ekm", "\\reference marker ref\n\\text_field marker tx\n"
                          "\\aligning marker glossing from tx mapping_name g saved n\n");
    // "glossing2" is cut to the 8 characters of "glossing" and so is known. "glossin" has 7,
    // matches no marker and is set aside like \zz.
    dir.write("t.ekx", "\\ekm long\n\\ref 1\n\\zz q\n\\tx a\n\\glossing2 x\n\\zz r\n"
                       "\\glossing y\n\\ref 2\n\\glossin z\n\\tx b\n");
    using Step = std::tuple<bool, std::string, int, int>;  // found, marker, event, set aside
    auto read = [](bool skip) {
        std::string model;
        const int slot = EKopen("t.ekx", false, model);
        ACT_init(no_mapping);
        std::vector<Step> steps;
        // The step in which no field is found is recorded too, so the two ways must also agree on
        // what is set aside at the end of the file.
        for (bool more = true; more;) {
            std::string marker;
            int event = 0;
            // Marker and event are fresh variables in each step; a call that left them alone would
            // show as an empty marker and 0, not as values of the step before.
            more = skip ? EKskip(slot, marker, event) : EKget(slot, marker, event) != nullptr;
            int aside = 0;
            while (EKpop(slot)) ++aside;
            steps.emplace_back(more, marker, event, aside);
        }
        // Closing the text lets the second reading open it anew and start from its first line.
        EKclose_all();
        return steps;
    };
    const std::vector<Step> got = read(false);
    EXPECT_EQ(read(true), got);
    // The list must be long enough before its third step is used: \ref and \tx come first, then
    // \glossing2.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[2], Step(true, "glossing", 13, 0));  // known by its first 8 characters
}

TEST_F(EkxFileTest, EscapedTextsReadBackAsWritten) {
    // For writing, the caller names the model, and the name goes into the "\ekm" line as given.
    std::string model = "m.ekm";
    const int out = EKopen("w.ekx", true, model);
    FLD_init(3);
    // The first four begin with a blank, a tab or a backslash, which could be lost or taken for a
    // marker on reading. The last has to be broken over lines and joined again.
    const std::vector<std::string> texts = {" x", "\\q", "\ttab", "\\", "plain  ",
                                            long_text()};
    for (const std::string& t : texts) EKput(*FLD_new("tx", t), out);
    EKput(*FLD_new("zz", "other"), out);
    EKclose(out);
    // The first 38 bytes are the model line with its empty line (14) and two fields of 12 each. A
    // backslash goes before a leading blank or backslash, and lines end in CR LF.
    EXPECT_EQ(dir.read("w.ekx").substr(0, 38), "\\ekm m.ekm\r\n\r\n\\tx  \\ x\r\n\r\n\\tx  \\\\q\r\n\r\n");

    std::string name;
    const int in = EKopen("w.ekx", false, name);
    EXPECT_EQ(name, "M.EKM");
    std::string marker;
    int event = 0;
    std::vector<std::string> read;
    while (auto f = EKget(in, marker, event)) read.push_back(f->text);
    std::vector<std::string> expected = texts;
    expected[4] = "plain";  // trailing spaces are not kept
    EXPECT_EQ(read, expected);
    // The model has no zz, so EKget passed over that field and set it aside instead of returning
    // it; a second EKpop finds nothing.
    auto extra = EKpop(in);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->text, "other");
    EXPECT_FALSE(EKpop(in));
}

// A text and its model copied together elsewhere find each other, whatever
// the case of the name and the separator in the "\ekm" line.
TEST_F(EkxFileTest, ModelIsFoundBesideTheText) {
    dir.write("sub/Story.ekm", MODEL);
    // The directory in the line does not exist, the name has no extension, and its case differs
    // from that of the file.
    dir.write("sub/t.ekx", "\\ekm somewhere\\STORY\n\\ref 1\n\\tx a\n");
    std::string model;
    EKopen("SUB/T.EKX", false, model);
    EXPECT_EQ(model, "SUB\\STORY.EKM");
    EXPECT_EQ(TM_refmark(), "ref");
}

TEST_F(EkxFileTest, FatalOpenings) {
    dir.write("other.ekm", "\\reference marker ref\n\\text_field marker tx2\n");
    dir.write("same.ekm", "\\reference marker ref\n\\text_field marker tx\n");
    dir.write("t.ekx", "\\ekm m\n\\ref 1\n");
    // This text names itself as its model once the extension is added, so both names lead to one
    // file.
    dir.write("A.EKM", "\\ekm a\n");
    dir.write("bad.ekx", "\\ref 1\n");
    struct Case {
        const char* file;
        const char* model;
        const char* message;
        int code;
    };
    for (const Case& c : std::vector<Case>{
             {"t.ekx", "other", "New text model (OTHER.EKM) is incompatible with existing one.\n", 1103},
             {"A.EKM", "", "EKM and EKX files are the same.\n", 804},
             {"bad.ekx", "", "Invalid EKX file: bad.ekx (EKX file)\n", 1807},
         }) {
        auto r = run_in_child([&] {
            // The fixture lets file errors go on and captures reports. The default form makes them
            // end the child, with the message on its standard error.
            ERset_form(ERform{});
            std::string model = c.model;
            // An empty name must stay empty, since that is what makes EKopen take the model from
            // the text.
            if (!model.empty()) FHdefext(model, ".ekm");
            EKopen(c.file, false, model);
        });
        EXPECT_EQ(r.err.substr(r.err.size() - std::string(c.message).size()), c.message) << r.err;
        EXPECT_EQ(r.status, c.code & 0xFF);
    }
    // The model of the caller replaces the "m" of the text. It has no aligning or freeform fields,
    // so agreement of the reference and text markers is enough.
    std::string model = "SAME.EKM";
    EKopen("t.ekx", false, model);  // the same markers: accepted
    EXPECT_EQ(model, "SAME.EKM");
    EXPECT_EQ(TM_marker(0), "tx");
}

TEST_F(EkxFileTest, CursorCommands) {
    dir.write("t.ekx", "\\ekm m\n");
    std::string model;
    EKopen("t.ekx", false, model);
    ACT_init(no_mapping);
    // ACT_init puts the cursor on the text field. ACT_LAST then stops at ge (2), not at nt (4), as
    // ACT_text moves among the text and aligning fields and ACT_free among the freeform ones. The
    // parent of ge is mb, the field it is aligned from.
    EXPECT_EQ(ACT_cursor(), 0);
    ACT_text(ACT_LAST);
    EXPECT_EQ(ACT_cursor(), 2);
    ACT_text(ACT_PARENT);
    EXPECT_EQ(ACT_cursor(), 1);
    ACT_text(ACT_PREV);
    EXPECT_EQ(ACT_cursor(), 0);
    ACT_text(ACT_PREV);
    EXPECT_EQ(ACT_cursor(), ACT_NONE);
    ACT_text(ACT_NEXT);  // a none cursor stays none
    EXPECT_EQ(ACT_cursor(), ACT_NONE);
    ACT_free(ACT_FIRST);
    EXPECT_EQ(ACT_cursor(), 3);
    // The test by ACT_text of a cursor that stands on a freeform field makes it none.
    ACT_text(ACT_TEST);
    EXPECT_EQ(ACT_cursor(), ACT_NONE);
    // From nt, the last field, there is no next one.
    ACT_free(4);
    ACT_free(ACT_NEXT);
    EXPECT_EQ(ACT_cursor(), ACT_NONE);
    auto r = run_in_child([] {
        ERset_form(ERform{});
        // Index 5 is one past nt. The call ends its program, hence the child.
        ACT_text(5);
    });
    EXPECT_EQ(r.err, "Internal error: ACT.set\n");
    EXPECT_EQ(r.status, 202);
}

}  // namespace
