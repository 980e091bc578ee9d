// ZP, zindar's pass at the terminal over what glossing left marked: each
// ambiguous or unknown piece is shown in its bundle and the person answers
// it.  Every answer is on the disk before the next key is read: a pair it
// adds goes to its EKL file (held for the run, replaced whole by BGflush)
// first, then the whole text replaces the old one under its name.  Killed
// at any moment, the name holds a complete text with every answer but
// perhaps the last, and a new run starts again at the first piece still
// marked.
#pragma once

#include <string>
#include <vector>

#include "programs/zindar/glossary.hpp"
#include "programs/zindar/glossing.hpp"

// A mapping the text model names, read in for the run.
struct ZPlexicon {
    std::string ekl_file;
    std::string name;
    Glossary glossary;
    int handle = -1;         // open "r+" (held) for the pass, or "r"
    int number = 0;          // the mapping's number in the file
    bool read_only = false;  // answers that would change it are refused
};

struct ZPsetup {
    const ZNmodel* model = nullptr;
    std::vector<int> saved;              // saved mode by model index (TM_SAVED_*)
    std::vector<ZPlexicon*> lexicon;     // by model index; null for a field saved "n"
    std::string text;                    // the text's name
    int* held = nullptr;                 // the handle holding it (replaced with the text)
    std::string eol;                     // the text's line end
};

// What the pass did, for the report after it.
struct ZPsummary {
    long decisions = 0;
    long stored = 0;
    long left = 0;
};

// Runs the pass over `bytes`, the glossed text, until the person quits or
// nothing is left marked; the terminal is put back before it returns.
ZPsummary ZPrun(ZPsetup& setup, std::string bytes);
// Writes what the pass holds unwritten and puts the terminal back; for the
// exit clean-up (a second call does nothing).
void ZPstop();
