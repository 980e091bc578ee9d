// A linguist's own files end to end: lines far longer than the writers make
// them, UTF-8 with tone marks, a byte-order mark before the first line, and
// quotation marks of other scripts, through dromin, pontak, fennik and
// sarvel.  Nothing is cut, split inside a character or lost, and every line
// written stays within the widths the files have always had.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unicode.hpp"
#include "tests/e2e/pontak_fixture.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using pontak_fixture::contents;
using pontak_fixture::Contents;
using pontak_fixture::in;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

const std::string DATA = std::string(LEX_SOURCE_DIR) + "/tests/e2e/data/";
const std::string BOM = "\xEF\xBB\xBF";

std::vector<std::string> split(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t e; (e = text.find(end, at)) != std::string::npos; at = e + end.size())
        lines.push_back(text.substr(at, e - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Fields of a standard-format text: marker and value, continuation lines
// joined with one space as the readers join them.
std::vector<std::pair<std::string, std::string>> fields_of(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string& line : split(text, "\r\n")) {
        if (line.empty()) continue;
        if (line[0] == '\\') {
            const std::size_t space = line.find(' ');
            fields.emplace_back(line.substr(1, space - 1), space == std::string::npos ? "" : line.substr(space + 1));
        } else if (!fields.empty()) {
            std::string& v = fields.back().second;
            if (!v.empty() && v.back() != ' ') v += ' ';
            v += line;
        }
    }
    return fields;
}

// Every line fits the design's readers (126 bytes) and none begins inside a
// character or with a mark that belongs to the character before it.
void expect_lines_whole(const std::string& text) {
    for (const std::string& line : split(text, "\r\n")) {
        EXPECT_LE(line.size(), 126u) << line;
        if (line.empty()) continue;
        int length;
        EXPECT_NE(static_cast<unsigned char>(line[0]) & 0xC0, 0x80) << line;
        EXPECT_FALSE(UCcombining(UCdecode(line, 0, length))) << line;
    }
}

// The values of the given markers in the Rotokas records, by headword.
std::map<std::string, std::vector<std::string>> rotokas_values(const std::string& marker) {
    std::map<std::string, std::vector<std::string>> values;
    std::string headword;
    for (const std::string& line : split(read_file(DATA + "rotokas_long.dic"), "\n")) {
        if (line.rfind("\\lx ", 0) == 0) headword = line.substr(4);
        if (line.rfind("\\" + marker + " ", 0) == 0) values[headword].push_back(line.substr(marker.size() + 2));
    }
    return values;
}

// The long line of the Bambara text: 131 bytes, tone marks combining.
std::string bambara_sentence() { return split(read_file(DATA + "bambara.txt"), "\n").at(1); }

// An SFL file (after a byte-order mark) of the Rotokas headwords with their
// English glosses and their example sentences, and one Bambara entry whose
// gloss is longer than a line.
std::string long_sfl() {
    std::string sfl = BOM + "\\type glossary\n\\atmc yes\n\\mppg name example from lx to ex\n"
                            "\\mppg name gloss from lx to ge\n";
    for (const std::string& line : split(read_file(DATA + "rotokas_long.dic"), "\n")) {
        if (line.rfind("\\lx ", 0) == 0) sfl += "\n";
        if (line.rfind("\\lx ", 0) == 0 || line.rfind("\\ge ", 0) == 0 || line.rfind("\\ex ", 0) == 0)
            sfl += line + "\n";
    }
    return sfl + "\n\\lx s\xC3\xB9gu\n\\ge " + bambara_sentence() + "\n";
}

TEST(LongLines, ImportAndExportKeepEveryValueWhole) {
    Scratch dir;
    dir.write("w.sfl", long_sfl());
    dir.write("convert.ctl", BOM + "\\convert mapping_name example ekl_file w\n"
                                   "\\convert mapping_name gloss ekl_file w\n");
    RunResult r = run_program("dromin", {"w"}, in(dir, "y\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Done."), std::string::npos) << r.err;

    Contents expected;
    for (const auto& [headword, values] : rotokas_values("ex")) {
        ASSERT_FALSE(values.empty());
        expected["example"][headword].annotations = values;
    }
    for (const auto& [headword, values] : rotokas_values("ge")) expected["gloss"][headword].annotations = values;
    expected["gloss"]["s\xC3\xB9gu"].annotations = {bambara_sentence()};
    Contents got = contents(dir, "W.EKL");
    got.erase("Sets");
    EXPECT_EQ(got, expected) << pontak_fixture::describe(got);

    // Exported within 126 bytes a line, and read back to the same values.
    r = run_program("pontak", {"out"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sfl = dir.read("OUT.SFL");
    expect_lines_whole(sfl);
    Scratch again;
    again.write("out.sfl", sfl);
    again.write("convert.ctl", dir.read("convert.ctl"));
    ASSERT_EQ(run_program("dromin", {"out"}, in(again, "y\n")).status, 0);
    Contents back = contents(again, "W.EKL");
    back.erase("Sets");
    EXPECT_EQ(back, expected) << pontak_fixture::describe(back);
}

class FennikText : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("fennik.ctl", BOM + "\\output_line_length 40\n\\unit_break_characters .?!\xE2\x80\xA6\n"
                                      "\\removable_ub_characters \xE2\x80\xA6\n\\higher_level_markers c\n");
        dir.write("m.ekm", BOM + "\\reference marker ref refers_to c\n\\text_field marker tx\n");
        text = read_file(DATA + "bambara.txt");
        for (const auto& [headword, values] : rotokas_values("ex")) text += values.at(0) + "\n";
        dir.write("in.txt", text);
    }
    Scratch dir;
    std::string text;
};

// Units end at break characters that take several bytes, and after closing
// marks of other scripts; the byte-order mark hides no marker, the line
// length counts characters, lines that begin with "." are left out and
// said so, and every other word reaches the output in its order.
TEST_F(FennikText, EveryWordOfEveryScriptInItsUnit) {
    RunResult r = run_program("fennik", {"-m", "m", "in.txt", "out"}, in(dir, "\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: 2 lines beginning with \".\" were left out of the output file;\n"
                         "  the first is line 3 in in.txt.\n\n"),
              std::string::npos)
        << r.err;
    const std::string ekx = dir.read("OUT.EKX");
    expect_lines_whole(ekx);

    std::vector<std::pair<std::string, std::string>> units;  // reference, text
    for (const auto& [marker, value] : fields_of(ekx)) {
        if (marker == "ref") units.emplace_back(value, "");
        if (marker != "tx") continue;
        ASSERT_FALSE(units.empty());
        std::size_t characters = 0;
        for (std::size_t p = 0; p < value.size(); p = UCnext_char(value, p)) ++characters;
        EXPECT_LT(characters, 40u) << value;
        std::string& t = units.back().second;
        t += (t.empty() ? "" : " ") + value;
    }
    const std::vector<std::string> bambara = {
        "\xE2\x80\x9C" "A\xCC\x80 b\xC9\x9B\xCC\x80 taa s\xC3\xB9gu la\xCC\x80.\xE2\x80\x9D",
        "A ko",
        "\xC4\xA6" "a j\xC9\x94\xCC\x81 \xC9\xB2\xC9\x9B\xCC\x80 ka\xCC\x80 d\xC3\xB9gu k\xC9\x94\xCC\x81n\xC9\x94 "
        "y\xC9\x9B\xCC\x80l\xC9\x9B\xCC\x80ma sisan ani a b\xC9\x9B\xCC\x80 na s\xC9\x94\xCC\x80g\xC9\x94ma "
        "f\xC9\x94\xCC\x81l\xC9\x94.",
        "\xE2\x80\x98N\xCC\x81 b\xC9\x9B\xCC\x81 na,\xE2\x80\x99 ko a.",
        "\xC2\xAB" "O\xCC\x80 t\xC9\x9B\xCC\x80.\xC2\xBB",
        "\xC3\x92 k\xC9\x94\xCC\x81 f\xC9\x9B\xCC\x80 \xEF\xBC\x88" "a ye a ye.\xEF\xBC\x89",
        "Ayi.",
    };
    ASSERT_GT(units.size(), bambara.size());
    for (std::size_t i = 0; i < bambara.size(); ++i) {
        EXPECT_EQ(units[i].first, "5 unm " + std::to_string(i + 1));
        EXPECT_EQ(units[i].second, bambara[i]);
    }

    // The words of the running text, "…" taken out, the "." lines left out.
    std::string running;
    for (const std::string& line : split(text, "\n"))
        if (line[0] != '.' && line.find("\\c 5") == std::string::npos) running += line + " ";
    for (std::size_t at; (at = running.find("\xE2\x80\xA6")) != std::string::npos;) running.replace(at, 3, " ");
    std::string output;
    for (const auto& unit : units) output += unit.second + " ";
    EXPECT_EQ(words_of(output), words_of(running));

    // The text checks against its model, mark and all.
    r = run_program("sarvel", {"out"}, in(dir));
    EXPECT_EQ(r.err, "\nsarvel... version 0.1\nJune 1988\n");
    EXPECT_EQ(r.status, 0);
}

// The line length counts characters: a letter with its tone mark is one, a
// line of them is as full as a line of ASCII letters.
TEST_F(FennikText, LineLengthCountsCharacters) {
    std::string words;
    for (int i = 0; i < 30; ++i) words += "b\xC9\x9B\xCC\x80\xC9\x9B\xCC\x80 ";  // three characters, nine bytes
    dir.write("in.txt", words + "\n");
    RunResult r = run_program("fennik", {"-m", "m", "in.txt", "out"}, in(dir, "\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (const auto& [marker, value] : fields_of(dir.read("OUT.EKX")))
        if (marker == "tx") lines.push_back(value);
    // Ten words and nine blanks: 39 characters, one below the length of 40.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_EQ(words_of(line).size(), 10u) << line;
}

// An interlinear text is known as one after a byte-order mark too.
TEST_F(FennikText, InterlinearTextAfterAMarkIsRefused) {
    dir.write("in.txt", BOM + "\\ekm m\r\n\r\n\\ref 1\r\n");
    RunResult r = run_program("fennik", {"-m", "m", "in.txt", "out"}, in(dir, "\n"));
    EXPECT_NE(r.err.find("Invalid input file: in.txt (input text file)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1807 & 0xFF);
}

}  // namespace
