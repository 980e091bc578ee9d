// Makes the inputs of the pontak benchmark in a directory: a 1023K EKL file
// BENCH.EKL whose mapping "gloss" holds `count` base forms with two or three
// glosses each, and the same pairs as CSV (pairs.csv) for the reference.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_pairs.hpp"
#include "lexdb/lexdb.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pontak_gen directory count\n");
        return 2;
    }
    std::string dir = argv[1];
    long count = std::atol(argv[2]);

    std::string ekl = dir + "/BENCH.EKL";
    BIinit();
    BGinit();
    BGcreate(ekl, 1023 * 1024);
    int h = BGopen(ekl, "w+");
    BGcreat_m(h, BG_SETS_MAPPING);
    int gloss = BGcreat_m(h, "gloss");
    std::ofstream csv(dir + "/pairs.csv", std::ios::binary);
    generate_pairs(
        count, [](const std::string&) {},
        [&](const std::string& base, const std::string& value) {
            BGadd_pair(h, gloss, base, value, 0, 0);
            csv << base << "," << value << "\n";
        });
    BGclose(h);
    return 0;
}
