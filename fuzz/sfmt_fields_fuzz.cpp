// Feeds arbitrary bytes to the field reader and writes what it read back
// through the writers; reports are silenced and never end the run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "common/report.hpp"
#include "common/string_list.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

void quiet(int, int, const char*) {}
int go_on() { return 0; }

std::string scratch(const char* what) {
    return "/tmp/sfmt_fields_fuzz_" + std::to_string(getpid()) + what;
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
    const std::string in = scratch(".sf"), out = scratch(".out");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // The low bit of the first byte picks the mode, yet the byte stays part of the file: a leading
    // backslash (0x5C) gives 0, a leading 'a' (0x61) gives 1. Empty input gives 0.
    const int all_repeat = size > 0 && (data[0] & 1);
    int reader = SFopen(in, "fuzz input", "r", all_repeat);
    int writer = SFopen(out, "fuzz output", "w", 0);
    if (reader < 0 || writer < 0) return 0;
    SFrepeat(reader, "a", 1);
    std::string marker;
    // Line widths from 20 to 127, by input size: 107 bytes give 127, 108 bytes give 20 again.
    int width = 20 + static_cast<int>(size % 108);
    std::vector<std::tuple<std::string, int, long>> fields;
    while (TextNode* values = SFget(reader, marker)) {
        if (marker.size() > 8) __builtin_trap();
        // Kept for the second pass, which must find the same marker, value count and line for each
        // field.
        fields.emplace_back(marker, count_nodes(values), SFline(reader));
        BL* list = BLnew(4000);
        for (TextNode* n = values; n; n = n->next) {
            SFput_fld(writer, marker, 0, n->value, ' ', width);
            std::string code = n->value;
            SFcode_ok(code);
            // The list is written with ';' between its values, so a value holding one would not
            // stay a single item.
            if (n->value.find(';') == std::string::npos) BLadd(n->value.c_str(), list);
        }
        SFput_fld(writer, marker, 0, list, ';', width);
        BLdel(list);
        free_nodes(values);
    }
    SFcomment(writer, "end of the copy");
    SFclose(writer);
    SFclose(reader);
    // Looked at marker by marker and skipped, the same fields.
    reader = SFopen(in, "fuzz input", "r", all_repeat);
    // Same repeat setting as in the first pass; otherwise the fields could be grouped differently
    // and the comparison would trap.
    SFrepeat(reader, "a", 1);
    std::size_t at = 0;
    while (SFnext_marker(reader, marker)) {
        // Skipped in a statement of its own, because SFline must be asked afterwards and the order
        // of function arguments is unspecified.
        const int n = static_cast<int>(SFskip(reader));
        // The size test comes first, so a surplus field traps before fields is indexed past its
        // end.
        if (at == fields.size() || fields[at++] != std::make_tuple(marker, n, SFline(reader)))
            __builtin_trap();
    }
    // The loop catches surplus or differing fields; this catches missing ones.
    if (at != fields.size()) __builtin_trap();
    SFclose(reader);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
