// --help and --version, answered the same way by every program before it
// does anything else (no banner, no prompt, no file touched).
#pragma once

#include <vector>

struct ProgramOption {
    const char* flag;  // "-k size", or a plain argument such as "ekl-file"
    const char* text;  // what it does, in a few words
};

struct ProgramInfo {
    const char* name;     // "ambrel"
    const char* version;  // "1.1", as the banner shows it
    const char* usage;    // the program's usage line; a final line end is optional
    const char* purpose;  // one line: what the program does
    std::vector<ProgramOption> options;
};

// When an argument is exactly "--help" or "--version" (the first one met
// decides), prints the usage line, the purpose and the options, or the name
// and version, on standard output and ends with status 0 (status 1, with a
// message on standard error, when standard output cannot be written).
// Returns when neither is asked for, leaving every argument to the program's
// own parsing.
void program_info(int argc, char** argv, const ProgramInfo& info);
