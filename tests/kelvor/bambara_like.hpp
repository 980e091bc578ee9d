// A small Bambara-like mapping for the tests of tone marks: base forms
// written as Bambara lexicons write them, tones as combining marks after
// the letter (U+0300 grave, U+0301 acute), one with two marks on one letter
// (U+0323 dot below and the grave), and a precomposed twin of a decomposed
// base form (U+00E0), as a keyboard gives it.  Made up for the tests after
// the shape of a real Bambara lexicon; the glosses only tell the records
// apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bambara_like {

inline const std::vector<std::pair<std::string, std::string>>& records() {
    static const std::vector<std::pair<std::string, std::string>> r = {
        {"ba\u0300", "mother"},                          // bà, decomposed
        {"b\u00e0", "twin"},                             // bà, precomposed
        {"ba\u0300na", "illness"},                       // bàna
        {"ku\u0300rumank\u0254\u0301", "pestle"},        // kùrumankɔ́
        {"\u014b\u0254\u0301", "thorn"},                 // ŋɔ́
        {"se\u0323\u0300", "two marks"},                 // sẹ̀
        {"cat", "ba\u0300"},                             // an annotation with a mark
    };
    return r;
}

}  // namespace bambara_like
