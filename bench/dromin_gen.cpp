// Makes the inputs of the dromin benchmark in a directory: an SFL glossary
// of `count` base forms with two or three glosses each (bench.sfl), the same
// pairs as CSV (pairs.csv), and an empty EKL file of 1023K (EMPTY.EKL).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_pairs.hpp"
#include "lexdb/lexdb.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dromin_gen directory count\n");
        return 2;
    }
    std::string dir = argv[1];
    long count = std::atol(argv[2]);

    std::ofstream sfl(dir + "/bench.sfl", std::ios::binary);
    std::ofstream csv(dir + "/pairs.csv", std::ios::binary);
    sfl << "\\type glossary\r\n\\atmc yes\r\n\r\n\\mppg name gloss from lx to ge \r\n";
    generate_pairs(
        count, [&](const std::string& base) { sfl << "\r\n\\lx " << base << "\r\n"; },
        [&](const std::string& base, const std::string& gloss) {
            sfl << "\\ge " << gloss << "\r\n";
            csv << base << "," << gloss << "\n";
        });

    std::string ekl = dir + "/EMPTY.EKL";
    BIinit();
    BGinit();
    BGcreate(ekl, 1023 * 1024);
    int h = BGopen(ekl, "w+");
    BGcreat_m(h, BG_SETS_MAPPING);
    BGclose(h);
    return 0;
}
