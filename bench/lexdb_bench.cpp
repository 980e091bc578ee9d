// The EKL engine against SQLite on the same pairs.
//
// Pairs: the headwords (\lx) and English glosses (\ge) of the Rotokas
// dictionary, multiplied with Rotokas suffixes and gloss variations, in
// dictionary order with the annotations of a base form together, as an
// import adds them.
//
//   fill    add distinct pairs to a new 1024K file until the engine warns
//           "becoming full.", then close it; SQLite stores the same pairs in
//           a table indexed on the base form, in one transaction (no fsync,
//           since the engine does none either, and a cache that holds the
//           whole database, as the block layer holds the whole file).
//   lookup  BGglosses of randomly chosen base forms; SQLite selects them by
//           base form, all in one read transaction.
//   scan    BGbases over the whole file with BGglosses of every base form;
//           SQLite reads every pair in base-form order through its index.
//   memory  (separate run) what the fill adds to the peak resident size.
//
// Usage: lexdb_bench [all|memory|profile] [work-directory]
// (profile repeats the engine's fill alone, for a profiler.)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"

#ifndef LEXDB_BENCH_CORPUS
#define LEXDB_BENCH_CORPUS "examples/rotokas/rotokas.dic"
#endif

namespace {

struct Pair {
    std::string base, annotation;
};

struct Entry {
    std::string headword;
    std::vector<std::string> glosses;
};

std::vector<Entry> read_corpus(const char* path) {
    std::vector<Entry> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("\\lx ", 0) == 0) {
            out.push_back({line.substr(4), {}});
        } else if (line.rfind("\\ge ", 0) == 0 && !out.empty() && line.size() > 4) {
            out.back().glosses.push_back(line.substr(4));
        }
    }
    std::vector<Entry> kept;
    for (Entry& e : out)
        if (!e.headword.empty() && !e.glosses.empty()) kept.push_back(std::move(e));
    if (kept.empty()) {  // no corpus beside the source tree: made-up words
        std::mt19937 rng(3);
        for (int i = 0; i < 800; ++i) {
            std::string w;
            for (int k = 0; k < 3 + static_cast<int>(rng() % 6); ++k) w += "aeioukprstv"[rng() % 11];
            kept.push_back({w, {"gloss of " + w}});
        }
    }
    return kept;
}

// Every headword with Rotokas verb and noun endings; each form keeps the
// headword's glosses, marked with what the ending adds.
std::vector<Pair> make_pairs(const std::vector<Entry>& corpus, std::size_t wanted) {
    static const char* const endings[][2] = {
        {"", ""},        {"pa", "CONT"},     {"vira", "PERF"},  {"ro", "3SG"},
        {"ia", "LOC"},   {"re", "PL"},       {"voi", "INF"},    {"pau", "PRES"},
        {"toarei", "FUT"}, {"ivoi", "TR"},   {"ereve", "REDUP"}, {"iva", "HAB"},
        {"rei", "FUT.1SG"}, {"parevo", "PST.CONT"}, {"ra", "DEF"}, {"vi", "PL.M"},
        {"va", "PL.F"},  {"to", "SG.M"},     {"pi", "SG.F"},    {"rovira", "PERF.3SG"},
    };
    std::vector<Pair> pairs;
    std::set<std::pair<std::string, std::string>> seen;
    for (int round = 0; pairs.size() < wanted; ++round) {
        for (const Entry& e : corpus) {
            for (const auto& ending : endings) {
                if (pairs.size() >= wanted) break;
                std::string base = e.headword + ending[0];
                if (round > 0) base.append("-").append(std::to_string(round));
                for (std::size_t g = 0; g < e.glosses.size() && g < 3; ++g) {
                    std::string ann = e.glosses[g];
                    if (*ending[1]) ann += " (" + std::string(ending[1]) + ")";
                    if (seen.insert({base, ann}).second) pairs.push_back({base, ann});
                }
            }
        }
    }
    return pairs;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Best of `runs` timings of the body, in milliseconds.
double best_of(int runs, const std::function<void()>& body) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        double t0 = now_ms();
        body();
        best = std::min(best, now_ms() - t0);
    }
    return best;
}

bool warned_full = false;

void watch_reports() {
    ERform form;
    form.show = [](int severity, int, const char* message) {
        if (severity == ER_WARNING && std::strstr(message, "becoming full.")) {
            warned_full = true;
            return;
        }
        std::fprintf(stderr, "%s\n", message);
    };
    ERset_form(form);
}

// Fills a new 1024K file until the warning; the number of pairs added.
std::size_t ekl_fill(const std::string& file, const std::vector<Pair>& pairs) {
    BIinit();
    BGinit();
    warned_full = false;
    BGcreate(file, 1024 * 1024);
    int m = BGopen(file, "r+");
    BGcreat_m(m, "Sets");
    int mapping = BGcreat_m(m, "gloss");
    std::size_t n = 0;
    while (n < pairs.size() && !warned_full) {
        BGadd_pair(m, mapping, pairs[n].base, pairs[n].annotation, 0, 1);
        ++n;
    }
    BGclose(m);
    return n;
}

void sql(sqlite3* db, const char* text) {
    char* error = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::exit(1);
    }
}

