/*
 * Creates and fills EKL files through the engine, reads them back into plain maps, and runs dromin
 * on a control file written for the purpose. Each function that uses the engine enters the scratch
 * directory, calls BIinit and BGinit before opening the file, and closes it before returning, so
 * tests can run programs on that file between calls. A file read back whole can be rendered as
 * text, which lets two files be compared.
 */
#include "tests/e2e/pontak_fixture.hpp"

#include <sstream>

#include "lexdb/lexdb.hpp"

using testing_support::InDirectory;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace pontak_fixture {

namespace {

// Works on a file the caller has already opened and leaves it open. The mappings named in the
// records should exist by then, since they are looked up here and not created.
void add_open(int m, const std::vector<Rec>& records) {
    for (const Rec& r : records) {
        int mapping = BGmapnum(m, r.mapping);
        // One call per annotation, in list order; the record's aged value goes to every pair, and
        // an empty list stores none.
        for (const std::string& a : r.annotations)
            BGadd_pair(m, mapping, r.base, a, 0, r.aged);
        if (r.automatic) BGauto(m, mapping, r.base, 1);
    }
}

}  // namespace

void build(const Scratch& dir, const std::string& name, unsigned size_k,
           const std::vector<std::string>& mappings, const std::vector<Rec>& records) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    BGcreate(name, size_k * 1024u);
    int m = BGopen(name, "r+");
    // Created ahead of the caller's mappings, so callers can store "Sets" records without listing
    // that mapping.
    BGcreat_m(m, BG_SETS_MAPPING);
    for (const std::string& mapping : mappings) BGcreat_m(m, mapping);
    add_open(m, records);
    BGclose(m);
}

void add(const Scratch& dir, const std::string& name, const std::vector<Rec>& records) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int m = BGopen(name, "r+");
    add_open(m, records);
    BGclose(m);
}

Contents contents(const Scratch& dir, const std::string& name) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int m = BGopen(name, "r+");
    Contents out;
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, m);
    BL* bases = BLnew(5000);
    BL* glosses = BLnew_growing(4000);  // records of any size
    BLrewind(names);
    for (const char* n = BLstr(names); n; n = BLstr(names)) {
        std::string mapping = n;
        int number = BGmapnum(m, mapping);
        // Makes the entry even when no base form follows, so an empty mapping still counts in a
        // comparison.
        auto& records = out[mapping];
        BGbases(nullptr, m, number, 1);
        for (;;) {
            BLrenew(bases);
            if (!BGbases(bases, m, number, 1)) break;
            BLrewind(bases);
            // Copied out first, so the walk over this list is finished before the records are
            // fetched.
            std::vector<std::string> page;
            for (const char* b = BLstr(bases); b; b = BLstr(bases)) page.emplace_back(b);
            for (const std::string& b : page) {
                // Only these two are skipped; a "!sEtS!" record is kept and compared.
                if (b == BG_FROM_BASE || b == BG_TO_BASE) continue;
                BLrenew(glosses);
                Record r;
                BGglosses(glosses, m, number, b, 1, r.automatic);
                BLrewind(glosses);
                for (const char* a = BLstr(glosses); a; a = BLstr(glosses))
                    r.annotations.emplace_back(a);
                records[b] = r;
            }
        }
    }
    BLdel(names);
    BLdel(bases);
    BLdel(glosses);
    BGclose(m);
    return out;
}

std::vector<std::string> unaged(const Scratch& dir, const std::string& name,
                                const std::string& mapping, const std::string& base) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int m = BGopen(name, "r+");
    BL* list = BLnew(4000);
    std::vector<std::string> out;
    // The final 0 leaves aged annotations out, where contents passes 1.
    if (BGglosses(list, m, BGmapnum(m, mapping), base, 0)) {
        BLrewind(list);
        for (const char* a = BLstr(list); a; a = BLstr(list)) out.emplace_back(a);
    }
    BLdel(list);
    BGclose(m);
    return out;
}

std::string describe(const Contents& c) {
    std::ostringstream out;
    for (const auto& [mapping, records] : c) {
        out << "[" << mapping << "]\n";
        for (const auto& [base, r] : records) {
            // An automatic record prints as "  'solo' auto: 'single'".
            out << "  '" << base << "'" << (r.automatic ? " auto" : "") << ":";
            for (const std::string& a : r.annotations) out << " '" << a << "'";
            out << "\n";
        }
    }
    return out.str();
}

RunOptions in(const Scratch& dir, const std::string& input) { return testing_support::in_directory(dir.path(), input); }

std::string convert_ctl(const std::vector<std::pair<std::string, std::string>>& lines,
                        const std::string& more) {
    std::string out;
    for (const auto& [mapping, file] : lines)
        out += "\\convert mapping_name " + mapping + " ekl_file " + file + "\r\n";
    // Appended as it stands, so the caller supplies its line ends.
    return out + more;
}

RunResult import(const Scratch& dir, const std::string& sfl, const std::string& ekl,
                 const std::vector<std::string>& mappings) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& m : mappings) lines.emplace_back(m, ekl);
    // Added for every import, so callers leave "Sets" out of their list.
    lines.emplace_back("Sets", ekl);
    // A name of its own keeps a test's convert.ctl intact.
    dir.write("import.ctl", convert_ctl(lines));
    return testing_support::run_program("dromin", {"-f", "import.ctl", sfl}, in(dir));
}

}  // namespace pontak_fixture
