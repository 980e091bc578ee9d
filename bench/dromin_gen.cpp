// Makes the inputs of the dromin benchmark in a directory: an SFL glossary
// of `count` base forms with two or three glosses each (bench.sfl), the same
// pairs as CSV (pairs.csv), and an empty EKL file of 1023K (EMPTY.EKL).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lexdb/lexdb.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dromin_gen directory count\n");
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

    std::ofstream sfl(dir + "/bench.sfl", std::ios::binary);
    std::ofstream csv(dir + "/pairs.csv", std::ios::binary);
    sfl << "\\type glossary\r\n\\atmc yes\r\n\r\n\\mppg name gloss from lx to ge \r\n";
    for (long i = 0; i < count; ++i) {
        std::string base = word(4, 9) + std::to_string(i);
        sfl << "\r\n\\lx " << base << "\r\n";
        int glosses = 2 + static_cast<int>(rng() % 2);
        std::vector<std::string> seen;
        for (int g = 0; g < glosses; ++g) {
            const std::string& gloss = vocabulary[rng() % vocabulary.size()];
            bool again = false;
            for (const std::string& s : seen) again = again || s == gloss;
            if (again) continue;
            seen.push_back(gloss);
            sfl << "\\ge " << gloss << "\r\n";
            csv << base << "," << gloss << "\n";
        }
    }

    std::string ekl = dir + "/EMPTY.EKL";
    BIinit();
    BGinit();
    BGcreate(ekl, 1023 * 1024);
    int h = BGopen(ekl, "w+");
    BGcreat_m(h, BG_SETS_MAPPING);
    BGclose(h);
    return 0;
}
