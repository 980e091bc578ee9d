// Fuzz target of the importer's SFL reader: the input is read as an SFL
// file through both passes, as dromin reads it (names, numbers, set members,
// then every entry with its annotation fields).  Bad input ends the reader
// through its reports; here the exit clean-up turns such an end into an
// exception, so that the next input starts afresh.  What the reader hands
// out must hold: base forms of at most 127 characters, and no value with a
// NUL or too long for an EKL file.
//
// tests/e2e/sfl_reader_regress_test.cpp runs the seeds and a set of damaged
// files through the same scenario.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/report.hpp"
#include "common/string_list.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/dromin/sfl_reader.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

struct Ended {};

// Lists freed also when a report ends the scenario with an exception.
struct ListDeleter {
    void operator()(BL* l) const { BLdel(l); }
};
using List = std::unique_ptr<BL, ListDeleter>;

std::string work_file() {
    static std::string name;
    if (name.empty()) {
        char dir[] = "/tmp/sfl_reader_fuzz.XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        name = std::string(dir) + "/FUZZ.SFL";
    }
    return name;
}

void check_values(BL* list) {
    BLrewind(list);
    for (const char* v = BLstr(list); v; v = BLstr(list))
        if (std::strlen(v) > BG_STRING_MAX) __builtin_trap();
}

void scenario(const std::string& name) {
    RSread(name);
    int number = 0;
    if (List maps{RS_mapnames()}) {
        BLrewind(maps.get());
        for (const char* m = BLstr(maps.get()); m; m = BLstr(maps.get())) {
            RS_set(m);
            RSnumber(m, number++);
        }
    }
    if (List sets{RS_setnames()}) {
        BLrewind(sets.get());
        for (const char* s = BLstr(sets.get()); s; s = BLstr(sets.get()))
            if (BL* members = RS_members(s)) check_values(members);
    }
    RS_freesets();
    char base[RS_BASE_SIZE];
    List values{BLnew_growing(4000)};
    while (RSbase(base)) {
        if (std::strlen(base) > 127) __builtin_trap();
        int automatic = 0, mapping = -1;
        BLrenew(values.get());
        while (RSannot(values.get(), automatic, mapping)) {
            if (mapping < 0 || mapping >= number) __builtin_trap();
            check_values(values.get());
            BLrenew(values.get());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = work_file();
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // "check fails on setno=..." goes to the standard output.
    static const bool verbose = std::getenv("SFL_FUZZ_VERBOSE") != nullptr;
    static const bool quiet_stdout = verbose || std::freopen("/dev/null", "w", stdout);
    (void)quiet_stdout;
    ERform quiet;
    quiet.show = [](int severity, int code, const char* message) {
        if (verbose) std::fprintf(stderr, "[%d %d] %s\n", severity, code, message);
    };
    quiet.ask_exit = [] { return 0; };  // a question: read on
    ERset_form(quiet);
    ERset_cleanup([] { throw Ended{}; });
    TXinit();
    SFinit();
    try {
        scenario(name);
    } catch (const Ended&) {
        // An end through the reader's own report: what the input may cause.
    }
    try {
        RSclose();
    } catch (const Ended&) {
    }
    TX_closeall();
    TXinit();
    SFinit();
    ERset_cleanup(nullptr);
    return 0;
}
