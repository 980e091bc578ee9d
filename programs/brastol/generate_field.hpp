// One "\generate" value of generate.ctl: keyword-value words naming an EKL
// file, and optionally a mapping to create in it, its range set and the size
// of a new file.  Problems are control-file errors, counted by the loader.
#pragma once

#include <string>

struct GenerateRequest {
    std::string file;     // as written; empty when ekl_file was not given
    std::string mapping;  // empty: only the file is prepared
    std::string set;      // empty: the new mapping is not constrained
    long size_k = 30;     // size of a new file in K bytes
};

constexpr long GENERATE_MIN_K = 5;
constexpr long GENERATE_MAX_K = 1023;

// Parses one raw value (a word list as the loader holds it).  Unknown
// keywords are reported and skipped without spoiling the value; false when
// the value cannot be used (no file, size out of range, a blank in a name),
// each problem reported.
bool GENparse(const char* value, GenerateRequest& request);
