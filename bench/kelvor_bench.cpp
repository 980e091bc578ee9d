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
// SQLite.  The two sides take turns (which goes first alternates), both
// answers are compared, and the figure is the median and range of the
// per-pair ratios kelvor / SQLite.
//
// Usage: kelvor_bench WORK-DIRECTORY [PAIRS]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

constexpr double GOAL = 0.5;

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

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using Answers = std::vector<std::vector<std::string>>;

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
    if (argc < 2) {
        std::fputs("usage: kelvor_bench WORK-DIRECTORY [PAIRS]\n", stderr);
        return 2;
    }
    const std::string ekl = std::string(argv[1]) + "/FIND.EKL", db_file = std::string(argv[1]) + "/find.db";
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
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

    // Both answer alike, and both are warm before the timed runs.
    Answers a = ekl_find(m, mapping), b = sqlite_find(query);
    std::size_t found = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            std::fprintf(stderr, "pattern %s / %s: kelvor finds %zu, SQLite %zu\n", PATTERNS[i].first,
                         PATTERNS[i].second, a[i].size(), b[i].size());
            return 1;
        }
        found += a[i].size();
    }

    std::vector<double> ratios;
    double ekl_total = 0, sqlite_total = 0;
    for (int r = 0; r < runs; ++r) {
        double ekl_ms = 0, sqlite_ms = 0;
        for (int side = 0; side < 2; ++side) {
            bool ekl_turn = (side == 0) == (r % 2 == 0);
            double start = now_ms();
            if (ekl_turn) ekl_find(m, mapping);
            else sqlite_find(query);
            (ekl_turn ? ekl_ms : sqlite_ms) = now_ms() - start;
        }
        ekl_total += ekl_ms;
        sqlite_total += sqlite_ms;
        ratios.push_back(ekl_ms / sqlite_ms);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    BGclose(m);
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    std::printf("find: %zu pairs in a 1023K file, %zu patterns, %zu records found a run\n", n,
                std::size(PATTERNS), found);
    std::printf("find: kelvor %.2f ms, SQLite GLOB %.2f ms a run (means of %d pairs)\n", ekl_total / runs,
                sqlite_total / runs, runs);
    std::printf("find: ratio kelvor / SQLite median %.3f, range %.3f .. %.3f; goal <= %.1f: %s\n", median,
                ratios.front(), ratios.back(), GOAL, median <= GOAL ? "met" : "MISSED");
    return median <= GOAL ? 0 : 1;
}
