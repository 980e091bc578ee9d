// Loads arbitrary bytes as a control file and asks for parameters of every
// type; reports are silenced and never end the run.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

#include "common/report.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

void quiet(int, int, const char*) {}
int go_on() { return 0; }

// CFkeyword's result is dropped; the call is there only to be exercised. The loop ends when
// CF_ptr_hd yields no word, so CFtail has to move past the word just read.
void read_words(const char* p) {
    while (std::optional<std::string> w = CF_ptr_hd(p, CF_WORD)) {
        CFkeyword(*w);
        p = CFtail(p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ERform form;
    form.fatal_above = 1000;
    form.show = quiet;
    form.ask_exit = go_on;
    ERset_form(form);
    TXinit();
    SFinit();
    // The process id keeps fuzzers running side by side from overwriting each other's input.
    // Within one process the path stays the same, and "wb" replaces the previous input.
    const std::string path = "/tmp/sfmt_control_fuzz_" + std::to_string(getpid()) + ".ctl";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CFload(path, "control file");
    static const char* names[] = {"a", "b", "c", "convert", "unit_break_characters", "x1"};
    for (const char* name : names) {
        // Each name is asked for under every type used below, whatever the input made of it, so
        // absent and mismatched parameters are exercised as well.
        CF_int_extr(name, CF_INT, 1, 0);
        CF_int_extr(name, CF_CHAR, 0, 0);
        CF_int_extr(name, CF_BOOL, 0, 0);
        CF_text_extr(name, CF_TEXT, 0);
        CF_text_extr(name, CF_WORD, 1);
        for (int type : {0x22, 0x24, 0x30})
            if (const std::string* raw = CF_raw_extr(name, type, 0)) read_words(raw->c_str());
        CF_lines_extr(name, 0x41, 0);
        for (int type : {0x62, 0x64, 0x70})
            for (const TextNode* n = CF_list_extr(name, type, 0); n; n = n->next)
                read_words(n->value.c_str());
    }
    CFunload();
    std::remove(path.c_str());
    return 0;
}
