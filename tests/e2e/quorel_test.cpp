// quorel end to end: the command line, the messages, the size of the new
// file, every pair and flag carried over, the backup, the failures that must
// leave the old file alone, and the file under its name surviving a kill at
// any moment or a disk that fills up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::Left;
using testing_support::run_executable;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

// The built program, named by this test's own build directory.
const std::string QUOREL = std::string(LEX_BIN_DIR) + "/quorel";

RunResult run_quorel(const std::vector<std::string>& args, const RunOptions& options) {
    return run_executable(QUOREL, args, options);
}

const std::string BANNER = "\nquorel version 1.1\nMarch 1988\n";
const std::string USAGE = "Usage: quorel [ -k size ]  [ ekl-file ]\n";

std::string done(const std::string& name, const std::string& backup) {
    return "\a\nDone.\nNew lexical file named " + name + ".\nOriginal saved as " + backup + ".\n";
}

struct Pair {
    std::string mapping, base, annotation;
    int automatic = 0, aged = 0;
};

struct Lexicon {
    std::vector<std::string> mappings;
    std::vector<Pair> pairs;
};

// Builds an EKL file in dir with the engine: the mappings in order, then the
// pairs.
void build(const Scratch& dir, const std::string& name, unsigned size_k, const Lexicon& lex) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    BGcreate(name, size_k * 1024u);
    int m = BGopen(name, "r+");
    for (const auto& mapping : lex.mappings) BGcreat_m(m, mapping);
    for (const auto& p : lex.pairs)
        BGadd_pair(m, BGmapnum(m, p.mapping), p.base, p.annotation, p.automatic, p.aged);
    BGclose(m);
}

// A little lexicon with everything a rebuild must carry: a constrained
// mapping, range-set members, the reserved base forms, records with one and
// several annotations, aged and fresh pairs side by side (also within one
// record), automatic pairs (alone in their record, or among others in any
// place) and a pair stored twice.
Lexicon field_lexicon(int words) {
    Lexicon lex;
    lex.mappings = {"gloss", "Sets", "ps"};
    auto& p = lex.pairs;
    p.push_back({"gloss", "!sEtS!", "PS", 0, 1});
    p.push_back({"ps", "!fRoM!", "lx", 0, 0});
    p.push_back({"ps", "!tO!", "ps", 0, 1});
    for (const char* part : {"n", "v", "adj"}) p.push_back({"Sets", "PS", part, 0, part[0] == 'v'});
    const char* syllables[] = {"ka", "ro", "vi", "pe", "tu", "sa", "ge", "o"};
    for (int i = 0; i < words; ++i) {
        std::string base = std::string(syllables[i % 8]) + syllables[(i / 8) % 8] + syllables[(i * 3) % 7];
        base += std::to_string(i);
        int glosses = 1 + i % 3;
        for (int g = 0; g < glosses; ++g)
            p.push_back({"gloss", base, "gloss" + std::to_string(i) + "_" + std::to_string(g),
                         (i + g) % 4 == 0, (i + g) % 2});
        p.push_back({"ps", base, i % 2 ? "n" : "v", i % 5 == 0, 0});
    }
    p.push_back({"gloss", "kaa", "gag", 0, 0});
    p.push_back({"gloss", "kaa", "gag", 0, 0});
    p.push_back({"gloss", "kaa", "strangle", 0, 1});
    return lex;
}

Lexicon small_lexicon() {
    Lexicon lex;
    lex.mappings = {"gloss", "Sets"};
    lex.pairs = {{"gloss", "kaa", "gag", 1, 0}, {"gloss", "kaakau", "dog", 0, 1},
                 {"Sets", "PS", "n", 0, 0}};
    return lex;
}

// What a file holds, as the programs see it: the directory in order, and
// every record (its automatic flag as BGglosses reports it, then its
// annotations in order with each pair's own automatic and aged flags),
// sorted within each mapping since the listing order follows the hash and
// so the file's size.
struct Contents {
    std::vector<std::string> names;
    std::vector<std::string> records;
    int base_forms = 0;
};

Contents contents(const std::string& path) {
    BIinit();
    BGinit();
    int m = BGopen(path, "r+");
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, m);
    Contents c;
    BLrewind(names);
    for (const char* n = BLstr(names); n; n = BLstr(names)) c.names.push_back(n);
    BL* bases = BLnew(5000);
    BL* glosses = BLnew(0xFFFF);
    for (const auto& name : c.names) {
        int mapping = BGmapnum(m, name);
        std::vector<std::string> records;
        BGbases(nullptr, m, mapping, 1);
        BLrenew(bases);
        while (BGbases(bases, m, mapping, 1)) {
            BLrewind(bases);
            for (const char* b = BLstr(bases); b; b = BLstr(bases)) {
                std::vector<int> aged, automatic_flags;
                int automatic = 0;
                BLrenew(glosses);
                BGglosses_aged(glosses, aged, m, mapping, b, automatic, &automatic_flags);
                std::string r = name + " " + b + " auto=" + std::to_string(automatic) + ":";
                BLrewind(glosses);
                std::size_t j = 0;
                for (const char* g = BLstr(glosses); g; g = BLstr(glosses), ++j)
                    r += " " + std::string(g) + (automatic_flags.at(j) ? "(auto)" : "") +
                         (aged.at(j) ? "(aged)" : "");
                records.push_back(r);
            }
            BLrenew(bases);
        }
        std::sort(records.begin(), records.end());
        c.base_forms += static_cast<int>(records.size());
        c.records.insert(c.records.end(), records.begin(), records.end());
    }
    BLdel(glosses);
    BLdel(bases);
    BLdel(names);
    BGclose(m);
    return c;
}

