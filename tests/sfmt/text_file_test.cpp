/*
 * Checks reading and writing of text files through the numbered slots that TXopen hands out: how
 * bytes split into lines, how lines are counted and reported, and what ends the program. Cases
 * that stay in the process write their input to the scratch directory, go through a slot and
 * compare the lines or bytes that result. Conditions that end the program, and work on the
 * standard streams, run in a forked child, whose exit status and output are compared instead. A
 * slot has to be closed before its path is opened again, since a second open of the same name is
 * fatal.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sfmt/text_file.hpp"
#include "tests/sfmt/sfmt_support.hpp"
#include "tests/support/child.hpp"

using sfmt_test::SfmtTest;
using testing_support::run_in_child;

namespace {

// Adds to the shared fixture a way to turn file content into the list of lines the reader makes of
// it.
class TextFileTest : public SfmtTest {
protected:
    // Writes the content to in.txt, which each call overwrites, and collects lines until TXgetline
    // returns 0. The slot is closed at the end because the next call opens the same path, and a
    // name still open would end the program.
    std::vector<std::string> read_all(const std::string& content) {
        int slot = TXopen(file("in.txt", content), "test file", "r");
        std::vector<std::string> lines;
        std::string line;
        while (TXgetline(line, slot)) lines.push_back(line);
        // One more call after the end was reported, so that a reader which starts over or returns
        // a stale line is noticed.
        EXPECT_EQ(TXgetline(line, slot), 0) << "end of file stays the end";
        TXclose(slot);
        return lines;
    }
};

struct LineCase {
    // Printed when the comparison fails, as all cases share one loop.
    const char* what;
    // Held as a std::string so that the content can include zero bytes; such a case has to give
    // its length, as the one with "a\0b\r\n" and 5 does.
    std::string content;
    std::vector<std::string> lines;
};

TEST_F(TextFileTest, LineEndsOfEveryKind) {
    // Used at exactly 126 characters and, with one more x, at 127, so that both sides of that
    // length must come out whole.
    const std::string l126(126, 'x');
    const std::string bom = "\xEF\xBB\xBF";
    // 74 characters of Nkonya text are 144 bytes.
    std::string nkonya;
    while (nkonya.size() < 144) nkonya += "\xC9\x94";  // ɔ
    // Every byte below Ctrl-Z but the line ends, and 27 above it, at places
    // that move from line to line.
    const std::string low = "\t\x01\x0b\x0c\x19\x1b\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13"
                            "\x14\x15\x16\x17\x18 tab\tand";
    // Some literals are split, as in "\x1a" "cd", because a hex escape takes in every hex digit
    // after it and c and d are such digits. The long line has 150000 characters, more than two
    // reads of 65536 bytes (131072). The mark is dropped at the start of the file only: before a
    // later line it stays part of the text.
    const std::vector<LineCase> cases = {
        {"dos lines", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"last line without a line end", "ab\r\ncd", {"ab", "cd"}},
        {"empty file", "", {}},
        {"empty lines", "\r\n\r\n", {"", ""}},
        {"lone line feeds", "ab\ncd\n", {"ab", "cd"}},
        {"mixed line ends", "ab\ncd\r\nef\n\r\n", {"ab", "cd", "ef", ""}},
        {"lone carriage return keeps the next byte", "ab\rcd", {"ab", "cd"}},
        {"ctrl-z inside a line ends it and the file", "ab\x1a" "cd\r\nef\r\n", {"ab"}},
        {"ctrl-z at a line start", "ab\r\n\x1a" "cd\r\n", {"ab"}},
        {"126 characters", l126 + "\r\nz", {l126, "z"}},
        {"a line longer than two reads", std::string(150000, 'q') + "\r\nz", {std::string(150000, 'q'), "z"}},
        {"lines of any length are whole", l126 + "x\r\n" + nkonya + "\n" + std::string(5000, 'w'),
         {l126 + "x", nkonya, std::string(5000, 'w')}},
        {"byte-order mark read past", bom + "\\c 1\r\n" + bom + "x\r\n", {"\\c 1", bom + "x"}},
        {"byte-order mark alone", bom, {}},
        {"byte-order mark before an empty line", bom + "\r\nz", {"", "z"}},
        {"two bytes of a mark are text", "\xEF\xBB" "a\r\n", {"\xEF\xBB" "a"}},
        {"zero bytes are characters", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        {"other low bytes are characters", low + "\r\n" + low + low + "\n" + low + "\r" + low,
         {low, low + low, low, low}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(read_all(c.content), c.lines) << c.what;
}

// The reader takes its input 64 KiB at a time: line ends that fall at the
// edge of a read (a carriage return and its line feed apart, a lone carriage
// return as the last byte read, a line that runs across) read as anywhere else.
TEST_F(TextFileTest, LinesAcrossTheEdgeOfARead) {
    constexpr std::size_t edge = 1 << 16;
    // With "\r\n" the pair can be split by the edge, with "\r" the reader must look at the next
    // read to learn that no line feed follows, and "\n" is the plain case.
    for (const std::string end : {"\r\n", "\r", "\n"}) {
        // Shift 0 puts the first byte of the line end at offset 65535, the last of the first read.
        // Shift 1 makes a "\r\n" finish exactly at the edge, and 2 and 3 move it further inside.
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::string content;
            std::vector<std::string> expected;
            // Lines of 99 characters up to near the edge, then one that ends
            // `shift` bytes before it.
            while (content.size() + 101 + 50 < edge) {
                expected.push_back(std::string(99, 'a' + expected.size() % 26));
                content += expected.back() + "\r\n";
            }
            // The loop stops after 648 lines of 101 bytes, at 65448, so this is 87 - shift: the
            // y's fill offsets 65448 to 65534 for shift 0. The 50 bytes of room in the loop
            // condition keep the unsigned subtraction from going below zero.
            const std::size_t last = edge - shift - content.size() - 1;
            expected.push_back(std::string(last, 'y'));
            content += expected.back() + end;
            expected.push_back("after");
            // The final line has no line end, so the end of the file is met in the second read as
            // well.
            content += "after\r\nlast";
            expected.push_back("last");
            EXPECT_EQ(read_all(content), expected) << "shift " << shift << ", end " << end.size();
        }
    }
}

TEST_F(TextFileTest, EmptyFileCountsOneLine) {
    int slot = TXopen(file("e.txt", ""), "test file", "r");
    // Starts out filled, so that the check for "" shows that TXgetline clears the string even when
    // it returns 0.
    std::string line = "junk";
    EXPECT_EQ(TXgetline(line, slot), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(TXline(slot), 1);
}

TEST_F(TextFileTest, WritesDosLinesAndCountsThem) {
    const std::string path = dir.file("out.txt");
    int out = TXopen(path, "output", "w");
    TXputline("one", out);
    TXputline("", out);
    // The two parts are joined with nothing between them and count as one line; the blank in the
    // output comes from the first part.
    TXputline("\\ge ", "two", out);
    EXPECT_EQ(TXline(out), 3);
    TXclose(out);
    EXPECT_EQ(dir.read("out.txt"), "one\r\n\r\n\\ge two\r\n");

    // The source mixes line ends and lacks the last one. The copy goes line by line, so each line
    // leaves with "\r\n", the c included.
    int in = TXopen(file("src.txt", "a\nb\r\nc"), "source", "r");
    out = TXopen(path, "output", "w");
    TXcopy(in, out);
    TXclose(in);
    TXclose(out);
    EXPECT_EQ(dir.read("out.txt"), "a\r\nb\r\nc\r\n");
}

TEST_F(TextFileTest, LongOutputSurvivesTheBuffer) {
    const std::string path = dir.file("big.txt");
    int out = TXopen(path, "output", "w");
    std::string expected;
    // The lines add up to 228890 bytes, so output has to leave the buffer in the middle of the
    // run, and not just at TXclose.
    for (int i = 0; i < 20000; ++i) {
        std::string line = "line " + std::to_string(i);
        TXputline(line, out);
        expected += line + "\r\n";
    }
    TXclose(out);
    EXPECT_EQ(dir.read("big.txt"), expected);
}

// A signature is looked for after a byte-order mark, from the buffer at the
// start and from the file itself once the start is read past.
TEST_F(TextFileTest, SignatureCheckLeavesThePosition) {
    // Longer than one 64 KiB read, so that once this line is read the start of the file is no
    // longer in the buffer and the last signature check has to go to the file.
    const std::string rest(100000, 'r');
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(mark.empty() ? "plain" : "after a byte-order mark");
        int slot = TXopen(file("m.txt", mark + "\\ekm model\r\n" + rest + "\r\nlast\r\n"), "input text file", "r");
        EXPECT_TRUE(TX_isword("\\ekm ", slot));
        // Differs from the file in the fourth character only, so a check that stops at the common
        // beginning would fail here.
        EXPECT_FALSE(TX_isword("\\ekx", slot));
        std::string line;
        // Each check is followed by a read, which must return the next line in order; a check that
        // moved the position would show up as a wrong line.
        ASSERT_EQ(TXgetline(line, slot), 1);
        EXPECT_EQ(line, "\\ekm model");
        EXPECT_TRUE(TX_isword("\\ekm ", slot));
        ASSERT_EQ(TXgetline(line, slot), 1);
        EXPECT_EQ(line, rest);
        EXPECT_TRUE(TX_isword("\\ekm ", slot));
        ASSERT_EQ(TXgetline(line, slot), 1);
        EXPECT_EQ(line, "last");
        TXclose(slot);
    }
}

struct FatalCase {
    const char* what;
    // Runs in the child, with the scratch directory passed in for building paths.
    std::function<void(testing_support::Scratch&)> body;
    // An exit status keeps the low 8 bits only, so the cases mask the report number: 1807 & 0xFF
    // is 15, and 1801 & 0xFF is 9.
    int status;
    std::string message;  // start of standard error
};

TEST_F(TextFileTest, FatalConditions) {
    // The first two bytes, 0x31 0xBE, are what makes TXopen refuse the file when it is opened for
    // reading.
    dir.write("doc.txt", "\x31\xBE rest of a word document");
    dir.write("a.txt", "a\r\n");
    const std::string doc = dir.file("doc.txt");
    const std::string a = dir.file("a.txt");
    const std::vector<FatalCase> cases = {
        {"word document for reading", [&](auto&) { TXopen(doc, "SFL file", "r"); }, 1807 & 0xFF,
         "Error: Word document file: " + doc + " (SFL file)\n"},
        {"file that cannot be opened",
         [&](auto& d) { TXopen(d.file("none/x.txt"), "SFL file", "r"); }, 1804 & 0xFF,
         "Can't open " + dir.file("none/x.txt") + "\n"},
        {"same name twice", [&](auto&) { TXopen(a, "x", "r"); TXopen(a, "y", "r"); }, 1801 & 0xFF,
         "Internal error: TXopen 1\n"},
        {"same name past a freed slot",
         [&](auto& d) {
             // Closing b.txt leaves a free slot ahead of the one that holds a.txt. A search that
             // took the first free slot without looking at the rest would miss the duplicate.
             int first = TXopen(d.file("b.txt"), "x", "w");
             TXopen(a, "y", "r");
             TXclose(first);
             TXopen(a, "z", "r");
         },
         1801 & 0xFF, "Internal error: TXopen 1\n"},
        {"no free slot",
         [&](auto& d) {
             // Five different names, none of them closed, are more than the table holds.
             for (int i = 0; i < 5; ++i) TXopen(d.file("f" + std::to_string(i)), "x", "w");
         },
         1801 & 0xFF, "Internal error: TXopen 1\n"},
        {"standard stream for update", [&](auto&) { TXopen(nullptr, "x", "r+"); }, 1802 & 0xFF,
         "Internal error: TXopen 2\n"},
        {"reading a file opened for writing",
         [&](auto& d) {
             std::string line;
             TXgetline(line, TXopen(d.file("w.txt"), "x", "w"));
         },
         1809 & 0xFF, "Internal error: TX\n"},
        {"slot out of range", [&](auto&) { TXputline("x", 7); }, 1809 & 0xFF,
         "Internal error: TX\n"},
        {"write failure", [&](auto&) {
             int slot = TXopen("/dev/full", "output", "w");
             // Writes to /dev/full fail for lack of space. These are 300000 bytes, so the failure
             // can surface while lines are written as well as at the close.
             for (int i = 0; i < 10000; ++i) TXputline("some text to fill the buffer", slot);
             TXclose(slot);
         },
         1803 & 0xFF, "Insufficient disk space for /dev/full\n"},
    };
    for (const FatalCase& c : cases) {
        auto r = run_in_child([&] {
            // The child inherits the capturing form from SetUp; the default one is put back so
            // that the message reaches standard error.
            ERset_form(ERform{});
            TXinit();
            c.body(dir);
        });
        EXPECT_EQ(r.status, c.status) << c.what;
        // Compares the beginning only, so text after the expected message does not matter.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.what;
    }
}

// The two bytes that stop a file from being read do not matter for writing, where the old content
// is replaced.
TEST_F(TextFileTest, WordDocumentMayBeOverwritten) {
    int slot = TXopen(file("doc.txt", "\x31\xBE..."), "output", "w");
    TXputline("plain", slot);
    TXclose(slot);
    EXPECT_EQ(dir.read("doc.txt"), "plain\r\n");
}

TEST_F(TextFileTest, StandardStreams) {
    auto r = run_in_child(
        [] {
            TXinit();
            // With a null name the mode picks the stream: "r" takes standard input, "w" standard
            // output.
            int in = TXopen(nullptr, "input", "r");
            int out = TXopen(nullptr, "output", "w");
            TXcopy(in, out);
            TXputline("head ", "and text", out);
            // Two parts of 300 characters each must arrive as one unbroken line of 600.
            TXputline(std::string(300, 'h'), std::string(300, 't'), out);
            TXclose(out);
        },
        "first\nsecond\r\nthird");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "first\r\nsecond\r\nthird\r\nhead and text\r\n" + std::string(300, 'h') +
                         std::string(300, 't') + "\r\n");
}

// Records held for the standard output, or handed on already put together,
// come out whole and in order with the lines written between them, those
// still gathering for stdio too when a fatal report ends the program in the
// middle of one.
TEST_F(TextFileTest, HeldRecordsReachTheStandardOutputAlsoOnAFatalReport) {
    constexpr int RECORDS = 3000;  // some 40K: more than one hand-off
    auto r = run_in_child([] {
        TXinit();
        // Registered before any output, as the record left open below can reach the output only if
        // the slots are closed on the way out.
        ERset_cleanup([] { TX_closeall(); });
        int out = TXopen(nullptr, "output", "w");
        for (int i = 0; i < RECORDS; ++i) {
            // Odd records go out ready-made with their count of 2 lines, even ones are put
            // together between TXhold and TXrelease, so the two ways alternate and any reordering
            // shows.
            if (i % 2) {
                TXputlines("record " + std::to_string(i) + "\r\nmore\r\n", 2, out);
            } else {
                TXhold(out);
                TXputline("record ", std::to_string(i), out);
                TXputline("more", out);
                TXrelease(out);
            }
            if (i == RECORDS / 2) TXputline("between", out);
        }
        // This hold has no release: the fatal report comes while the record is still open, and
        // "begun" is expected as the last line all the same.
        TXhold(out);
        TXputline("begun", out);
        ERfatal(ER_FATAL, 1, "stop");
    });
    std::string want;
    for (int i = 0; i < RECORDS; ++i) {
        want += "record " + std::to_string(i) + "\r\nmore\r\n";
        if (i == RECORDS / 2) want += "between\r\n";
    }
    want += "begun\r\n";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, want);
}

// A standard output that is a terminal is read as it comes: each line is
// there before the next is written.  (To a file or a pipe the lines gather
// into large writes.)
TEST_F(TextFileTest, ATerminalGetsEachLineAsItIsWritten) {
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TXinit();
        int out = TXopen(nullptr, "output", "w");
        TXputline("first", out);
        char go;
        // Holds back the second line until the parent has seen the first, or has given up waiting
        // for it.
        if (read(STDIN_FILENO, &go, 1) != 1) _exit(2);
        TXputline("second", out);
        TXclose(out);
        // _exit keeps the forked copy from going on with the test run. It does not flush stdio, so
        // the slot is closed first.
        _exit(0);
    }
    std::string seen;
    auto read_until = [&](const char* text) {
        char buffer[256];
        // Searches all that has arrived, since a terminal may hand over a line in pieces and also
        // echoes what is typed.
        while (seen.find(text) == std::string::npos) {
            pollfd p{terminal, POLLIN, 0};
            // Gives up after 10 seconds without data, so lines that are held back fail the test
            // instead of hanging it.
            if (poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };
    const bool first = read_until("first");
    // Sent even if the first line never came, so that the child can finish and waitpid returns;
    // the results are checked after that. The line feed is needed because a terminal passes input
    // on by whole lines.
    ASSERT_EQ(write(terminal, "g\n", 2), 2);
    const bool second = read_until("second");
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(first) << "the first line waits for the second: " << seen;
    EXPECT_TRUE(second) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Lines handed on together count one by one.
TEST_F(TextFileTest, LinesHandedOnTogetherAreCounted) {
    int slot = TXopen(dir.file("o.sfl"), "output", "w");
    TXputline("one", slot);
    TXputlines("two\r\nthree\r\n", 2, slot);
    TXputlines("", 0, slot);
    ERform checker;
    checker.fatal_above = ER_FILE_ERROR;
    checker.show = sfmt_test::capture;
    ERset_form(checker);
    TXerror(ER_WARNING, slot, "Odd", 1);
    ASSERT_EQ(sfmt_test::reports().size(), 1u);
    EXPECT_EQ(sfmt_test::reports()[0], "Warning: Odd: line 3 in " + dir.file("o.sfl") + " (output)");
    TXclose(slot);
    EXPECT_EQ(dir.read("o.sfl"), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(TextFileTest, ErrorLineNamesLineFileAndDescription) {
    int slot = TXopen(file("c.ctl", "a\r\nb\r\n"), "control file", "r");
    std::string line;
    TXgetline(line, slot);
    TXgetline(line, slot);
    ERform checker;  // where a file error is printed and the run goes on
    checker.fatal_above = ER_FILE_ERROR;
    checker.show = sfmt_test::capture;
    ERset_form(checker);
    TXerror(ER_WARNING, slot, "Odd", 1);
    TXerror(ER_FILE_ERROR, slot, "Bad", 0);
    ASSERT_EQ(sfmt_test::reports().size(), 2u);
    EXPECT_EQ(sfmt_test::reports()[0], "Warning: Odd: line 2 in " + dir.file("c.ctl") + " (control file)");
    EXPECT_EQ(sfmt_test::reports()[1], "Bad: " + dir.file("c.ctl") + " (control file)");
}

}  // namespace
