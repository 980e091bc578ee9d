// The generated lexicon the import and export benchmarks share: `count` base
// forms (a made-up word and its number) with two or three distinct glosses
// each, drawn from a 4000-word vocabulary by a fixed seed, so that every run
// and both benchmarks see the same pairs.
#pragma once

#include <random>
#include <string>
#include <vector>

// Calls on_base(base) for each base form, then on_pair(base, gloss) for each
// of its glosses.
template <typename OnBase, typename OnPair>
void generate_pairs(long count, OnBase on_base, OnPair on_pair) {
    std::mt19937 rng(1988);
    auto word = [&](int lo, int hi) {
        static const char letters[] = "aeiouaeioukprstvgbmn";
        int n = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
        std::string w;
        for (int i = 0; i < n; ++i) w += letters[rng() % 20];
        return w;
    };
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 4000; ++i) vocabulary.push_back(word(3, 11));
    for (long i = 0; i < count; ++i) {
        std::string base = word(4, 9) + std::to_string(i);
        on_base(base);
        int glosses = 2 + static_cast<int>(rng() % 2);
        std::vector<const std::string*> seen;
        for (int g = 0; g < glosses; ++g) {
            const std::string& gloss = vocabulary[rng() % vocabulary.size()];
            bool again = false;
            for (const std::string* s : seen) again = again || *s == gloss;
            if (again) continue;
            seen.push_back(&gloss);
            on_pair(base, gloss);
        }
    }
}
