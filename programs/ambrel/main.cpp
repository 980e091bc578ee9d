// ambrel: lists what an EKL file holds -- its mappings with the range set
// that constrains each, the range sets, and how full the file is.  The
// listing goes to standard output; the banner and every report to standard
// error.  The file is only read (the engine may write back a block it
// repaired on the way).
#include <cctype>
#include <cstdio>
#include <string>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/string_list.hpp"
#include "lexdb/lexdb.hpp"

namespace {

constexpr const char* USAGE = "Usage: ambrel  [ -l ]  [ -m ]  [ ekl-name ]\n";
constexpr int USAGE_CODE = 2402;

constexpr unsigned SET_NAME_LIST = 100;  // holds the one set name of a mapping
constexpr unsigned SET_LIST = 3000;      // every range-set name of the file

struct Options {
    bool long_report = false;  // -l: the statistics report instead of one line
    bool names_only = false;   // -m: mapping names and nothing else
    std::string file;          // empty when none was given
};

struct State {
    bool open = false;  // the EKL file is open and must be closed at the end
    int handle = -1;
};
State st;

void cleanup() {
    if (st.open) {
        st.open = false;
        BGclose(st.handle);
    }
}

void usage() { ERreport(ER_FATAL, USAGE_CODE, USAGE); }

Options parse(int argc, char** argv) {
    Options o;
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Nothing may follow the file name, not even an option.
        if (have_file) usage();
        if (!arg.empty() && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                switch (std::tolower(static_cast<unsigned char>(arg[k]))) {
                    case 'l': o.long_report = true; break;
                    case 'm': o.names_only = true; break;
                    default: usage();
                }
            }
        } else {
            o.file = arg;
            have_file = true;
        }
    }
    return o;
}

// The range set that constrains a mapping: the first annotation of its
// "!sEtS!" record, aged pairs included; "" when it has none.
std::string range_set(int mapping) {
    if (mapping == 0) return "";
    return BGfirst_annotation(st.handle, mapping, BG_SETS_BASE, SET_NAME_LIST);
}

void print_mappings(BL* names, const Options& o, const std::string& file) {
    if (!o.names_only) std::printf("Mappings in %s\n", file.c_str());
    int shown = 0;
    BLrewind(names);
    for (const char* name = BLstr(names); name; name = BLstr(names)) {
        if (std::string(name) == BG_SETS_MAPPING) continue;
        if (o.names_only) {
            std::printf("%s\n", name);
            continue;
        }
        ++shown;
        std::string set = range_set(BGmapnum(st.handle, name));
        if (set.empty())
            std::printf("  %d %s\n", shown, name);
        else
            std::printf("  %d %s  (range set %s)\n", shown, name, set.c_str());
    }
}

// The range sets defined in "Sets" (as many as the first page of base forms
// brings), then every set a mapping names, each once.
void print_sets(BL* names, const std::string& file) {
    BL* sets = BLnew(SET_LIST);
    int sets_mapping = BGmapnum(st.handle, BG_SETS_MAPPING);
    if (sets_mapping != 0) BGbases(sets, st.handle, sets_mapping, 1);
    BLrewind(names);
    for (const char* name = BLstr(names); name; name = BLstr(names)) {
        std::string set = range_set(BGmapnum(st.handle, name));
        if (!set.empty() && !BLfind(set.c_str(), sets)) BLadd(set.c_str(), sets);
    }
    std::printf("\n%sange sets in %s\n", BLlistlen(sets) > 0 ? "R" : "No r", file.c_str());
    BLprint(sets);
    std::printf("\n");
    BLdel(sets);
}

}  // namespace

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"ambrel", "1.1", USAGE,
                  "Lists the mappings and range sets of an EKL file and how full it is.",
                  {{"-l", "the full statistics report instead of the fullness line"},
                   {"-m", "the mapping names only, one per line"},
                   {"ekl-name", "the EKL file (default extension .ekl)"}}});
    ERset_cleanup(cleanup);
    Options o = parse(argc, argv);

    std::fputs("\nambrel version 1.1\nMarch 1988\n\n", stderr);
    std::fflush(stderr);
    BIinit();
    BGinit();

    std::string file = o.file;
    if (file.empty())
        file = "xxxxx.ekl";
    else
        FHdefext(file, ".ekl");
    if (!FHaccess(file, "r")) PRfilename(file, "EKL file", ".ekl", "r");

    st.handle = BGopen(file, "r");
    st.open = true;

    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, st.handle);
    print_mappings(names, o, file);
    if (!o.names_only) {
        print_sets(names, file);
        if (o.long_report)
            BGstats(st.handle);
        else
            std::printf("File is %d%% full.\n", BGcapacity(st.handle));
    }
    BLdel(names);

    cleanup();
    ERexit(0);
}
