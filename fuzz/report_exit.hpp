// Fuzz scenarios whose input ends the process through a report: the exit
// clean-up that a fatal report runs throws instead, back to the fuzz
// target, so that one process (and libFuzzer's coverage) serves every input.
// Whatever a scenario leaves open is closed again before the next input.
// A crash, a sanitizer finding or any other exception still ends the run.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/report.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

// A report that ends a scenario leaves behind what the ended program would
// never have freed; leaks are not what these targets look for.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace fuzz_support {

struct Ended {};

inline void end_scenario() { throw Ended{}; }

inline void quiet(int, int, const char*) {}

inline int exit_now() { return 1; }

// A directory of the process's own for the files of the inputs, ending in
// a separator; standard input is made empty, so that questions end.
inline const std::string& work_directory(const char* name) {
    static std::string dir;
    if (dir.empty()) {
        dir = std::string("/tmp/") + name + "_" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(dir);
        if (!std::freopen("/dev/null", "r", stdin)) std::perror("/dev/null");
    }
    return dir;
}

inline void write_bytes(const std::string& path, const void* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Runs the scenario with reports above fatal_above ending it.
template <typename Scenario>
void run(int fatal_above, Scenario scenario) {
    ERform form;
    form.fatal_above = fatal_above;
    form.show = quiet;
    form.ask_exit = exit_now;
    ERset_form(form);
    ERset_cleanup(end_scenario);
    TXinit();
    SFinit();
    try {
        scenario();
    } catch (const Ended&) {
    }
    // A control file left loaded by a report in the middle of loading.
    try {
        CFunload();
    } catch (const Ended&) {
    }
    TX_closeall();
    TXinit();
    SFinit();
}

}  // namespace fuzz_support
