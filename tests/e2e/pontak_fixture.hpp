// EKL fixtures for the pontak tests: build a file with the engine, read all
// of it back as plain values, and import an SFL file with dromin.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

namespace pontak_fixture {

struct Rec {
    std::string mapping;
    std::string base;
    std::vector<std::string> annotations;
    int automatic = 0;
    int aged = 0;
};

// Creates `name` in dir (size in K) with the mapping "Sets" and the given
// mappings, in that order, then adds the records.
void build(const testing_support::Scratch& dir, const std::string& name, unsigned size_k,
           const std::vector<std::string>& mappings, const std::vector<Rec>& records);

// Adds records to an existing file.
void add(const testing_support::Scratch& dir, const std::string& name,
         const std::vector<Rec>& records);

struct Record {
    std::vector<std::string> annotations;  // aged ones included, in stored order
    int automatic = 0;
    bool operator==(const Record&) const = default;
};
// mapping name -> base form -> record; "!fRoM!" and "!tO!" left out.
using Contents = std::map<std::string, std::map<std::string, Record>>;
Contents contents(const testing_support::Scratch& dir, const std::string& name);

// The annotations of a base form whose aged flag is clear.
std::vector<std::string> unaged(const testing_support::Scratch& dir, const std::string& name,
                                const std::string& mapping, const std::string& base);

std::string describe(const Contents& c);

testing_support::RunOptions in(const testing_support::Scratch& dir, const std::string& input = "");

// Imports the SFL file with dromin into `ekl`, taking the mappings (and
// "Sets") through a control file of its own.
testing_support::RunResult import(const testing_support::Scratch& dir, const std::string& sfl,
                                  const std::string& ekl,
                                  const std::vector<std::string>& mappings);

// A control file with one "convert" line per (mapping, file) and more lines.
std::string convert_ctl(const std::vector<std::pair<std::string, std::string>>& lines,
                        const std::string& more = "");

}  // namespace pontak_fixture