int capacity(const std::string& path) {
    BIinit();
    BGinit();
    int m = BGopen(path, "r+");
    int c = BGcapacity(m);
    BGclose(m);
    return c;
}

unsigned word_at(const std::string& f, std::size_t off) {
    return static_cast<unsigned char>(f[off]) | static_cast<unsigned char>(f[off + 1]) << 8;
}

// Fills the home area up to the percentage with strings that no pair refers
// to, as deleted pairs leave behind: they count as used but vanish in a
// rebuild.
void pad_home(const std::string& path, int percent) {
    std::string f = testing_support::read_file(path);
    unsigned n = word_at(f, 508);
    long target = (static_cast<long>(percent) * n * 508 + 99) / 100, used = 0;
    for (unsigned b = 1; b <= n; ++b)
        used += (word_at(f, b * 512) & 0xFFF) + (word_at(f, b * 512 + 2) & 0xFFF);
    long missing = target - used;
    for (unsigned b = 1; b <= n && missing > 0; ++b) {
        std::size_t o = b * 512;
        unsigned e = word_at(f, o) & 0xFFF, s = word_at(f, o + 2) & 0xFFF;
        unsigned add = static_cast<unsigned>(std::min<long>(508 - e - s, missing));
        if (add == 0) continue;
        for (unsigned k = 0; k + 1 < add; ++k) f[o + 4 + s + k] = '~';
        f[o + 4 + s + add - 1] = 0;
        s += add;
        unsigned w = (word_at(f, o + 2) & 0xF000) | s;
        f[o + 2] = static_cast<char>(w & 0xFF);
        f[o + 3] = static_cast<char>(w >> 8);
        missing -= add;
    }
    ASSERT_LE(missing, 0) << "the home area cannot be filled that far";
    testing_support::write_file(path, f);
}

RunOptions in(const Scratch& dir, const std::string& input = "") { return testing_support::in_directory(dir.path(), input); }

// The files of a run that are not the ones given.
std::vector<std::string> names_of(const RunResult& r) {
    std::vector<std::string> v;
    for (const auto& [name, content] : r.files) v.push_back(name);
    return v;
}

TEST(Quorel, UsageErrorsAndSizeOutOfRange) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-x"}, USAGE, 2002 % 256},
        {{"-k"}, USAGE, 2002 % 256},
        {{"-kk", "200"}, USAGE, 2002 % 256},
        {{"lex", "other"}, USAGE, 2002 % 256},
        {{"lex", "-k", "200"}, USAGE, 2002 % 256},  // an option after the file
        {{"-k", "4"}, "Size out of range\n", 1},
        {{"-k", "1024"}, "Size out of range\n", 1},
        {{"-K", "many"}, "Size out of range\n", 1},
    };
    for (const auto& c : cases) {
        Scratch dir;
        build(dir, "LEX.EKL", 5, small_lexicon());
        auto r = run_quorel(c.args, in(dir));
        SCOPED_TRACE(c.args[0] + " ...");
        // The command line is read before anything is written.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(names_of(r), std::vector<std::string>{"LEX.EKL"});
    }
}

