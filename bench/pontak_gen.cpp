// Makes the inputs of the pontak benchmark in a directory: a 1023K EKL file
// BENCH.EKL whose mapping "gloss" holds `count` base forms with two or three
// glosses each, and the same pairs as CSV (pairs.csv) for the reference.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lexdb/lexdb.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pontak_gen directory count\n");
        return 2;
    }
    std::string dir = argv[1];
    long count = std::atol(argv[2]);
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

    std::string ekl = dir + "/BENCH.EKL";
    BIinit();
    BGinit();
    BGcreate(ekl, 1023 * 1024);
    int h = BGopen(ekl, "w+");
    BGcreat_m(h, BG_SETS_MAPPING);
    int gloss = BGcreat_m(h, "gloss");
    std::ofstream csv(dir + "/pairs.csv", std::ios::binary);
    for (long i = 0; i < count; ++i) {
        std::string base = word(4, 9) + std::to_string(i);
        int glosses = 2 + static_cast<int>(rng() % 2);
        std::vector<std::string> seen;
        for (int g = 0; g < glosses; ++g) {
            const std::string& value = vocabulary[rng() % vocabulary.size()];
            bool again = false;
            for (const std::string& s : seen) again = again || s == value;
            if (again) continue;
            seen.push_back(value);
            BGadd_pair(h, gloss, base, value, 0, 0);
            csv << base << "," << value << "\n";
        }
    }
    BGclose(h);
    return 0;
}
