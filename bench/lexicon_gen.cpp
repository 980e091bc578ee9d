// Makes the lexicons of the import, export and rebuild benchmarks from the
// Rotokas dictionary:
//   lexicon_gen glossary DIRECTORY PAIRS [BASES]
//       bench.sfl   an SFL glossary (mapping "gloss") of at least PAIRS pairs,
//                   two or three glosses a base form; with BASES, exactly
//                   PAIRS pairs over exactly BASES base forms, one gloss
//                   each and the glosses left over spread evenly among them
//                   (the shape of many real glossaries)
//       pairs.csv   the same pairs as CSV, base form and gloss, in that order
//       EMPTY.EKL   a 1023K EKL file holding only the mapping "Sets"
//   lexicon_gen full FILE PERCENT
//       a 1023K EKL file whose home area is at least PERCENT full: "gloss",
//       "pos" constrained by the range set "pos" (the dictionary's parts of
//       speech) and "Sets"; every third pair aged, the first gloss of every
//       fourth base form automatic, so that a rebuild has flags to carry
// The same arguments always give the same files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/rotokas.hpp"
#include "lexdb/lexdb.hpp"

namespace {

constexpr std::uint32_t FILE_SIZE = 1023 * 1024;

// A CSV field as the sqlite3 shell's .import reads it.
std::string csv(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// `spread` > 0: exactly `wanted` pairs over exactly `spread` base forms.
int glossary(const std::string& dir, long wanted, long spread) {
    if (spread > 0 && wanted < spread) {
        std::fputs("lexicon_gen: fewer pairs than base forms\n", stderr);
        return 2;
    }
    const std::vector<RotokasEntry> corpus = read_rotokas();
    RotokasGlossary lexicon(corpus);
    std::ofstream sfl(dir + "/bench.sfl", std::ios::binary);
    std::ofstream pairs(dir + "/pairs.csv", std::ios::binary);
    sfl << "\\type glossary\r\n\\atmc yes\r\n\r\n\\mppg name gloss from lx to ge \r\n";
    long bases = 0, written = 0;
    while (spread > 0 ? bases < spread : written < wanted) {
        // Base form k of `spread` takes the pairs that bring the total to
        // wanted * (k + 1) / spread, rounded down.
        const std::string& base =
            spread > 0 ? lexicon.next(static_cast<std::size_t>(wanted * (bases + 1) / spread - written))
                       : lexicon.next();
        ++bases;
        sfl << "\r\n\\lx " << base << "\r\n";
        for (const std::string* gloss : lexicon.glosses()) {
            sfl << "\\ge " << *gloss << "\r\n";
            pairs << csv(base) << ',' << csv(*gloss) << '\n';
            ++written;
        }
    }
    if (!sfl.flush() || !pairs.flush()) {
        std::fprintf(stderr, "lexicon_gen: can't write in %s\n", dir.c_str());
        return 1;
    }

    const std::string empty = dir + "/EMPTY.EKL";
    BIinit();
    BGinit();
    BGcreate(empty, FILE_SIZE);
    int h = BGopen(empty, "w+");
    BGcreat_m(h, BG_SETS_MAPPING);
    BGclose(h);
    std::printf("%ld base forms, %ld pairs\n", bases, written);
    return 0;
}

int capacity_of(const std::string& file) {
    const int h = BGopen(file, "r+");
    const int percent = BGcapacity(h);
    BGclose(h);
    return percent;
}

int full(const std::string& file, int percent) {
    const std::vector<RotokasEntry> corpus = read_rotokas();
    std::vector<std::string> parts;
    for (const RotokasEntry& e : corpus)
        for (const std::string& p : e.parts) rotokas_detail::keep(parts, p);

    BIinit();
    BGinit();
    BGcreate(file, FILE_SIZE);
    int h = BGopen(file, "r+");
    const int gloss = BGcreat_m(h, "gloss");
    const int sets = BGcreat_m(h, BG_SETS_MAPPING);
    const int pos = BGcreat_m(h, "pos");
    BGadd_pair(h, pos, "!sEtS!", "pos", 0, 1);
    for (const std::string& p : parts) BGadd_pair(h, sets, "pos", p, 0, 0);
    BGclose(h);

    // The fullness figure is taken once per opening: reopen every 200 base forms.
    RotokasGlossary lexicon(corpus);
    long bases = 0, pairs = 0;
    while (capacity_of(file) < percent) {
        h = BGopen(file, "r+");
        for (int i = 0; i < 200; ++i, ++bases) {
            const std::string& base = lexicon.next();
            bool first = true;
            for (const std::string* g : lexicon.glosses()) {
                BGadd_pair(h, gloss, base, *g, first && bases % 4 == 0, ++pairs % 3 == 0);
                first = false;
            }
            for (const std::string& p : lexicon.entry().parts)
                BGadd_pair(h, pos, base, p, 0, ++pairs % 3 == 0);
        }
        BGclose(h);
    }
    std::printf("%ld base forms, %ld pairs\n", bases, pairs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((argc == 4 || argc == 5) && mode == "glossary")
        return glossary(argv[2], std::atol(argv[3]), argc == 5 ? std::atol(argv[4]) : 0);
    if (argc == 4 && mode == "full") return full(argv[2], std::atoi(argv[3]));
    std::fputs("usage: lexicon_gen glossary DIRECTORY PAIRS [BASES] | full FILE PERCENT\n", stderr);
    return 2;
}
