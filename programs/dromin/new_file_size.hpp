// SZ: the size of a new EKL file that is to take what an SFL file holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes enough for every value of the SFL file (base forms, annotations,
// set members) to find room in a new EKL file that is then at most about
// 60% full: each value costs its string, its terminator and a pair entry,
// and a value too long for several of its kind to share a block costs the
// whole part of a block that no other such value could use, and more when
// that part is half a block or more, as such values need nearly empty
// blocks and the hash does not spread them evenly.  0 for a file
// that cannot be read.  The caller adds the fixed part and keeps the result
// within the sizes an EKL file may have.  With `only`, the fields of those
// markers alone count: a plain dictionary's import takes a few of its fields.
std::uint32_t SZfor_import(const std::string& sfl_name,
                           const std::vector<std::string>* only = nullptr);
