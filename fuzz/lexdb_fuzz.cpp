// Fuzz target of the EKL engine: the input is taken as an EKL file, opened,
// every mapping and record listed, pairs added, changed and deleted, the
// statistics gathered, the file closed and opened again.  Whatever the bytes,
// the engine may end only through its own reports; here the exit clean-up
// turns such an end into an exception, so that the next input starts afresh.
//
// tests/lexdb/regress_test.cpp runs the same scenario over the damaged files
// kept in tests/lexdb/damaged/.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"

namespace {

struct Ended {
    int code;
};
int last_code = 0;
void (*report_hook)(int, int, const char*) = nullptr;

struct ListDeleter {
    void operator()(BL* l) const { BLdel(l); }
};
using List = std::unique_ptr<BL, ListDeleter>;

std::string work_file() {
    static std::string name;
    if (name.empty()) {
        char dir[] = "/tmp/lexdb_fuzz.XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        name = std::string(dir) + "/FUZZ.EKL";
    }
    return name;
}

std::vector<std::string> strings_of(BL* list) {
    std::vector<std::string> out;
    BLrewind(list);
    while (const char* s = BLstr(list)) out.push_back(s);
    return out;
}

// Lists every record of every mapping; returns some base forms met.
std::vector<std::string> list_everything(int m) {
    List names(BLnew(BG_MAPNAMES_LIST));
    BG_mapnames(names.get(), m);
    std::vector<std::string> met;
    List page(BLnew(4000));
    List anns(BLnew(700));
    const int count = BGmapcount(m);
    int budget = 3000;  // records looked at, so that no input takes long
    for (int mapping = 1; mapping <= count && mapping <= BG_MAX_MAPPINGS && budget > 0; ++mapping) {
        BGbases(nullptr, m, mapping, 1);
        while (budget > 0 && BGbases(page.get(), m, mapping, mapping % 2)) {
            for (const std::string& base : strings_of(page.get())) {
                if (--budget < 0) break;
                BLrenew(anns.get());
                int automatic = 0;
                BGglosses(anns.get(), m, mapping, base, 1, automatic);
                BGexists(m, mapping, base);
                if (met.size() < 16) met.push_back(base);
            }
            BLrenew(page.get());
        }
    }
    BGfirst_annotation(m, count > 0 ? 1 : 0, "!sEtS!");
    return met;
}

void scenario(const std::string& name, const std::uint8_t* data, std::size_t size) {
    int m = BGopen(name, "r+");
    std::vector<std::string> met = list_everything(m);
    BGcapacity(m);
    BGstats(m);

    int mapping = BGmapcount(m) >= 1 && BGmapcount(m) <= BG_MAX_MAPPINGS ? 1 : 0;
    if (mapping == 0 && BGmapnum(m, "fuzz") == 0) mapping = BGcreat_m(m, "fuzz");
    if (mapping == 0) mapping = BGmapnum(m, "fuzz");
    // Pairs from the input's own bytes, among the base forms it holds.
    for (std::size_t i = 0; i < 24; ++i) {
        std::uint8_t x = size ? data[(i * 131) % size] : 0;
        std::string base = met.empty() || (x & 1) ? "b" + std::to_string(x % 13) : met[x % met.size()];
        std::string ann = "g" + std::to_string(x % 7);
        BGadd_pair(m, mapping, base, ann, x & 2 ? 1 : 0, x & 4 ? 1 : 0);
        switch (x % 5) {
            case 0: BGdel_pair(m, mapping, base, ann); break;
            case 1: BGchg_gloss(m, mapping, base, ann, ann + "'"); break;
            case 2: BGauto(m, mapping, base, 1); break;
            case 3: BGage(m, mapping, base, ann, 0); break;
            default: if (i % 7 == 0) BGdel_base(m, mapping, base); break;
        }
    }
    for (const std::string& base : met) BGdel_base(m, mapping, base);
    BGclose(m);

    m = BGopen(name, "r+");
    list_everything(m);
    BGclose(m);
}

}  // namespace

// Every report the scenario gives is also handed to the hook (for the
// regression test, which checks them).
void lexdb_fuzz_on_report(void (*hook)(int severity, int code, const char* message)) {
    report_hook = hook;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = work_file();
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Reports are silent; LEXDB_FUZZ_VERBOSE=1 shows them with their codes
    // (for choosing which inputs to keep in the regression set).
    static const bool verbose = std::getenv("LEXDB_FUZZ_VERBOSE") != nullptr;
    static const bool quiet_stdout = verbose || std::freopen("/dev/null", "w", stdout);
    (void)quiet_stdout;  // BGstats writes its report there
    ERform quiet;
    quiet.show = [](int severity, int code, const char* message) {
        last_code = code;
        if (report_hook) report_hook(severity, code, message);
        if (verbose) std::fprintf(stderr, "[%d %d] %s\n", severity, code, message);
    };
    ERset_form(quiet);
    ERset_cleanup([] { throw Ended{last_code}; });
    BIinit();
    BGinit();
    try {
        scenario(name, data, size);
    } catch (const Ended&) {
        // An end through the engine's own report: what the input may cause.
    }
    BIcloseall();
    BIinit();
    BGinit();
    ERset_cleanup(nullptr);
    return 0;
}
