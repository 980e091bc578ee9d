// kelvor's Find against SQLite's GLOB on the same pairs.
//
// Pairs: the headwords (\lx) and English glosses (\ge) of the Rotokas
// dictionary, multiplied with Rotokas endings, added to one mapping of a new
// 1023K file until the engine warns "becoming full."; SQLite holds the same
// pairs in a table indexed on the base form, with a cache that holds the
// whole database (the block layer holds the whole file as well).
//
// Each run answers every pattern of the table below: find_records for kelvor,
// "SELECT DISTINCT base ... WHERE base GLOB ? AND annotation GLOB ?" for
// SQLite.  The two sides take turns, which goes first alternating, after one
// warm-up pair that is not kept; each kept pair is one line "KELVOR-NS
// SQLITE-NS" in WORK-DIRECTORY/find.times, for bench/lib.sh to take the
// ratios of.  Both sides must give the same answers, before the timed runs
// and in every one of them.
//
// Usage: kelvor_bench WORK-DIRECTORY PAIRS | profile WORK-DIRECTORY
// (profile repeats kelvor's side alone, for a profiler.)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/search.hpp"

#ifndef KELVOR_BENCH_DIC
#define KELVOR_BENCH_DIC "examples/rotokas/rotokas.dic"
#endif

namespace {

struct Pair {
    std::string base, annotation;
};

// Base-form and annotation patterns as a user types them into Find; each
// finds fewer records than the found list holds.
const std::pair<const char*, const char*> PATTERNS[] = {
    {"kava*", "*"},   {"*vii*", "*"},     {"kopi*", "*"},     {"*uvu*", "*"},
    {"*ke", "*"},     {"*ra*", "*house*"}, {"*", "*bird*"},   {"*", "*sun*"},
    {"*", "*tree*"},  {"*", "small*"},    {"*", "*water*"},  {"*", "*man*"},
};

bool warned_full = false;

void watch_reports() {
    ERform form;
    form.show = [](int severity, int, const char* message) {
        if (severity == ER_WARNING && std::strstr(message, "becoming full.")) {
            warned_full = true;
            return;
        }
        if (std::strstr(message, "Too many matches")) return;  // shows as a different answer
        std::fprintf(stderr, "%s\n", message);
    };
    ERset_form(form);
}

std::vector<Pair> rotokas_pairs() {
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    std::ifstream in(KELVOR_BENCH_DIC);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("\\lx ", 0) == 0) entries.push_back({line.substr(4), {}});
        else if (line.rfind("\\ge ", 0) == 0 && !entries.empty() && line.size() > 4)
            entries.back().second.push_back(line.substr(4));
    }
    if (entries.empty()) {
        std::fprintf(stderr, "no dictionary at %s\n", KELVOR_BENCH_DIC);
        std::exit(1);
    }
    const char* endings[] = {"", "pa", "ra", "vira", "toarei", "pai", "ri", "ve", "ia", "iei", "voi", "rei"};
    std::vector<Pair> pairs;
    std::set<std::pair<std::string, std::string>> seen;
    for (const char* ending : endings)
        for (const auto& [word, glosses] : entries)
            for (const auto& gloss : glosses) {
                std::string base = word + ending;
                std::string annotation = *ending ? gloss + " (" + ending + ")" : gloss;
                if (seen.insert({base, annotation}).second) pairs.push_back({base, annotation});
            }
    return pairs;
}

void sql(sqlite3* db, const char* text) {
    char* error = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        std::exit(1);
    }
}

using Answers = std::vector<std::vector<std::string>>;