void sqlite_fill(const std::string& file, const std::vector<Pair>& pairs, std::size_t n) {
    std::remove(file.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sql(db, "PRAGMA synchronous=OFF");
    sql(db, "PRAGMA cache_size=-65536");  // the whole database in its cache, as BI keeps the file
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
    sqlite3_close(db);
}

long vm_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "all";
    std::string dir = argc > 2 ? argv[2] : ".";
    const std::string ekl = dir + "/BENCH.EKL", db = dir + "/bench.db";
    watch_reports();
    const std::vector<Pair> pairs = make_pairs(read_corpus(LEXDB_BENCH_CORPUS), 120000);

    if (mode == "memory") {
        const long before = vm_kb("VmHWM:");
        const std::size_t n = ekl_fill(ekl, pairs);
        const long after = vm_kb("VmHWM:");
        std::printf("memory: the fill of %zu pairs adds %ld KiB to the peak resident size "
                    "(goal < 2048 KiB)\n", n, after - before);
        return 0;
    }

    if (mode == "profile") {
        for (int i = 0; i < 30; ++i) ekl_fill(ekl, pairs);
        return 0;
    }

    // Fill.
    std::size_t n = ekl_fill(ekl, pairs);
    if (!warned_full) std::printf("fill: no warning after %zu pairs\n", n);
    const double ekl_ms = best_of(5, [&] { ekl_fill(ekl, pairs); });
    const double sql_ms = best_of(5, [&] { sqlite_fill(db, pairs, n); });
    std::printf("fill: %zu pairs, EKL %.1f ms (%.0f pairs/s), SQLite %.1f ms\n", n, ekl_ms,
                static_cast<double>(n) / ekl_ms * 1000.0, sql_ms);
    std::printf("fill: EKL / SQLite = %.3f (goal <= 0.5)\n", ekl_ms / sql_ms);

    // Lookup: the same random base forms in both.
    std::mt19937 rng(42);
    std::vector<std::size_t> picks(200000);
    for (auto& p : picks) p = rng() % n;
    BIinit();
    BGinit();
    int m = BGopen(ekl, "r+");
    const int mapping = BGmapnum(m, "gloss");
    BL* list = BLnew(4000);
    std::size_t found = 0;
    const double ekl_lookup = best_of(3, [&] {
        found = 0;
        for (std::size_t p : picks) {
            BLrenew(list);
            if (BGglosses(list, m, mapping, pairs[p].base, 1)) found += BLlistlen(list);
        }
    });
    sqlite3* sdb = nullptr;
    sqlite3_open(db.c_str(), &sdb);
    sql(sdb, "PRAGMA cache_size=-65536");
    // One read transaction for all queries: without it every SELECT locks
    // and checks the file anew, which would make SQLite look several times
    // slower than it is.
    sql(sdb, "BEGIN");
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(sdb, "SELECT annotation FROM pairs WHERE base = ?", -1, &select, nullptr);
    std::size_t sql_found = 0;
    const double sql_lookup = best_of(3, [&] {
        sql_found = 0;
        for (std::size_t p : picks) {
            sqlite3_bind_text(select, 1, pairs[p].base.c_str(), -1, SQLITE_STATIC);
            while (sqlite3_step(select) == SQLITE_ROW)
                if (sqlite3_column_text(select, 0)) ++sql_found;
            sqlite3_reset(select);
        }
    });
    if (found != sql_found) std::printf("lookup: the two disagree: %zu vs %zu annotations\n", found, sql_found);
    std::printf("lookup: %zu base forms, EKL %.0f ns each, SQLite %.0f ns each\n", picks.size(),
                ekl_lookup * 1e6 / static_cast<double>(picks.size()),
                sql_lookup * 1e6 / static_cast<double>(picks.size()));
    std::printf("lookup: EKL / SQLite = %.3f (goal <= 0.5)\n", ekl_lookup / sql_lookup);

    // Scan.
    BL* page = BLnew(5000);
    std::size_t scanned = 0;
    const double ekl_scan = best_of(3, [&] {
        scanned = 0;
        BGbases(nullptr, m, mapping, 1);
        while (BGbases(page, m, mapping, 1)) {
            BLrewind(page);
            while (const char* base = BLstr(page)) {
                BLrenew(list);
                BGglosses(list, m, mapping, base, 1);
                scanned += BLlistlen(list);
            }
            BLrenew(page);
        }
    });
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(sdb, "SELECT base, annotation FROM pairs ORDER BY base", -1, &all, nullptr);
    std::size_t sql_scanned = 0;
    const double sql_scan = best_of(3, [&] {
        sql_scanned = 0;
        while (sqlite3_step(all) == SQLITE_ROW) ++sql_scanned;
        sqlite3_reset(all);
    });
    std::printf("scan: %zu pairs, EKL %.1f ms (%.0f pairs/s), SQLite %.1f ms\n", scanned, ekl_scan,
                static_cast<double>(scanned) / ekl_scan * 1000.0, sql_scan);
    std::printf("scan: EKL / SQLite = %.3f\n", ekl_scan / sql_scan);
    sqlite3_finalize(select);
    sqlite3_finalize(all);
    sql(sdb, "COMMIT");
    sqlite3_close(sdb);
    BLdel(page);
    BLdel(list);
    BGclose(m);
    return 0;
}
