// Test and benchmark helper: builds an EKL file of a given size and fills it
// with made-up records until its home area is at least the given percentage
// full.  Usage: quorel_fill FILE SIZE_K PERCENT
//
// The lexicon looks like a field linguist's: a "gloss" mapping constrained by
// the range set "PS", a "ps" mapping whose annotations come from that set,
// and "Sets" holding it.  Every third pair is aged and records with one
// gloss are sometimes automatic, so a rebuild has flags to carry over.  The
// same arguments always give the same file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"

namespace {

std::uint32_t seed = 12345;
unsigned next_random(unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
}

std::string word(unsigned syllables) {
    static const char* consonants = "ptkvrsg";
    static const char* vowels = "aeiou";
    std::string w;
    for (unsigned i = 0; i < syllables; ++i) {
        w += consonants[next_random(7)];
        w += vowels[next_random(5)];
    }
    return w;
}

int capacity_of(const std::string& name) {
    int m = BGopen(name, "r+");
    int c = BGcapacity(m);
    BGclose(m);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quorel_fill FILE SIZE_K PERCENT\n", stderr);
        return 2;
    }
    std::string name = argv[1];
    unsigned size_k = static_cast<unsigned>(std::atoi(argv[2]));
    int percent = std::atoi(argv[3]);
    static const char* parts[] = {"n", "v", "adj", "adv", "pro", "cop", "prep"};

    BIinit();
    BGinit();
    BGcreate(name, size_k * 1024u);
    int m = BGopen(name, "r+");
    int gloss = BGcreat_m(m, "gloss");
    int sets = BGcreat_m(m, "Sets");
    int ps = BGcreat_m(m, "ps");
    BGadd_pair(m, gloss, "!sEtS!", "PS", 0, 1);
    for (const char* p : parts) BGadd_pair(m, sets, "PS", p, 0, 0);
    BGclose(m);

    unsigned serial = 0;
    while (capacity_of(name) < percent) {
        m = BGopen(name, "r+");
        for (int i = 0; i < 200; ++i) {
            std::string base = word(2 + next_random(3)) + std::to_string(serial++);
            unsigned glosses = 1 + next_random(3);
            for (unsigned g = 0; g < glosses; ++g)
                BGadd_pair(m, gloss, base, word(2 + next_random(4)), glosses == 1 && next_random(4) == 0,
                           serial % 3 == 0);
            BGadd_pair(m, ps, base, parts[next_random(7)], 0, next_random(2));
        }
        BGclose(m);
    }
    return 0;
}