TEST(Quorel, RebuildCarriesEveryPairAndFlagAndKeepsTheBackup) {
    Scratch dir;
    build(dir, "LEX.EKL", 30, field_lexicon(80));
    dir.write("LEX.BAK", "an old backup");
    dir.write("LEX.TMP", "the user's own notes");
    std::string old = dir.read("LEX.EKL");
    Contents before = contents(dir.file("LEX.EKL"));

    auto r = run_quorel({"lex"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    // One "+" for every 25th base form copied.
    EXPECT_EQ(r.err, BANNER + "Please wait..." + std::string(before.base_forms / 25, '+') +
                         done("LEX.EKL", "LEX.BAK"));
    // A file of the name the copy had while it was built is the user's.
    EXPECT_EQ(names_of(r), (std::vector<std::string>{"LEX.BAK", "LEX.EKL", "LEX.TMP"}));
    EXPECT_EQ(r.files["LEX.TMP"], "the user's own notes");
    EXPECT_EQ(r.files["LEX.BAK"], old);
    Contents after = contents(dir.file("LEX.EKL"));
    EXPECT_EQ(after.names, before.names);
    EXPECT_EQ(after.records, before.records);
    // The pairs really are all there (the listing of the old file is not empty).
    EXPECT_EQ(before.base_forms, (1 + 80 + 1) + 1 + (2 + 80));

    // Rebuilding the rebuilt file changes nothing that a program can see.
    auto again = run_quorel({"LEX.EKL"}, in(dir));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.files["LEX.BAK"], r.files["LEX.EKL"]);
    EXPECT_EQ(contents(dir.file("LEX.EKL")).records, before.records);
}

// The backup is the old file itself under its second name: same inode,
// same permission bits and times, no second copy on the disk.  A file with
// another name besides (a hard link the rebuild cannot follow) is backed up
// by a copy instead, so that a change made through that name later leaves
// the backup alone.  A backup that is the file itself under a second name,
// as a killed run can leave it, is not such a name: it goes, with no
// warning, and the backup is made anew (not a copy onto the file itself,
// which would empty both).
TEST(Quorel, BackupIsTheOldFileUnlessItHasOtherNames) {
    struct Case {
        bool other_name, backup_linked;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto [other_name, backup_linked] : cases) {
        SCOPED_TRACE(std::string(other_name ? "with a hard link" : "one name") +
                     (backup_linked ? ", the backup a second name of the file" : ""));
        Scratch dir;
        build(dir, "LEX.EKL", 30, field_lexicon(40));
        ASSERT_EQ(chmod(dir.file("LEX.EKL").c_str(), 0640), 0);
        if (backup_linked)
            ASSERT_EQ(link(dir.file("LEX.EKL").c_str(), dir.file("LEX.BAK").c_str()), 0);
        else
            dir.write("LEX.BAK", "an old backup");
        if (other_name) { ASSERT_EQ(link(dir.file("LEX.EKL").c_str(), dir.file("OTHER.EKL").c_str()), 0); }
        struct stat before {};
        ASSERT_EQ(stat(dir.file("LEX.EKL").c_str(), &before), 0);
        const std::string old = dir.read("LEX.EKL");

        auto r = run_quorel({"lex"}, in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("hard link") != std::string::npos, other_name) << r.err;
        EXPECT_TRUE(r.files["LEX.BAK"] == old);
        EXPECT_TRUE(r.files["LEX.EKL"] != old);
        struct stat backup {};
        ASSERT_EQ(stat(dir.file("LEX.BAK").c_str(), &backup), 0);
        EXPECT_EQ(backup.st_ino == before.st_ino, !other_name);
        if (!other_name) {
            EXPECT_EQ(backup.st_mode & 07777, 0640u);
            EXPECT_EQ(backup.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(backup.st_nlink, 1u);
        } else {
            EXPECT_EQ(r.files["OTHER.EKL"], old);
        }
    }
}

// A range set with more members than a 3000-byte list holds: every member
// must reach the new file, none may be dropped with "Too many annotations".
TEST(Quorel, LargeRangeSetKeepsEveryMember) {
    Scratch dir;
    Lexicon lex;
    lex.mappings = {"ps", "Sets"};
    lex.pairs.push_back({"ps", "!sEtS!", "PS", 0, 1});
    for (int i = 0; i < 400; ++i) lex.pairs.push_back({"Sets", "PS", "member_" + std::to_string(i), 0, i % 2});
    build(dir, "LEX.EKL", 60, lex);
    Contents before = contents(dir.file("LEX.EKL"));
    auto r = run_quorel({"lex"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Please wait..." + done("LEX.EKL", "LEX.BAK"));
    EXPECT_EQ(contents(dir.file("LEX.EKL")).records, before.records);
}

// A rebuild changes no stored flag: every pair keeps its automatic and aged
// flags, in records of one annotation and of several, whichever walk reads
// the old file (the one for a file without damage, or the engine's, which a
// damaged block elsewhere calls for).
TEST(Quorel, EveryPairKeepsItsFlags) {
    struct Ann {
        const char* text;
        int automatic, aged;
    };
    struct Case {
        const char* what;
        const char* base;
        std::vector<Ann> annotations;
        std::string listed;  // as contents() lists the record
    } cases[] = {
        {"one, automatic", "kaa", {{"gag", 1, 0}}, "gloss kaa auto=1: gag(auto)"},
        {"one, automatic and aged", "kab", {{"gag", 1, 1}}, "gloss kab auto=1: gag(auto)(aged)"},
        {"one, neither", "kac", {{"gag", 0, 0}}, "gloss kac auto=0: gag"},
        {"several, the first automatic (as dromin imports them)", "dog", {{"chien", 1, 1}, {"hund", 0, 1}},
         "gloss dog auto=0: chien(auto)(aged) hund(aged)"},
        {"several, the last automatic", "cat", {{"chat", 0, 0}, {"katze", 1, 0}},
         "gloss cat auto=1: chat katze(auto)"},
        {"several, all automatic", "cow", {{"vache", 1, 0}, {"kuh", 1, 1}, {"vacca", 1, 0}},
         "gloss cow auto=1: vache(auto) kuh(auto)(aged) vacca(auto)"},
        {"several, the middle one", "pig", {{"porc", 0, 1}, {"schwein", 1, 0}, {"maiale", 0, 1}},
         "gloss pig auto=0: porc(aged) schwein(auto) maiale(aged)"},
        {"one pair twice, one of them automatic", "hen", {{"poule", 1, 0}, {"poule", 0, 0}},
         "gloss hen auto=0: poule(auto) poule"},
    };
    Lexicon lex;
    lex.mappings = {"gloss", "ps", "Sets"};
    for (const Case& c : cases) {
        for (const Ann& a : c.annotations) lex.pairs.push_back({"gloss", c.base, a.text, a.automatic, a.aged});
        lex.pairs.push_back({"ps", c.base, "n", c.annotations.size() == 1, 0});
    }
    std::string rebuilt;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged: the engine's walk" : "no damage");
        Scratch dir;
        build(dir, "LEX.EKL", 30, lex);
        if (damaged) {
            // An empty overflow block whose string area claims more than the
            // block holds: repaired as the size is computed, nothing lost.
            std::string f = dir.read("LEX.EKL");
            const std::size_t last = f.size() - 512;
            ASSERT_EQ(word_at(f, last) | word_at(f, last + 2), 0u);
            f[last + 2] = 0x00;
            f[last + 3] = 0x06;
            dir.write("LEX.EKL", f);
        }
        Contents before = contents(dir.file("LEX.EKL"));
        for (const Case& c : cases)
            EXPECT_NE(std::find(before.records.begin(), before.records.end(), c.listed), before.records.end())
                << c.what << ": not built as listed";
        auto r = run_quorel({"lex"}, in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("corrected.") != std::string::npos, damaged) << r.err;
        Contents after = contents(dir.file("LEX.EKL"));
        EXPECT_EQ(after.records, before.records);
        // Both walks make the same file.
        if (damaged) { EXPECT_TRUE(r.files["LEX.EKL"] == rebuilt) << "the files differ"; }
        rebuilt = r.files["LEX.EKL"];
    }
}

TEST(Quorel, SizeOfTheNewFile) {
    struct Case {
        const char* what;
        unsigned old_k;
        int percent;  // home area filled to this, 0 to leave it as built
        std::vector<std::string> options;
        std::uint32_t expected;
    } cases[] = {
        {"40% full stays at the old size", 30, 40, {}, 30 * 1024},
        {"90% full", 30, 90, {}, 54 * 1024},
        {"100% full grows by the 30K limit", 30, 100, {}, 60 * 1024},
        {"-K asks for a size", 30, 90, {"-K", "200"}, 200 * 1024},
        {"-k above 1000 is computed", 30, 90, {"-k", "1010"}, 54 * 1024},
        {"never below 15K", 5, 0, {}, 15 * 1024},
        {"a part of a block is none", 15, 64, {}, 15360 * 64 / 50 / 512 * 512},
        {"never above the format's 1024K", 1000, 90, {}, 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        build(dir, "LEX.EKL", c.old_k, small_lexicon());
        if (c.percent) {
            pad_home(dir.file("LEX.EKL"), c.percent);
            ASSERT_EQ(capacity(dir.file("LEX.EKL")), c.percent);
        }
        std::string old = dir.read("LEX.EKL");
        Contents before = contents(dir.file("LEX.EKL"));
        auto args = c.options;
        args.push_back("lex.ekl");
        auto r = run_quorel(args, in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.files["LEX.EKL"].size(), c.expected);
        EXPECT_EQ(r.files["LEX.BAK"], old);
        // The strings nobody referred to are gone; the pairs are all there.
        EXPECT_EQ(contents(dir.file("LEX.EKL")).records, before.records);
        EXPECT_LT(capacity(dir.file("LEX.EKL")), 5);
    }
}

TEST(Quorel, DirectoryKeepsItsOrderAndGainsSetsLast) {
    Scratch dir;
    Lexicon lex;
    lex.mappings = {"gloss", "ps", "english"};
    lex.pairs = {{"gloss", "kaa", "gag", 0, 0}, {"english", "kaa", "gagging", 0, 1},
                 {"ps", "kaa", "n", 0, 0}};
    build(dir, "LEX.EKL", 5, lex);
    Contents before = contents(dir.file("LEX.EKL"));
    auto r = run_quorel({"lex"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    Contents after = contents(dir.file("LEX.EKL"));
    EXPECT_EQ(after.names, (std::vector<std::string>{"gloss", "ps", "english", "Sets"}));
    EXPECT_EQ(after.records, before.records);
}

// A directory damaged so that it lists 16 names: the first 15 are used, and
// the full directory has no room for "Sets" (the file worked without it).
TEST(Quorel, CorruptedDirectoryUsesTheFirstFifteenNames) {
    Scratch dir;
    Lexicon lex;
    for (char c = 'a'; c < 'a' + 15; ++c) lex.mappings.push_back(std::string("map_") + c);
    lex.pairs = {{"map_a", "kaa", "gag", 0, 0}, {"map_o", "kaa", "strangle", 0, 1}};
    build(dir, "LEX.EKL", 15, lex);
    std::string f = dir.read("LEX.EKL");
    unsigned s = word_at(f, 2) & 0xFFF;
    f.replace(4 + s, 6, std::string("map_p", 6));
    s += 6;
    f[2] = static_cast<char>(s & 0xFF);
    f[3] = static_cast<char>(s >> 8);
    dir.write("LEX.EKL", f);

    auto r = run_quorel({"lex"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Please wait...\nCorrupted directory in: LEX.EKL\n" + done("LEX.EKL", "LEX.BAK"));
    Contents after = contents(dir.file("LEX.EKL"));
    EXPECT_EQ(after.names, lex.mappings);
    EXPECT_EQ(after.records, (std::vector<std::string>{"map_a kaa auto=0: gag", "map_o kaa auto=0: strangle(aged)"}));
}

TEST(Quorel, AsksForTheFileWhenItIsMissing) {
    Scratch dir;
    build(dir, "LEX.EKL", 5, small_lexicon());
    auto r = run_quorel({}, in(dir, "lex\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Enter name of EKL file: [xxxxx.ekl] \nPlease wait..." + done("LEX.EKL", "LEX.BAK"));
}

// A file named without extension keeps its data under the name with ".ekl".
TEST(Quorel, FileWithoutExtensionBecomesEkl) {
    Scratch dir;
    build(dir, "WORDS", 5, small_lexicon());
    std::string old = dir.read("WORDS");
    Contents before = contents(dir.file("WORDS"));
    auto r = run_quorel({"words"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Please wait..." + done("WORDS.EKL", "WORDS.BAK"));
    EXPECT_EQ(names_of(r), (std::vector<std::string>{"WORDS.BAK", "WORDS.EKL"}));
    EXPECT_EQ(r.files["WORDS.BAK"], old);
    EXPECT_EQ(contents(dir.file("WORDS.EKL")).records, before.records);
}

TEST(Quorel, FailuresLeaveTheOldFileAsItWas) {
    enum Kind { BIG, EMPTY, NOT_EKL, SMALL };
    struct Case {
        const char* what;
        Kind kind;
        std::string name;
        std::vector<std::string> args;
        std::string err_end;
        int status;
    } cases[] = {
        {"new file too small", BIG, "LEX.EKL", {"-k", "5", "lex"},
         "The records of LEX.EKL do not fit in 5K.  Nothing was changed.  "
         "Give a larger size with -k, or none to have it computed.\n",
         301 % 256},
        {"no mapping", EMPTY, "LEX.EKL", {"lex"}, "Lexical file is empty, nothing done.\n", 1},
        {"not an EKL file", NOT_EKL, "LEX.EKL", {"lex"}, "Invalid EKL file: LEX.EKL\n", 305 % 256},
        {"named like the temporary file", SMALL, "LEX.TMP", {"lex.tmp"},
         "Can't rebuild LEX.TMP under its own name: give it another extension first\n", 1},
        {"named like the backup", SMALL, "LEX.BAK", {"lex.bak"},
         "Can't rebuild LEX.BAK under its own name: give it another extension first\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        switch (c.kind) {
            case BIG: build(dir, c.name, 60, field_lexicon(200)); break;
            case EMPTY: build(dir, c.name, 5, Lexicon{}); break;
            case NOT_EKL: dir.write(c.name, std::string(1024, 'x')); break;
            case SMALL: build(dir, c.name, 5, small_lexicon()); break;
        }
        std::string old = dir.read(c.name);
        auto r = run_quorel(c.args, in(dir));
        EXPECT_EQ(r.status, c.status);
        ASSERT_GT(r.err.size(), c.err_end.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err_end.size()), c.err_end);
        // On a line of its own, not after "Please wait..." and the marks.
        EXPECT_EQ(r.err[r.err.size() - c.err_end.size() - 1], '\n') << r.err;
        EXPECT_EQ(names_of(r), std::vector<std::string>{c.name});
        EXPECT_EQ(r.files[c.name], old);
    }
}

// A 1024K file filled until it could take no more is compacted at its own
// size, and nothing is said about the temporary file on the way.
// The rebuild made one pair at a time through the engine, base form by
// base form in the order of the old file's listings: the file quorel must
// write, byte for byte, and the number of "+" marks it must show.
struct Copied {
    std::string file;
    int marks = 0;
};

Copied one_by_one(const Scratch& dir, const std::string& old_name, std::uint32_t size) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    const int old = BGopen(old_name, "r");
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, old);
    const int count = std::min(BLlistlen(names), BG_MAX_MAPPINGS);
    BGcreate("ONE.EKL", size);
    const int out = BGopen("ONE.EKL", "r+");
    BGfull_report(out, "the copy does not fit");  // and no warnings on the way
    std::vector<std::pair<int, int>> numbers;
    std::size_t name_bytes = 0;
    BLrewind(names);
    for (int i = 0; i < count; ++i) {
        const std::string name = BLstr(names);
        numbers.emplace_back(BGmapnum(old, name), BGcreat_m(out, name));
        name_bytes += name.size() + 1;
    }
    if (!BGmapnum(out, "Sets") && count < BG_MAX_MAPPINGS && name_bytes + 5 <= 500) BGcreat_m(out, "Sets");
    BL* bases = BLnew(5000);
    BL* glosses = BLnew(0xFFFF);
    const auto copy = [&](int from, int to, const std::string& base) {
        std::vector<int> aged, automatic_flags;
        int automatic = 0;
        BLrenew(glosses);
        if (!BGglosses_aged(glosses, aged, old, from, base, automatic, &automatic_flags)) return false;
        BLrewind(glosses);
        std::size_t j = 0;
        for (const char* g = BLstr(glosses); g; g = BLstr(glosses), ++j)
            BGadd_pair(out, to, base, g, automatic_flags.at(j), aged.at(j));
        return true;
    };
    Copied c;
    long progress = 1;
    for (std::size_t first = 0; first < numbers.size(); ++first) {
        if (numbers[first].first <= 0) continue;
        BGbases(nullptr, old, numbers[first].first, 1);
        BLrenew(bases);
        while (BGbases(bases, old, numbers[first].first, 1)) {
            BLrewind(bases);
            for (const char* b = BLstr(bases); b; b = BLstr(bases)) {
                if (progress++ % 25 == 0) ++c.marks;
                const std::string base = b;
                bool copied = false;
                for (std::size_t i = 0; i < first && !copied; ++i)
                    copied = numbers[i].first > 0 && BGexists(old, numbers[i].first, base);
                if (copied) continue;
                EXPECT_TRUE(copy(numbers[first].first, numbers[first].second, base)) << base;
                for (std::size_t i = first + 1; i < numbers.size(); ++i)
                    if (numbers[i].first > 0) copy(numbers[i].first, numbers[i].second, base);
            }
            BLrenew(bases);
        }
    }
    BLdel(glosses);
    BLdel(bases);
    BLdel(names);
    BGclose(out);
    BGclose(old);
    c.file = dir.read("ONE.EKL");
    std::remove(dir.file("ONE.EKL").c_str());
    return c;
}

// Sets the string number of the base form of entry `slot` of block `block`
// of a file, or the annotation's with `annotation`.
void damage_entry(std::string& f, unsigned block, int slot, unsigned index, bool annotation) {
    const std::size_t at = block * 512 + 4 * static_cast<std::size_t>(slot) + 6;
    unsigned w = word_at(f, at);
    w = annotation ? (w & 0x01FF) | index << 9 : (w & ~0x01FCu) | index << 2;
    f[at] = static_cast<char>(w & 0xFF);
    f[at + 1] = static_cast<char>(w >> 8);
}

// The rebuilt file is the one a copy pair by pair through the engine makes,
// byte for byte, whatever the old file holds: several mappings with a range
// set, aged and automatic pairs, a pair stored twice, base forms that only a
// later mapping has, chains that run into the overflow area, and damage the
// engine corrects as it reads.
TEST(Quorel, RebuildIsTheCopyPairByPair) {
    Lexicon later;  // base forms that the first mapping lacks, no "Sets"
    later.mappings = {"gloss", "ps", "english"};
    for (int i = 0; i < 60; ++i) {
        const std::string base = "w" + std::to_string(i * 7919 % 1000);
        if (i % 3 != 1) later.pairs.push_back({"gloss", base, "g" + std::to_string(i % 9), 0, i % 2});
        if (i % 2) later.pairs.push_back({"english", base, "e" + std::to_string(i), i % 5 == 1, 0});
        later.pairs.push_back({"ps", base, i % 4 ? "n" : "v", 0, 1});
    }
    struct Case {
        const char* name;
        Lexicon lex;
        unsigned built_k, rebuilt_k;
        bool damaged;
    } cases[] = {
        {"field lexicon", field_lexicon(120), 30, 30, false},
        {"later mappings", later, 10, 10, false},
        {"overflowing chains", field_lexicon(160), 40, 11, false},
        {"damaged", field_lexicon(120), 30, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        build(dir, "LEX.EKL", c.built_k, c.lex);
        if (c.damaged) {
            std::string f = dir.read("LEX.EKL");
            damage_entry(f, 3, 126, 120, false);  // a base form past the block's strings
            damage_entry(f, 4, 125, 0, true);     // annotation string 0
            damage_entry(f, 5, 124, 127, true);   // an annotation past its block's strings
            f[6 * 512 + 2] = static_cast<char>(0xF0);  // lengths that cannot both hold
            f[6 * 512 + 3] = 0x01;
            dir.write("LEX.EKL", f);
        }
        auto r = run_quorel({"-k", std::to_string(c.rebuilt_k), "lex"}, in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        ::testing::internal::CaptureStderr();
        const Copied want = one_by_one(dir, "LEX.BAK", c.rebuilt_k * 1024);
        const std::string reports = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.files["LEX.EKL"] == want.file) << "the files differ";
        const std::string marks(static_cast<std::size_t>(want.marks), '+');
        if (c.damaged) {
            const auto corrected = [](const std::string& text) {
                int n = 0;
                for (std::size_t at = 0; (at = text.find("corrected.", at)) != std::string::npos; ++at) ++n;
                return n;
            };
            EXPECT_EQ(corrected(r.err), corrected(reports));
            EXPECT_GE(corrected(reports), 3) << reports;
        } else {
            EXPECT_EQ(r.err, BANNER + "Please wait..." + marks + done("LEX.EKL", "LEX.BAK"));
        }
        if (std::string(c.name) == "overflowing chains") {
            const std::string& f = r.files["LEX.EKL"];
            bool overflowed = false;
            for (std::size_t b = 1; b * 512 < f.size(); ++b) overflowed |= (word_at(f, b * 512) & 0x8000) != 0;
            EXPECT_TRUE(overflowed) << "no chain overflowed: no test";
        }
    }
}

// The damaged files kept from fuzzing: each one that is an EKL file at all
// is rebuilt as the copy pair by pair rebuilds it, or both end alike.
TEST(Quorel, DamagedFilesAreRebuiltAsThePairByPairCopy) {
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LEXDB_DAMAGED_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        Scratch dir;
        const std::string bytes = testing_support::read_file(entry.path().string());
        if (bytes.size() < 512 || word_at(bytes, 0) != 8 || word_at(bytes, 508) == 0 ||
            word_at(bytes, 508) + word_at(bytes, 504) + 1 > 2048)
            continue;  // not an EKL file at all
        dir.write("LEX.EKL", bytes);
        auto r = run_quorel({"-k", "60", "lex"}, in(dir));
        if (r.status != 0) continue;  // "Lexical file is empty" and the like: nothing to compare
        ::testing::internal::CaptureStderr();
        const Copied want = one_by_one(dir, "LEX.BAK", 60 * 1024);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.files["LEX.EKL"] == want.file) << "the files differ";
        ++compared;
    }
    EXPECT_GE(compared, 10);
}

TEST(Quorel, FullFileOfTheLargestSizeIsCompactedAtItsSize) {
    Scratch dir;
    auto fill = run_executable(QUOREL_FILL, {"BIG.EKL", "1024", "100"}, in(dir));
    ASSERT_NE(fill.err.find("EKL file (BIG.EKL) is FULL!!"), std::string::npos) << fill.err;
    const std::string old = dir.read("BIG.EKL");
    Contents before = contents(dir.file("BIG.EKL"));
    auto r = run_quorel({"big"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("BIG.TMP"), std::string::npos) << r.err;
    EXPECT_EQ(r.files["BIG.EKL"].size(), 1024u * 1024u);
    EXPECT_EQ(r.files["BIG.BAK"], old);
    EXPECT_EQ(contents(dir.file("BIG.EKL")).records, before.records);
    EXPECT_TRUE(r.files["BIG.EKL"] == one_by_one(dir, "BIG.BAK", 1024 * 1024).file) << "the files differ";
}

// A lexicon of long definitions fills a file through its overflow area
// while its home blocks stay half empty: the size computed from them is too
// small, and quorel goes on to larger ones by itself instead of sending the
// user round in circles.
TEST(Quorel, ComputedSizeThatDoesNotFitIsTriedLarger) {
    Scratch dir;
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Tone marks and combining accents, as field data has them.
    const std::array<const char*, 13> syllables = {"k\u00e1", "m\u00e0", "n\u01ce", "t\u00f4", "e\u0301",
                                                   "o\u0300\u0323", "\u014ba", "\u0253i", "\u0294u",
                                                   "\u025b\u0303", "l\u0254", "ts", "\u01f9"};
    const std::array<const char*, 3> endings = {"", "s", "word"};
    std::string sfl = "\\type glossary\r\n\\atmc yes\r\n\r\n\\mppg name gloss from lx to ge \r\n"
                      "\\mppg name pos from lx to ps\r\n\r\n";
    for (int w = 0; w < 250; ++w) {
        std::string base = "w" + std::to_string(w);
        for (int n = 1 + pick(6); n > 0; --n) base += syllables[pick(13)];
        sfl += "\\lx " + base + "\r\n";
        for (int g = 1 + pick(12); g > 0; --g) {
            const int words = std::array{5, 20, 80, 300}[pick(4)] / 4 + 1;
            std::string line = "\\ge";
            for (int i = 0; i < words; ++i) {
                std::string word = std::string(syllables[pick(13)]) + endings[pick(3)];
                if (line.size() + 1 + word.size() > 70) {
                    sfl += line + "\r\n";
                    line = word;
                } else {
                    line += " " + word;
                }
            }
            sfl += line + "\r\n";
        }
        sfl += std::string("\\ps ") + std::array{"N", "V", "ADJ", "ADV"}[pick(4)] + "\r\n\r\n";
    }
    dir.write("big.sfl", sfl);
    dir.write("convert.ctl", "\\convert mapping_name gloss ekl_file big\r\n"
                             "\\convert mapping_name pos ekl_file big\r\n");
    // A file made too small for the import, which fills it through its
    // overflow area.
    dir.write("generate.ctl", "\\generate ekl_file big size 478\r\n");
    auto made = run_executable(std::string(LEX_BIN_DIR) + "/brastol", {}, in(dir));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string dromin = std::string(LEX_BIN_DIR) + "/dromin";
    ASSERT_EQ(run_executable(dromin, {"big"}, in(dir)).status, 301 % 256) << "the file did not fill";
    auto r = run_quorel({"big"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("do not fit in"), std::string::npos) << "fitted at once: no test";
    EXPECT_NE(r.err.find("; trying "), std::string::npos) << r.err;
    // That report has a line of its own, right after the marks' line.
    const std::size_t report = r.err.find("The records of BIG.EKL do not fit in");
    ASSERT_NE(report, std::string::npos);
    EXPECT_EQ(r.err.substr(report - 2, 2), "+\n") << r.err;
    const auto size = static_cast<std::uint32_t>(r.files["BIG.EKL"].size());
    EXPECT_TRUE(r.files["BIG.EKL"] == one_by_one(dir, "BIG.BAK", size).file) << "the files differ";
    auto again = run_executable(dromin, {"big"}, in(dir));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(names_of(again), (std::vector<std::string>{"BIG.BAK", "BIG.EKL", "big.sfl", "convert.ctl", "generate.ctl"}));
}

// A large lexicon, for the reliability tests.
std::string make_large(const Scratch& dir, unsigned size_k, int percent) {
    RunOptions o = in(dir);
    auto r = run_executable(QUOREL_FILL, {"BIG.EKL", std::to_string(size_k), std::to_string(percent)}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read("BIG.EKL");
}

// Killed at any moment, quorel leaves under the name either the complete old
// file or the complete new one, never a partial file and never nothing, and
// no other file but the backup; once the new file is in place the backup is
// complete, and it is never left as a second name of the file (where the
// file system cannot help it, the next run removes that name).
TEST(QuorelReliability, KillAtAnyMomentLeavesTheOldOrTheNewFile) {
    Scratch ref;
    std::string old = make_large(ref, 400, 85);
    RunResult full;
    const long took = testing_support::microseconds_of([&] { full = run_quorel({"big"}, in(ref)); });
    ASSERT_EQ(full.status, 0) << full.err;
    const std::string rebuilt = full.files["BIG.EKL"];
    ASSERT_NE(rebuilt, old);

    // Whether the file system here swaps two names in one step.
    ref.write("A", "a");
    ref.write("B", "b");
    const bool exchanges =
        renameat2(AT_FDCWD, ref.file("A").c_str(), AT_FDCWD, ref.file("B").c_str(), RENAME_EXCHANGE) == 0;
    // Kills the program after us microseconds and checks what it left.
    auto kill_after = [&](long us) {
        Scratch dir;
        dir.write("BIG.EKL", old);
        RunOptions o = in(dir);
        o.kill_after_us = us;
        auto r = run_quorel({"big"}, o);
        if (!r.files.count("BIG.EKL")) {
            ADD_FAILURE() << "nothing under the name";
            return Left::fault;
        }
        const std::string& now = r.files["BIG.EKL"];
        const bool is_new = now != old;
        if (is_new && now != rebuilt) {
            ADD_FAILURE() << "the file under its name is neither the old one nor the new one";
            return Left::fault;
        }
        if (is_new) {
            EXPECT_TRUE(r.files["BIG.BAK"] == old) << "the backup is not the old file";
        }
        // Nothing else, but for the moment between naming the new file (or
        // the backup) and the rename: its hidden spare name is then swept by
        // the next run.
        bool spare = false;
        for (const auto& [name, content] : r.files) {
            const bool hidden = name.rfind(".BIG.EKL~", 0) == 0 || name.rfind(".BIG.BAK~", 0) == 0;
            spare = spare || hidden;
            EXPECT_TRUE(name == "BIG.EKL" || name == "BIG.BAK" || hidden) << name << " left behind";
        }
        // The backup is never a second name of the file where the file
        // system exchanges names; elsewhere the next run removes it.
        struct stat now_st {};
        const bool second_name = stat(dir.file("BIG.EKL").c_str(), &now_st) == 0 && now_st.st_nlink > 1;
        if (exchanges) { EXPECT_FALSE(second_name) << "the backup is a second name of the file"; }
        if (spare || second_name) {
            auto again = run_quorel({"big"}, in(dir));
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(names_of(again), (std::vector<std::string>{"BIG.BAK", "BIG.EKL"}));
            EXPECT_EQ(again.err.find("hard link"), std::string::npos) << again.err;
            EXPECT_EQ(stat(dir.file("BIG.EKL").c_str(), &now_st), 0);
            EXPECT_EQ(now_st.st_nlink, 1u);
        }
        return is_new ? Left::new_state : Left::old_state;
    };
    // From right after the start to past the normal end, then densely around
    // the moment the new file took the name.
    testing_support::kill_sweep(took, 30, 80, kill_after);
}

// The processes that work in a directory (their current directory is it):
// the programs a test runs there, and whatever they started.
std::vector<std::string> working_in(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::canonical(dir, ec);
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;  // ended meanwhile, or not ours to look at
        if (std::filesystem::read_symlink(proc.path() / "cwd", gone) == here && !gone) found.push_back(pid);
    }
    return found;
}

// A quorel killed at any moment leaves no process of its own behind, still
// holding the file: the next quorel, run at once, is not refused.  The
// moments run from the start to past the end of a run that has a size to
// compute (and so sizes to try).
TEST(QuorelReliability, KilledLeavesNothingRunning) {
    Scratch ref;
    const std::string old = make_large(ref, 400, 85);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_quorel({"big"}, in(ref)).status, 0);
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start).count());
    constexpr int MOMENTS = 12;
    for (int i = 0; i < MOMENTS && !HasFatalFailure(); ++i) {
        const long us = 1 + took * i / (MOMENTS - 2);
        SCOPED_TRACE("killed after " + std::to_string(us) + " us");
        Scratch dir;
        dir.write("BIG.EKL", old);
        RunOptions o = in(dir);
        o.kill_after_us = us;
        run_quorel({"big"}, o);
        EXPECT_EQ(working_in(dir.path()), std::vector<std::string>{});
        auto next = run_quorel({"big"}, in(dir));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.err.find("in use"), std::string::npos) << next.err;
    }
}

// A disk that fills while the new file is written: the old file stays, the
// name of its one and only, the old backup stays as it was, nothing of the
// new file is left, and the report names the file that could not be
// replaced.
TEST(QuorelReliability, DiskFullLeavesTheOldFile) {
    Scratch dir;
    std::string old = make_large(dir, 100, 90);
    dir.write("BIG.BAK", "an old backup");
    auto r = run_executable(QUOREL_FSIZE,
                            {std::to_string(old.size() + 10 * 1024), QUOREL, "big"}, in(dir));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Insufficient disk space for BIG.EKL\n"), std::string::npos) << r.err;
    EXPECT_EQ(names_of(r), (std::vector<std::string>{"BIG.BAK", "BIG.EKL"}));
    EXPECT_TRUE(r.files["BIG.EKL"] == old);
    EXPECT_EQ(r.files["BIG.BAK"], "an old backup");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("BIG.EKL").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

}  // namespace
