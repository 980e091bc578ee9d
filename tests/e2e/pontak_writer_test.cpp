// The SFL writer on its own: the field codes it makes for a glossary, the
// escapes of base forms, and the internal errors that guard its calling order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_list.hpp"
#include "programs/pontak/sfl_writer.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::Scratch;

namespace {

// Opens OUT.SFL in a scratch directory of its own. Type 0 writes a glossary and 1 a dump; the
// separator shows in the file only with atomic 0.
struct Writer {
    Scratch dir;
    // Must stay below dir: members are built in declaration order, and this one needs the path of
    // dir.
    InDirectory in{dir.path()};
    Writer(int type, int atomic = 1, char separator = ' ') {
        TXinit();
        SFinit();
        WSopen("OUT.SFL", type, atomic, separator);
    }
    // The file is read only after WSclose has finished it, so no test may write through the writer
    // after this call.
    std::string close() {
        WSclose(0);
        return dir.read("OUT.SFL");
    }
};

// The caller owns the list and frees it with BLdel.
BL* list_of(const std::vector<std::string>& values) {
    BL* list = BLnew(1000);
    for (const std::string& v : values) BLadd(v.c_str(), list);
    return list;
}

// The three vectors run in parallel, one element per mapping. All of from is equal within a case,
// because the mappings of a glossary share one from-code.
struct CodeCase {
    std::vector<std::pair<std::string, std::string>> given;  // from, to
    std::vector<std::string> from;
    std::vector<std::string> to;
};

TEST(PontakWriter, GlossaryCodesAreMadeUsableAndUnique) {
    // In the fourth case the empty from-code becomes "base" and the empty to-code "to". The second
    // to-code, "base", would clash with the shared from-code, so it falls back to "to" as well,
    // which is taken, and ends as "to2". In the last case codes are cut to eight characters, and
    // the number then replaces the final letter instead of lengthening the code.
    const std::vector<CodeCase> cases = {
        {{{"lx", "ge"}, {"lx", "ge"}, {"lx", "ge"}}, {"lx", "lx", "lx"}, {"ge", "ge2", "ge3"}},
        {{{"lx", "g9"}, {"lx", "g9"}}, {"lx", "lx"}, {"g9", "g:"}},
        {{{"type", "ge"}, {"other", "ps"}}, {"base", "base"}, {"ge", "ps"}},
        {{{"", ""}, {"base", "base"}}, {"base", "base"}, {"to", "to2"}},
        {{{"lx", "sepr"}, {"lx", "auto"}}, {"lx", "lx"}, {"sepr2", "auto2"}},
        // A code made from another mapping's to-code may not become the
        // shared from-code.
        {{{"ge2", "ge"}, {"x", "ge"}}, {"ge2", "ge2"}, {"ge", "ge3"}},
        {{{"lx", "abcdefghij"}, {"lx", "abcdefgh"}}, {"lx", "lx"}, {"abcdefgh", "abcdefg2"}},
    };
    for (const CodeCase& c : cases) {
        Writer w(0);
        for (std::size_t i = 0; i < c.given.size(); ++i)
            WSdeclare("m" + std::to_string(i), static_cast<int>(i), c.given[i].first.c_str(),
                      c.given[i].second.c_str(), nullptr);
        WScheck();
        for (std::size_t i = 0; i < c.given.size(); ++i) {
            EXPECT_EQ(WSfrom_code(static_cast<int>(i)), c.from[i]) << c.given[i].first;
            EXPECT_EQ(WSto_code(static_cast<int>(i)), c.to[i]) << c.given[i].second;
        }
        // The text is of no interest here; closing ends this file before the next case opens
        // another.
        w.close();
    }
}

TEST(PontakWriter, EightCharacterCodesNeverCycle) {
    // x2 .. x9, x: and then x2 again would go round for ever.
    Writer w(0);
    std::vector<std::string> seen;
    // 22 mappings are more than the endings 2 to 9 and ':' can tell apart, so the later ones need
    // a code of another shape.
    for (int i = 0; i < 22; ++i) {
        WSdeclare("m" + std::to_string(i), i, "lx", "abcdefgh", nullptr);
        seen.push_back(WSto_code(i));
    }
    WScheck();  // would stop on two equal to-codes
    // Index 0 keeps "abcdefgh", index 1 gets the ending 2, index 8 the ending 9, and index 9 the
    // character after '9', which is ':'.
    EXPECT_EQ(seen[9], "abcdefg:");
    w.close();
}

TEST(PontakWriter, EscapesBaseFormsAndWritesARepeatedOneOnce) {
    Writer w(0);
    WSdeclare("gloss", 0, "w", "ge", nullptr);
    WSdeclare("pos", 1, "w", "ps", nullptr);
    WScheck();
    BL* a = list_of({"x"});
    WSput_entry(0, "\\back", a, 0);
    // The same base form straight after mapping 0 adds to the open record, so \w is not repeated.
    // The final 1 marks the entry automatic and yields the \auto line.
    WSput_entry(1, "\\back", a, 1);
    WSput_entry(0, " lead", a, 0);
    WSput_entry(0, "\tt", a, 0);
    WSput_entry(0, "plain", a, 0);
    // Empties the list, so that the next entry has no annotation and must leave no trace in the
    // file.
    BLrenew(a);
    WSput_entry(1, "empty", a, 0);  // nothing at all
    EXPECT_EQ(w.close(), "\\type glossary\r\n\\atmc yes\r\n"
                         "\r\n\\mppg name gloss from w to ge \r\n"
                         "\r\n\\mppg name pos from w to ps \r\n"
                         "\r\n\\w \\\\back\r\n\\ge x\r\n\\ps x\r\n\\auto \r\n"
                         "\r\n\\w \\ lead\r\n\\ge x\r\n"
                         "\r\n\\w \\\tt\r\n\\ge x\r\n"
                         "\r\n\\w plain\r\n\\ge x\r\n");
    BLdel(a);
}

// Unlike a glossary, a dump lets mappings share the to-code "ge", since each section has its own
// declaration. Mapping c gets no entry, so its declaration is still due when the set arrives and
// must come out before it.
TEST(PontakWriter, DumpWritesABaseFormInEverySectionAndLateDeclarations) {
    Writer w(1, 0, '\\');
    WSdeclare("a", 0, "w", "ge", nullptr);
    WSdeclare("b", 1, "w", "ge", nullptr);
    WSdeclare("c", 2, "w", "ge", "S");
    WScheck();
    BL* a = list_of({"x", "y"});
    WSput_entry(0, "same", a, 0);
    WSput_entry(1, "same", a, 0);
    WSput_set("S", a);
    EXPECT_EQ(w.close(), "\\type dump\r\n\\atmc no\r\n\\sepr \\\\\r\n"
                         "\r\n\\mppg name a from w to ge \r\n"
                         "\r\n\\w same\r\n\\ge x\\y\r\n"
                         "\r\n\\mppg name b from w to ge \r\n"
                         "\r\n\\w same\r\n\\ge x\\y\r\n"
                         "\r\n\\mppg name c from w to ge set S\r\n"
                         "\r\n\\# Set definitions begin here\r\n"
                         "\r\n\\set S\r\n\\mmbr x\\y\r\n");
    BLdel(a);
}

// Each misuse ends the program with its internal error.
struct Misuse {
    const char* name;
    void (*run)();
    // The full error number; the exit status carries only its low eight bits, so 2908 is seen as
    // 92.
    int code;
};

// Leaves the writer open with indexes 0 and 1 used and WScheck not yet called, so each case can go
// wrong at the stage it wants. Mapping b names the set S.
void declare_two(int type) {
    TXinit();
    SFinit();
    WSopen("OUT.SFL", type, 1, ' ');
    WSdeclare("a", 0, "w", "ge", nullptr);
    WSdeclare("b", 1, "w", "ps", "S");
}

const Misuse misuses[] = {
    {"WSopen 1", [] { TXinit(); SFinit(); WSopen("OUT.SFL", 2, 1, ' '); }, 2908},
    {"WSopen 2", [] { TXinit(); SFinit(); WSopen("OUT.SFL", 0, 0, 0); }, 2901},
    {"WSdeclare", [] { declare_two(0); WSdeclare("c", 3, "w", "x", nullptr); }, 2902},
    {"WSdeclare", [] { declare_two(0); WSdeclare("a", 2, "w", "x", ""); }, 2902},
    {"WSdeclare", [] { declare_two(0); WScheck(); WSdeclare("c", 2, "w", "x", nullptr); }, 2902},
    {"WScheck 2", [] { declare_two(1); WSdeclare("a", 2, "w", "x", nullptr); WScheck(); }, 2901},
    {"WScheck 7", [] { declare_two(1); WSdeclare("c", 2, "w", "mmbr", nullptr); WScheck(); }, 2910},
    {"WSput_entry 1", [] { declare_two(0); WSput_entry(0, "x", BLnew(10), 0); }, 2903},
    {"WSput_entry 2",
     [] {
         declare_two(1);
         WScheck();
         // One value, so that the first call really writes a record for the second to repeat.
         BL* a = BLnew(10);
         BLadd("v", a);
         WSput_entry(0, "x", a, 0);
         WSput_entry(0, "x", a, 0);
     },
     2904},
    {"WSchg_mappings",
     [] {
         declare_two(1);
         WScheck();
         BL* a = BLnew(10);
         BLadd("v", a);
         WSput_entry(0, "x", a, 0);
         WSput_entry(1, "x", a, 0);
         // Mapping 0 was left when mapping 1 began, and a dump cannot go back to an earlier
         // section.
         WSput_entry(0, "y", a, 0);
     },
     2905},
    {"WSput_set", [] { declare_two(0); WScheck(); WSput_set("S", BLnew(10)); }, 2906},
    {"WSput_set",
     [] {
         declare_two(1);
         WScheck();
         WSput_set("S", BLnew(10));
         WSput_set("S", BLnew(10));
     },
     2906},
    {"WSclose", [] { declare_two(1); WScheck(); WSclose(0); }, 2907},
};

// EXPECT_EXIT runs each misuse in a child process, so the exit does not end the test and no writer
// state passes from one row to the next.
TEST(PontakWriterDeathTest, MisusesAreInternalErrors) {
    for (const Misuse& m : misuses) {
        Scratch dir;
        InDirectory in(dir.path());
        EXPECT_EXIT(m.run(), ::testing::ExitedWithCode(m.code & 0xFF),
                    std::string("Internal error: ") + m.name + "\n")
            << m.name;
    }
}

}  // namespace
