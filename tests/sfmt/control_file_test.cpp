/*
 * Checks the control file loader by loading small files made on the spot, asking for their fields
 * by name and type code, and comparing the results with the messages reported. What is loaded is
 * global state, without a handle: a second load before an unload ends the program, so the fixture
 * remembers whether a file is loaded and unloads it in teardown. Calls that are expected to end
 * the program run in a child process, where the exit status and the end of stderr are compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sfmt/control_file.hpp"
#include "tests/sfmt/sfmt_support.hpp"
#include "tests/support/child.hpp"

using sfmt_test::reports;
using sfmt_test::SfmtTest;
using testing_support::run_in_child;

namespace {

// Only reads along the next pointers and frees nothing, so it serves lists lent by the loader as
// well as those a TextList owns. A null list gives an empty vector.
std::vector<std::string> values_of(const TextNode* list) {
    std::vector<std::string> out;
    for (; list; list = list->next) out.push_back(list->value);
    return out;
}

// Every word of a raw word list, read the way the programs read them.
std::vector<std::string> words_of(const char* p) {
    std::vector<std::string> out;
    while (std::optional<std::string> w = CF_ptr_hd(p, CF_WORD)) {
        out.push_back(*w);
        p = CFtail(p);
    }
    return out;
}

// A test that calls CFunload itself must also clear loaded, or teardown unloads a second time,
// which is an internal error.
class ControlFileTest : public SfmtTest {
protected:
    // Sets path for about(), whose expected messages name the file, so the messages of a test can
    // be built only after its load.
    void load(const std::string& content, const std::string& name = "test.ctl") {
        CFload(file(name, content), "control file");
        path = dir.file(name);
        loaded = true;
    }
    // Unloads, whatever the totals, without ending the test run.
    void unload() {
        // Unloading may report an error total or ask whether to exit after warnings. This form
        // lets file errors pass without ending the process and answers the question with 0, so no
        // input is read.
        ERform quiet;
        quiet.fatal_above = ER_FATAL;
        quiet.show = sfmt_test::capture;
        quiet.ask_exit = [] { return 0; };
        ERset_form(quiet);
        CFset_summary_severity(ER_FILE_ERROR);
        CFunload();
        // The severity outlives the unload, so it goes back to fatal for the tests that follow.
        CFset_summary_severity(ER_FATAL);
        loaded = false;
    }
    // A failed ASSERT leaves a test early with its file still loaded; without this the next test's
    // CFload would be a second load.
    void TearDown() override {
        if (loaded) unload();
        SfmtTest::TearDown();
    }
    // The whole first value as a text, de-escaped.
    std::string text(const std::string& name) {
        return CF_text_extr(name, CF_TEXT, 1).value_or("(null)");
    }
    // A message as the loader prints it about the loaded file.
    std::string about(const std::string& message) {
        return message + " in " + path + " (control file)";
    }
    std::string path;
    bool loaded = false;
};

TEST_F(ControlFileTest, EscapesAtLoad) {
    struct Case {
        std::string line;
        std::string value;
    };
    // Some results need a word: octal escapes take at most three digits, so \1011 is \101, an A,
    // followed by 1; \777 is 511 and keeps its low byte, 0xff; a null character, written \0 or ^@,
    // ends the value; a lone backslash at the end of the line stays.
    const std::vector<Case> cases = {
        {"^A^a", "\x01\x01"},
        {"^[^_x", "\x1b\x1fx"},
        {"^`^", "^`^"},
        {"\\101\\60", "A0"},
        {"\\1011", "A1"},
        {"\\t\\b\\f\\n\\r", "\t\b\f\n\r"},
        {"\\q\\#", "q#"},
        {"a\\ b\\\\c", "a b\\c"},
        {"end\\", "end\\"},
        {"cut\\0here", "cut"},
        {"cut^@here", "cut"},
        {"\\777", "\xff"},
    };
    std::string content;
    // The fields are named f0, f1 and so on, which stay distinct within eight characters, so no
    // case is taken for a recurrence of another.
    for (std::size_t i = 0; i < cases.size(); ++i)
        content += "\\f" + std::to_string(i) + " " + cases[i].line + "\r\n";
    load(content);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(text("f" + std::to_string(i)), cases[i].value) << cases[i].line;
    EXPECT_TRUE(reports().empty());
}

TEST_F(ControlFileTest, IntegerCharacterAndYesNo) {
    // A value of the wrong type gives the caller's default and a report; a list where one value
    // was asked for gives its first item and a warning.
    load("\\length 72\r\n\\negative -5\r\n\\two 12 13\r\n\\bad 5-\r\n\\space \\ \r\n"
         "\\backslash \\\\\r\n\\sep ab\r\n\\semi ; , .\r\n\\flag Nonsense\r\n\\yes Yes\r\n"
         "\\maybe maybe\r\n\\tab \\t\r\n");
    EXPECT_EQ(CF_int_extr("length", CF_INT, 1, 0), 72);
    EXPECT_EQ(CF_int_extr("negative", CF_INT, 1, 0), -5);
    EXPECT_EQ(CF_int_extr("two", CF_INT, 1, 0), 12);
    EXPECT_EQ(CF_int_extr("bad", CF_INT, 1, 40), 40);
    EXPECT_EQ(CF_int_extr("space", CF_CHAR, 1, 0), ' ');
    EXPECT_EQ(CF_int_extr("backslash", CF_CHAR, 1, 0), '\\');
    // Two characters are not one character, so ab is a mismatch and the default comes back, while
    // a list such as "; , ." still gives its first item.
    EXPECT_EQ(CF_int_extr("sep", CF_CHAR, 1, '*'), '*');
    EXPECT_EQ(CF_int_extr("semi", CF_CHAR, 1, 0), ';');
    // The first letter decides, so Nonsense reads as no. The default is 1 here to show that the 0
    // was read from the file.
    EXPECT_EQ(CF_int_extr("flag", CF_BOOL, 1, 1), 0);
    EXPECT_EQ(CF_int_extr("yes", CF_BOOL, 1, 0), 1);
    EXPECT_EQ(CF_int_extr("maybe", CF_BOOL, 1, 7), 7);
    EXPECT_EQ(CF_int_extr("tab", CF_CHAR, 1, 0), '\t');
    // Messages come in the order of the calls above, not in the order of the fields in the file.
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "Warning: " + about("Field (\\two) unexpectedly has a list of values"),
                             about("Type mismatch on \\bad field"),
                             about("Type mismatch on \\sep field"),
                             "Warning: " + about("Field (\\semi) unexpectedly has a list of values"),
                             about("Type mismatch on \\maybe field"),
                         }));
}

TEST_F(ControlFileTest, TextsWordsAndLists) {
    load("\\title  Two words \r\n\\word a\\ b c\r\n\\markers \\lx \\ge\r\n\\nums 1 -2 3\r\n"
         "\\chars . \\  x\r\n\\convert a b\r\n\\convert c d\r\n\\lines one\r\n\\lines two\r\n"
         "\\empty\r\n");
    // Blanks before a text are dropped and those after it kept. Two words are no surprise for
    // CF_TEXT, unlike CF_WORD, which warns.
    EXPECT_EQ(text("title"), "Two words ");
    EXPECT_EQ(CF_text_extr("word", CF_WORD, 1), "a b");
    const std::string* raw = CF_raw_extr("markers", CF_LIST | CF_WORD, 1);
    ASSERT_NE(raw, nullptr);
    // Backslash and a letter is that letter, so the markers come back bare.
    EXPECT_EQ(words_of(raw->c_str()), (std::vector<std::string>{"lx", "ge"}));
    EXPECT_EQ(*CF_raw_extr("nums", CF_LIST | CF_INT, 1), "1 -2 3");
    EXPECT_EQ(words_of(CF_raw_extr("chars", CF_LIST | CF_CHAR, 1)->c_str()),
              (std::vector<std::string>{".", " ", "x"}));
    // Each recurrence gives one node holding its whole line, so "a b" is not split into words
    // here.
    const TextNode* convert = CF_list_extr("convert", CF_REPEAT | CF_LIST | CF_WORD, 1);
    EXPECT_EQ(values_of(convert), (std::vector<std::string>{"a b", "c d"}));
    EXPECT_EQ(words_of("a\\ b c"), (std::vector<std::string>{"a b", "c"}));
    EXPECT_EQ(values_of(CF_lines_extr("lines", CF_REPEAT | CF_TEXT, 1).get()),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(values_of(CF_list_extr("nums", CF_REPEAT | CF_LIST | CF_INT, 1)),
              (std::vector<std::string>{"1 -2 3"}));
    EXPECT_NE(CF_list_extr("chars", CF_REPEAT | CF_LIST | CF_CHAR, 1), nullptr);
    // An empty value is missing for all but the text types.
    EXPECT_EQ(text("empty"), "");
    // An empty field read as texts is a list of one empty string, not an empty list.
    EXPECT_EQ(values_of(CF_lines_extr("empty", CF_REPEAT | CF_TEXT, 1).get()),
              (std::vector<std::string>{""}));
    // Only a required field is reported when its value is missing: the two calls that pass 0 stay
    // silent, and the third, which passes 1, gives the one message expected below.
    EXPECT_EQ(CF_text_extr("empty", CF_WORD, 0), std::nullopt);
    EXPECT_EQ(CF_int_extr("empty", CF_INT, 0, 9), 9);
    EXPECT_EQ(CF_text_extr("empty", CF_WORD, 1), std::nullopt);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "Warning: " + about("Field (\\word) unexpectedly has a list of values"),
                             about("Value missing for \\empty field")}));
}

TEST_F(ControlFileTest, RecurringFields) {
    load("\\convert a b\r\n\\# note\r\n\r\n\\convert c d\r\n\\other x\r\n\\convert e f\r\n"
         "\\one 1\r\n\\one 2\r\n");
    // The warning at load comes from the third \convert, which \other parts from the first two.
    // The comment and the empty line between those two do not break the run, and the adjacent \one
    // fields are not reported yet.
    EXPECT_EQ(reports(), std::vector<std::string>{"Warning: " + about("Field (\\convert) recurs")});
    reports().clear();
    // Only the unbroken run at the first \convert is returned; "e f", beyond \other, is left out.
    EXPECT_EQ(values_of(CF_list_extr("convert", 0x70, 1)),
              (std::vector<std::string>{"a b", "c d"}));
    // Asking for a single value of a field that stands twice gives the first and warns only now,
    // since the loader cannot know beforehand that one value is wanted.
    EXPECT_EQ(CF_int_extr("one", CF_INT, 1, 0), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{"Warning: " + about("Field (\\one) recurs")});
}

TEST_F(ControlFileTest, NamesMeetInTheirFirstEightCharacters) {
    load("\\unit_break_characters .?!\r\n\\output_line_length 60\r\n");
    EXPECT_EQ(text("unit_bre"), ".?!");
    EXPECT_EQ(text("unit_break_chars"), ".?!");
    EXPECT_EQ(CF_int_extr("output_line_length", CF_INT, 1, 0), 60);
    // A missing field that is not required: the default, silently (a lent
    // one not copied).
    EXPECT_EQ(CF_text_extr("unit_type", CF_WORD, 0, "unm"), "unm");
    // The comparison is of addresses: the caller's own string comes back, so it must live as long
    // as the result is used.
    const std::string fallback = "\\lx";
    EXPECT_EQ(CF_raw_extr("markers", 0x30, 0, &fallback), &fallback);
    EXPECT_TRUE(reports().empty());
}

// Who owns a result follows from its code, and its type says so: the new
// texts and lists are the caller's and outlive the loaded file, the raw ones
// are the loader's.  A default comes back as it went in, also after a type
// mismatch.
TEST_F(ControlFileTest, EachCodeGivesItsKindOfResult) {
    load("\\text a\\ b c\r\n\\word a\\ b\r\n\\num 1 2\r\n\\nums 1 2\r\n\\nums 3\r\n\\char x\r\n");
    struct Case {
        int type;
        const char* name;
        std::size_t kind;  // the CFvalue alternative
    };
    // The kinds are 1 for a new text, 2 for a lent raw text, 3 for a new list and 4 for a lent
    // list; 0 is null.
    const std::vector<Case> cases = {
        {0x01, "text", 1}, {0x10, "word", 1}, {0x22, "num", 2},  {0x24, "char", 2}, {0x30, "text", 2},
        {0x41, "nums", 3}, {0x62, "nums", 4}, {0x64, "char", 4}, {0x70, "text", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(CF_ptr_extr(c.name, c.type, 1).index(), c.kind) << c.type;
    EXPECT_TRUE(reports().empty());

    // These three are taken before unload() and compared after it, which holds only if they share
    // nothing with the loaded file. The raw text is checked before, as its pointer is not valid
    // afterwards.
    std::optional<std::string> first = CF_text_extr("text", CF_TEXT, 1);
    std::optional<std::string> word = CF_text_extr("word", CF_WORD, 1);
    TextList lines = CF_lines_extr("nums", CF_REPEAT | CF_TEXT, 1);
    const std::string* raw = CF_raw_extr("text", 0x30, 1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(*raw, "a\\ b c");

    // Only the address of this node matters: a default list must come back as the same pointer,
    // both for an absent field and for one of the wrong type.
    const TextNode mine;
    EXPECT_EQ(std::get<const TextNode*>(CF_ptr_extr("absent", 0x70, 0, &mine)), &mine);
    EXPECT_EQ(std::get<const TextNode*>(CF_ptr_extr("text", 0x62, 0, &mine)), &mine);  // a mismatch
    EXPECT_EQ(CF_ptr_extr("absent", 0x30, 1).index(), 0u);  // null
    unload();
    EXPECT_EQ(first, "a b c");
    EXPECT_EQ(word, "a b");
    EXPECT_EQ(values_of(lines.get()), (std::vector<std::string>{"1 2", "3"}));
}

TEST_F(ControlFileTest, KeywordRule) {
    // Keywords are folded to upper case and cut to nine characters, one more than field names
    // keep: Mapping_Name and MAPPING_NAMES meet in MAPPING_N. Bytes above 127 stay as they are.
    EXPECT_EQ(CFkeyword("Mapping_Name"), "MAPPING_N");
    EXPECT_EQ(CFkeyword("MAPPING_NAMES"), "MAPPING_N");
    EXPECT_EQ(CFkeyword("mapping_n"), "MAPPING_N");
    EXPECT_EQ(CFkeyword("mapping"), "MAPPING");
    EXPECT_EQ(CFkeyword("ekl_file"), "EKL_FILE");
    EXPECT_EQ(CFkeyword("\xe9t\xe9"), "\xe9T\xe9");
}

// A body to run between load and unload, what it is given as input, and how the child must end.
// err_end is only the end of stderr, since other messages may come before it.
struct EndCase {
    const char* what;
    std::string content;
    std::function<void()> body;
    std::string input;
    int status;
    std::string err_end;
};

TEST_F(ControlFileTest, TotalsAndInternalErrors) {
    // The pointer is kept in the returned function, so the name must outlive it; the string
    // literal passed here does.
    auto need = [](const char* name) {
        return [name] { CF_text_extr(name, CF_WORD, 1); };
    };
    const std::vector<EndCase> cases = {
        {"one error", "\\a x\r\n", need("missing"), "", 108,
         "There was 1 Error in \"" + dir.file("fennik.ctl") + "\" file. Bye.\n"},
        {"two errors", "\\a x\r\n",
         [] {
             CF_text_extr("b", CF_WORD, 1);
             CF_int_extr("a", CF_INT, 1, 0);
         },
         "", 108, "There were 2 Errors in \"" + dir.file("fennik.ctl") + "\" file. Bye.\n"},
        {"a caller's error counts", "\\a x\r\n", [] { CFerror(2309, "Malformed \\convert field"); },
         "", 108, "There was 1 Error in \"" + dir.file("fennik.ctl") + "\" file. Bye.\n"},
        {"one warning, stop", "\\a yes please\r\n", [] { CF_int_extr("a", CF_BOOL, 1, 0); }, "\n", 110,
         "There was 1 control file warning.\nExit now? [Y]\n"},
        {"three warnings, go on", "\\a 1\r\n\\a 2\r\n",
         [] {
             CF_int_extr("a", CF_INT, 1, 0);
             CFwarn(1, "One");
             CFwarn(1, "Two");
         },
         "n\n", 0, "There were 3 control file warnings.\nExit now? [Y]\n"},
        {"load twice", "\\a x\r\n", [] { CFload("x", "y"); }, "", 1, "Internal error: CFload\n"},
        {"bad type", "\\a x\r\n", [] { CF_ptr_extr("a", 0x11, 1); }, "", 104,
         "Internal error: CF\n"},
        {"raw code for a new text", "\\a x\r\n", [] { CF_text_extr("a", 0x30, 1); }, "", 104,
         "Internal error: CF\n"},
        {"new list code for a raw list", "\\a x\r\n", [] { CF_list_extr("a", 0x41, 1); }, "", 104,
         "Internal error: CF\n"},
        {"wrong family", "\\a x\r\n", [] { CF_int_extr("a", CF_WORD, 1, 0); }, "", 3,
         "Internal error: CF_int_extr\n"},
        {"name without a letter first", "\\a x\r\n", [] { CF_int_extr("_a", CF_INT, 1, 0); }, "", 3,
         "Internal error: CF_int_extr\n"},
        {"no integer to read", "\\a \\t\r\n", [] { CF_int_extr("a", CF_INT, 1, 0); }, "", 107,
         "Internal error: CF.xnr\n"},
        {"head without a word type", "\\a x\r\n", [] { CF_ptr_hd("x", CF_TEXT); }, "", 120,
         "Internal error: CF_ptr_hd\n"},
        {"tail of null", "\\a x\r\n", [] { CFtail(nullptr); }, "", 121, "Internal error: CFtail\n"},
        {"unload twice", "\\a x\r\n", [] { CFunload(); }, "", 109, "Internal error: CFunload\n"},
    };
    const std::string path = file("fennik.ctl", "");
    for (const EndCase& c : cases) {
        // Each case puts its content into the same file, whose path the expected messages already
        // hold.
        dir.write("fennik.ctl", c.content);
        // Loading in the child leaves this process without a loaded file, so each case starts
        // afresh and teardown has nothing to unload.
        auto r = run_in_child(
            [&] {
                ERset_form(ERform{});
                CFload(path, "control file");
                c.body();
                // Reached only when the body returns. The totals are reported here, and for
                // "unload twice" this is the second unload.
                CFunload();
            },
            c.input);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        // The length is checked first: with shorter output the subtraction below would wrap round
        // and substr would throw.
        ASSERT_GE(r.err.size(), c.err_end.size()) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err_end.size()), c.err_end) << c.what;
    }
}

TEST_F(ControlFileTest, CountsStartAfreshForEachFile) {
    // The first file leaves one warning, as \b parts its two \a fields. A count carried over would
    // bring a second question at the second unload, and the expected output has just one.
    auto r = run_in_child([&] {
        ERset_form(ERform{});
        CFload(file("a.ctl", "\\a 1\r\n\\b x\r\n\\a 2\r\n"), "control file");
        CFunload();  // one warning: answered no
        CFload(file("b.ctl", "\\c x\r\n"), "Text model");
        CFunload();
    }, "n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: Field (\\a) recurs in " + dir.file("a.ctl") +
                         " (control file)\nThere was 1 control file warning.\nExit now? [Y]\n");
}

TEST_F(ControlFileTest, CheckerGoesOnAfterTheErrorTotal) {
    ERform checker;
    // With file errors allowed and the total lowered to that level, CFunload reports the total and
    // returns instead of ending the program.
    checker.fatal_above = ER_FILE_ERROR;
    checker.show = sfmt_test::capture;
    ERset_form(checker);
    CFset_summary_severity(ER_FILE_ERROR);
    load("\\a x\r\n");
    CF_int_extr("a", CF_INT, 1, 0);
    CFunload();
    // The file was unloaded without unload(), so teardown must be told.
    loaded = false;
    // Set back before the checks below, because a failed ASSERT would leave the test with the
    // lower severity still in force.
    CFset_summary_severity(ER_FATAL);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1], "There was 1 Error in \"" + path + "\" file. Bye.");
}

}  // namespace
