// The fatal reports of the readers and loaders beneath every program that
// changes or exports EKL files: the text and field readers under each
// control file, and the engine's check of each EKL file it opens.  Each
// ends its program with its message and status, through the program's
// clean-up (which the sanitizer build checks for memory faults).  The SFL
// reader's own reports are in dromin_test.cpp, ambrel's and quorel's in
// their tests.
#include <cstdio>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

const std::string SFL = "\\type g\r\n\\atmc y\r\n\\mppg name gloss from lx to ge\r\n\\lx a\r\n\\ge b\r\n";
const std::string CONVERT = "\\convert mapping_name gloss ekl_file lex\r\n";
const std::string GENERATE = "\\generate ekl_file lex mapping_name gloss size 20\r\n";

TEST(Readers, EachFatalReportEndsItsProgram) {
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        std::map<std::string, std::string> files;
        std::string message;  // the end of the standard error stream
        int status;
    };
    const std::string control_char = "\\convert mapping_name gloss\r\n\\one\x02x yes\r\n";
    const std::string not_ekl(1024, 'x');
    const std::string word_document = "\x31\xBE rest of a document";
    // The directory block of a 5K file (7 home blocks, 2 overflow blocks),
    // and nothing after it: a file cut to one block.
    std::string one_block(512, '\0');
    one_block[0] = 8;
    one_block[508] = 7;
    one_block[504] = 2;
    const Case cases[] = {
        {"brastol: control character in a marker", "brastol", {}, {{"generate.ctl", control_char}},
         "Control character in field code: line 2 in generate.ctl (control file)\n", 1807 % 256},
        {"brastol: text before the first marker", "brastol", {}, {{"generate.ctl", "x\r\n" + GENERATE}},
         "Missing initial field marker: generate.ctl (control file)\n", 1807 % 256},
        {"brastol: not an EKL file", "brastol", {}, {{"generate.ctl", GENERATE}, {"LEX.EKL", not_ekl}},
         "Invalid EKL file: LEX.EKL\n", 305 % 256},
        {"dromin: control character in a marker", "dromin", {"w"}, {{"w.sfl", SFL}, {"convert.ctl", control_char}},
         "Control character in field code: line 2 in convert.ctl (control file)\n", 1807 % 256},
        {"dromin: not an EKL file", "dromin", {"w"}, {{"w.sfl", SFL}, {"convert.ctl", CONVERT}, {"LEX.EKL", not_ekl}},
         "Invalid EKL file: LEX.EKL\n", 305 % 256},
        {"pontak: control character in a marker", "pontak", {"-"}, {{"convert.ctl", control_char}},
         "Control character in field code: line 2 in convert.ctl (control file)\n", 1807 % 256},
        {"pontak: text before the first marker", "pontak", {"-"}, {{"convert.ctl", "x\r\n" + CONVERT}},
         "Missing initial field marker: convert.ctl (control file)\n", 1807 % 256},
        {"pontak: not an EKL file", "pontak", {"-"}, {{"convert.ctl", CONVERT}, {"LEX.EKL", not_ekl}},
         "Invalid EKL file: LEX.EKL\n", 305 % 256},
        {"pontak: a word-processor document", "pontak", {"-"}, {{"convert.ctl", word_document}},
         "Error: Word document file: convert.ctl (control file)\n", 1807 % 256},
        {"dromin: a word-processor document", "dromin", {"w"}, {{"w.sfl", word_document}},
         "Error: Word document file: W.SFL (SFL file)\n", 1807 % 256},
        {"ambrel: a file cut to one block", "ambrel", {"one"}, {{"ONE.EKL", one_block}},
         "Invalid EKL file: ONE.EKL\n", 305 % 256},
        {"ambrel -l: a file cut to one block", "ambrel", {"-l", "one"}, {{"ONE.EKL", one_block}},
         "Invalid EKL file: ONE.EKL\n", 305 % 256},
        {"quorel: a file cut to one block", "quorel", {"one"}, {{"ONE.EKL", one_block}},
         "Invalid EKL file: ONE.EKL\n", 305 % 256},
        {"pontak: a file cut to one block", "pontak", {"-"},
         {{"convert.ctl", "\\convert mapping_name gloss ekl_file one\r\n"}, {"ONE.EKL", one_block}},
         "Invalid EKL file: ONE.EKL\n", 305 % 256},
        {"dromin: a file cut to one block", "dromin", {"w"},
         {{"w.sfl", SFL}, {"convert.ctl", "\\convert mapping_name gloss ekl_file one\r\n"}, {"ONE.EKL", one_block}},
         "Invalid EKL file: ONE.EKL\n", 305 % 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.files = c.files;
        RunResult r = run_program(c.program, c.args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        ASSERT_GE(r.err.size(), c.message.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message) << r.err;
    }
}

// Readers while another program replaces the file again and again, at two
// sizes, as quorel does when it rebuilds it: each run reads one whole file or
// the other, never the size of the one with the bytes of the other (an I/O
// error, or a listing of neither).  The rounds run for a few seconds, and on
// a slow machine until enough of them were made.
TEST(Readers, ReadWhileTheFileIsReplacedAtTwoSizes) {
    const std::string example = std::string(LEX_SOURCE_DIR) + "/examples/rotokas/";
    Scratch dir;
    dir.write("rotokas.sfl", testing_support::read_file(example + "rotokas.sfl"));
    dir.write("convert.ctl", testing_support::read_file(example + "convert.ctl"));
    RunOptions o = testing_support::in_directory(dir.path());
    ASSERT_EQ(run_program("dromin", {"rotokas"}, o).status, 0);
    // The two files, and what each reader gives of each.
    std::string sizes[2];
    std::vector<std::string> listings, exports;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(run_program("quorel", {"-k", i == 0 ? "100" : "160", "rotokas"}, o).status, 0);
        sizes[i] = dir.read("ROTOKAS.EKL");
        RunResult listed = run_program("ambrel", {"-l", "rotokas"}, o);
        RunResult exported = run_program("pontak", {"-"}, o);
        ASSERT_EQ(listed.status, 0) << listed.err;
        ASSERT_EQ(exported.status, 0) << exported.err;
        listings.push_back(listed.out);
        exports.push_back(exported.out);
    }
    ASSERT_NE(sizes[0].size(), sizes[1].size());
    // Each run hands back the directory's files: only what the readers read.
    std::remove(dir.file("ROTOKAS.BAK").c_str());
    std::remove(dir.file("rotokas.sfl").c_str());
    ASSERT_NE(listings[0], listings[1]);
    auto one_of = [](const std::vector<std::string>& outputs, const std::string& out) {
        return out == outputs[0] || out == outputs[1];
    };

    std::atomic<bool> stop{false};
    std::atomic<long> replaced{0};
    Scratch beside;  // on the same file system, out of the readers' sight
    std::thread replacer([&] {
        const std::string next = beside.file("next");
        for (long n = 0; !stop; ++n) {
            testing_support::write_file(next, sizes[n % 2]);
            if (std::rename(next.c_str(), dir.file("ROTOKAS.EKL").c_str()) != 0) break;
            ++replaced;
        }
    });
    std::atomic<long> runs{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    auto enough = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed > std::chrono::seconds(60) ||
               (elapsed > std::chrono::seconds(3) && runs >= 400 && replaced >= 400);
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            for (long n = t; !enough() && failed < 5; ++n) {
                const bool list = n % 2 == 0;
                RunResult r = list ? run_program("ambrel", {"-l", "rotokas"}, o) : run_program("pontak", {"-"}, o);
                ++runs;
                if (r.status == 0 && one_of(list ? listings : exports, r.out)) continue;
                ++failed;
                ADD_FAILURE() << (list ? "ambrel -l" : "pontak -") << " status " << r.status << ": " << r.err;
            }
        });
    }
    for (std::thread& t : readers) t.join();
    stop = true;
    replacer.join();
    EXPECT_GE(replaced.load(), 400);
    RecordProperty("runs", static_cast<int>(runs));
    RecordProperty("replacements", static_cast<int>(replaced));
}

}  // namespace