// The nanoseconds one turn takes; its answers go to `out`.
double elapsed_ns(const std::function<Answers()>& turn, Answers& out) {
    const auto start = std::chrono::steady_clock::now();
    out = turn();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

Answers ekl_find(int m, int mapping) {
    Answers out;
    for (const auto& [base, annotation] : PATTERNS) {
        BL* found = find_records(m, mapping, base, annotation);
        std::vector<std::string> names;
        BLrewind(found);
        for (const char* s = BLstr(found); s; s = BLstr(found)) names.emplace_back(s);
        std::sort(names.begin(), names.end());
        out.push_back(std::move(names));
    }
    return out;
}

Answers sqlite_find(sqlite3_stmt* query) {
    Answers out;
    for (const auto& [base, annotation] : PATTERNS) {
        sqlite3_bind_text(query, 1, base, -1, SQLITE_STATIC);
        sqlite3_bind_text(query, 2, annotation, -1, SQLITE_STATIC);
        std::vector<std::string> names;
        while (sqlite3_step(query) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        sqlite3_reset(query);
        std::sort(names.begin(), names.end());
        out.push_back(std::move(names));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool profile = argc == 3 && std::strcmp(argv[1], "profile") == 0;
    if (argc != 3) {
        std::fputs("usage: kelvor_bench WORK-DIRECTORY PAIRS | profile WORK-DIRECTORY\n", stderr);
        return 2;
    }
    const std::string dir = profile ? argv[2] : argv[1];
    const std::string ekl = dir + "/FIND.EKL", db_file = dir + "/find.db";
    const int runs = profile ? 0 : std::atoi(argv[2]);
    if (!profile && runs < 1) {
        std::fprintf(stderr, "kelvor_bench: PAIRS must be a positive number, not \"%s\"\n", argv[2]);
        return 2;
    }
    watch_reports();
    const std::vector<Pair> pairs = rotokas_pairs();

    BIinit();
    BGinit();
    BGcreate(ekl, 1023 * 1024);
    int m = BGopen(ekl, "r+");
    int mapping = BGcreat_m(m, "gloss");
    std::size_t n = 0;
    while (n < pairs.size() && !warned_full) {
        BGadd_pair(m, mapping, pairs[n].base, pairs[n].annotation, 0, 0);
        ++n;
    }
    BGclose(m);
    m = BGopen(ekl, "r+");
    mapping = BGmapnum(m, "gloss");
    const auto kelvor_turn = [&] { return ekl_find(m, mapping); };
    if (profile) {
        for (int i = 0; i < 200; ++i) kelvor_turn();
        BGclose(m);
        return 0;
    }

    std::remove(db_file.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(db_file.c_str(), &db);
    sql(db, "PRAGMA synchronous=OFF");
    sql(db, "PRAGMA cache_size=-65536");
    sql(db, "CREATE TABLE pairs(base TEXT, annotation TEXT)");
    sql(db, "CREATE INDEX pairs_base ON pairs(base)");
    sql(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES(?, ?)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        sqlite3_bind_text(insert, 1, pairs[i].base.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, pairs[i].annotation.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sql(db, "COMMIT");
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT DISTINCT base FROM pairs WHERE base GLOB ?1 AND annotation GLOB ?2", -1,
                       &query, nullptr);
    const auto sqlite_turn = [&] { return sqlite_find(query); };

    // Both answer alike before any run is timed.
    const Answers expected = kelvor_turn(), reference = sqlite_turn();
    std::size_t found = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != reference[i]) {
            std::fprintf(stderr, "pattern %s / %s: kelvor finds %zu, SQLite %zu\n", PATTERNS[i].first,
                         PATTERNS[i].second, expected[i].size(), reference[i].size());
            return 1;
        }
        found += expected[i].size();
    }

    const std::string times = dir + "/find.times";
    std::ofstream out(times);
    double kelvor_total = 0, sqlite_total = 0;
    for (int r = 0; r <= runs; ++r) {
        Answers a, b;
        double kelvor_ns = 0, sqlite_ns = 0;
        if (r % 2 == 0) {
            kelvor_ns = elapsed_ns(kelvor_turn, a);
            sqlite_ns = elapsed_ns(sqlite_turn, b);
        } else {
            sqlite_ns = elapsed_ns(sqlite_turn, b);
            kelvor_ns = elapsed_ns(kelvor_turn, a);
        }
        if (a != expected || b != expected) {
            std::fprintf(stderr, "kelvor_bench: run %d answered differently from the first\n", r);
            return 1;
        }
        if (r == 0) continue;  // the warm-up pair
        out << static_cast<long long>(kelvor_ns) << ' ' << static_cast<long long>(sqlite_ns) << '\n';
        kelvor_total += kelvor_ns;
        sqlite_total += sqlite_ns;
    }
    if (!out.flush()) {
        std::fprintf(stderr, "kelvor_bench: can't write %s\n", times.c_str());
        return 1;
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    BGclose(m);
    std::printf("find: %zu pairs in a 1023K file, %zu patterns, %zu records found a run\n", n,
                std::size(PATTERNS), found);
    std::printf("find: kelvor %.2f ms, SQLite GLOB %.2f ms a run (means of %d pairs)\n",
                kelvor_total / runs / 1e6, sqlite_total / runs / 1e6, runs);
    return 0;
}
