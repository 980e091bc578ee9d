// brastol: prepares EKL files from a control file (generate.ctl by default).
// Every "\generate" value names a file, created at the given size when it
// does not exist yet, and optionally a mapping to create in it with the range
// set that constrains it.  Every file gets the mapping "Sets".  Errors in the
// values are counted by the control-file loader and end the run only after
// every usable value has been generated.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/text_list.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/brastol/generate_field.hpp"
#include "sfmt/control_file.hpp"

namespace {

constexpr const char* USAGE = "Usage: brastol  [ -f control-file ]";
constexpr unsigned SET_NAME_LIST = 256;

// How far the run got, so that the exit clean-up undoes exactly that, once.
enum Stage { STARTED = 1, LOADED = 2, FILE_OPEN = 3 };

struct State {
    int stage = 0;
    int handle = -1;  // the EKL file being generated, at FILE_OPEN
};
State st;

void cleanup() {
    if (st.stage >= FILE_OPEN) {
        st.stage = LOADED;
        BGclose(st.handle);
    }
    if (st.stage >= LOADED) {
        st.stage = STARTED;
        CFunload();  // ends the program when the control file had errors
    }
}

[[noreturn]] void usage() { ERfatal(ER_FATAL, 1, USAGE); }

std::string parse(int argc, char** argv) {
    std::string control = "generate.ctl";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() == 2 && arg[0] == '-' && std::tolower(static_cast<unsigned char>(arg[1])) == 'f' &&
            i + 1 < argc) {
            control = argv[++i];
        } else {
            usage();
        }
    }
    return control;
}

void generate(const std::string& file, std::uint32_t size, const std::string& mapping,
              const std::string& set) {
    // A new file takes its name only once it has everything of the line
    // (BGcomplete below); one that another program made meanwhile is
    // prepared like any other.
    const bool created = !FHaccess(file, "e") && BGclaim(file);
    if (created) {
        FHcheck(file, "w+", size);
        ERreport(ER_NOTICE, 1, ERformat("Creating %s", file.c_str()));
        BGcreate(file, size);
    } else {
        // A file that is there but may not be written is refused at once:
        // asking for another disk would not make it writable.
        if (FHaccess(file, "e") && !FHaccess(file, "r+"))
            ERfatal(ER_FATAL_FILE, 3606, ERformat("File is read-only: %s", file.c_str()));
        FHcheck(file, "r+", 0);
    }
    st.handle = BGopen(file, "r+");
    st.stage = FILE_OPEN;

    if (BGmapnum(st.handle, BG_SETS_MAPPING) == 0) BGcreat_m(st.handle, BG_SETS_MAPPING);

    if (!mapping.empty()) {
        int number = BGmapnum(st.handle, mapping);
        if (number == 0) {
            number = BGcreat_m(st.handle, mapping);
            if (!set.empty()) BGadd_pair(st.handle, number, BG_SETS_BASE, set, 0, 1);
        } else {
            ERreport(ER_WARNING, 1,
                     ERformat("Mapping (%s) already exists in %s", mapping.c_str(), file.c_str()));
            if (!set.empty() && BGexists(st.handle, number, BG_SETS_BASE)) {
                std::string existing =
                    BGfirst_annotation(st.handle, number, BG_SETS_BASE, SET_NAME_LIST);
                if (existing != set)
                    ERreport(ER_WARNING, 1,
                             ERformat("Cannot redefine the set (%s) for the %s mapping in %s file.",
                                      existing.c_str(), mapping.c_str(), file.c_str()));
            }
        }
    }

    BGcomplete(st.handle);
    st.stage = LOADED;
    BGclose(st.handle);
}

}  // namespace

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"brastol", "1.1", USAGE,
                  "Creates EKL files, mappings and range sets as a control file directs.",
                  {{"-f control-file", "the control file (default generate.ctl)"}}});
    ERset_cleanup(cleanup);
    std::string control = parse(argc, argv);

    std::fputs("\nbrastol version 1.1\nMarch 1988\n", stderr);
    std::fflush(stderr);
    BIinit();
    BGinit();
    st.stage = STARTED;

    if (!FHaccess(control, "r")) PRfilename(control, "control file", ".ctl", "r");
    CFload(control, "control file");
    st.stage = LOADED;

    const TextNode* values = CF_list_extr("generate", CF_REPEAT | CF_LIST | CF_WORD, 1);
    for (const TextNode* v = values; v; v = v->next) {
        GenerateRequest request;
        if (!GENparse(v->value.c_str(), request)) continue;
        std::string file = request.file;
        FHdefext(file, ".ekl");
        generate(file, static_cast<std::uint32_t>(request.size_k) * 1024u, request.mapping,
                 request.set);
    }

    cleanup();
    std::fputs("\nDone.\n", stderr);
    ERexit(0);
}
