// The EKL engine against SQLite on the same pairs, in one binary.
//
// Pairs: the headwords and English glosses of the Rotokas dictionary with
// Rotokas endings, each gloss marked with what its ending adds, in dictionary
// order with the annotations of a base form together, as an import adds them.
//
//   fill    add distinct pairs to a new 1024K file until the engine warns
//           "becoming full.", then close it; SQLite stores the same pairs in
//           a table indexed on the base form, in one transaction, with a
//           cache that holds the whole database, as the block layer holds
//           the whole file.  Both sides are durable: BGcreate replacing the
//           file of the round before and BGclose putting the filled one back
//           each sync the new file and its directory, and SQLite commits
//           with synchronous=FULL through its rollback journal.
//   lookup  BGglosses of randomly chosen base forms; SQLite selects them by
//           base form, all in one read transaction.
//   scan    BGbases over the whole file with BGglosses of every base form;
//           SQLite reads every pair in base-form order through its index.
//   memory  (a process of its own) what the fill adds to the peak resident
//           size: one line "KIB PAIRS".
//
// Each measure runs in pairs, one turn of the engine and one of SQLite, the
// two taking turns at going first, after one warm-up pair that is not kept;
// each kept pair is one line "ENGINE-NS SQLITE-NS" in DIRECTORY/MEASURE.times,
// for bench/lib.sh to take the ratios of.
//
// Usage: lexdb_bench all DIRECTORY PAIRS | memory DIRECTORY | profile DIRECTORY
// (profile repeats the engine's fill alone, for a profiler.)
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/rotokas.hpp"
#include "common/report.hpp"
#include "lexdb/lexdb.hpp"

namespace {

struct Pair {
    std::string base, annotation;
};

// Every base form made from the dictionary with up to three of its
// headword's glosses, each marked with what the ending adds.
std::vector<Pair> make_pairs(const std::vector<RotokasEntry>& corpus, std::size_t wanted) {
    RotokasBases bases(corpus);
    std::vector<Pair> pairs;
    while (pairs.size() < wanted) {
        const std::string& base = bases.next();
        const char* meaning = bases.ending().meaning;
        const std::vector<std::string>& glosses = bases.entry().glosses;
        for (std::size_t g = 0; g < glosses.size() && g < 3; ++g)
            pairs.push_back({base, *meaning ? glosses[g] + " (" + meaning + ")" : glosses[g]});
    }
    return pairs;
}

double elapsed_ns(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Times `pairs` pairs of the two sides (and a warm-up pair before them) into
// `file`, one line per pair.
void paired(const std::string& file, int pairs, const std::function<void()>& engine,
            const std::function<void()>& sqlite) {
    std::ofstream out(file);
    for (int i = 0; i <= pairs; ++i) {
        double e = 0, s = 0;
        if (i % 2 == 0) {
            e = elapsed_ns(engine);
            s = elapsed_ns(sqlite);
        } else {
            s = elapsed_ns(sqlite);
            e = elapsed_ns(engine);
        }
        if (i > 0) out << static_cast<long long>(e) << ' ' << static_cast<long long>(s) << '\n';
    }
    if (!out.flush()) {
        std::fprintf(stderr, "lexdb_bench: can't write %s\n", file.c_str());
        std::exit(1);
    }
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
    sql(db, "PRAGMA synchronous=FULL");  // durable, as BGclose is
    sql(db, "PRAGMA cache_size=-65536");  // the whole database in its cache, as BI keeps the file
    sql(db, "CREATE TABLE pairs(base TEXT, annotation TEXT)");
    sql(db, "CREATE INDEX pairs_base ON pairs(base)");
    sql(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES(?, ?)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        sqlite3_bind_text(insert, 1, pairs[i].base.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, pairs[i].annotation.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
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

// The resident size now, in KiB, with the peak reset to it.  Freed heap goes
// back to the system first: memory that the fill takes from the heap must
// count as added even where an earlier step had freed it.
long resident_with_peak_reset() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long now = vm_kb("VmRSS:");
    if (vm_kb("VmHWM:") > now + 64) {
        std::fprintf(stderr, "memory: can't reset the peak resident size\n");
        std::exit(1);
    }
    return now;
}

[[noreturn]] void usage() {
    std::fputs("usage: lexdb_bench all DIRECTORY PAIRS | memory DIRECTORY | profile DIRECTORY\n", stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) usage();
    const std::string mode = argv[1], dir = argv[2];
    const std::string ekl = dir + "/BENCH.EKL", db = dir + "/bench.db";
    watch_reports();
    const std::vector<Pair> pairs = make_pairs(read_rotokas(), 120000);

    if (mode == "memory" && argc == 3) {
        const long before = resident_with_peak_reset();
        const std::size_t n = ekl_fill(ekl, pairs);
        const long after = vm_kb("VmHWM:");
        std::printf("%ld %zu\n", after - before, n);  // KiB added, pairs
        return 0;
    }
    if (mode == "profile" && argc == 3) {
        for (int i = 0; i < 30; ++i) ekl_fill(ekl, pairs);
        return 0;
    }
    if (mode != "all" || argc != 4) usage();
    const int rounds = std::atoi(argv[3]);
    if (rounds < 1) usage();

    // Fill: SQLite stores as many pairs as the engine took before its warning.
    const std::size_t n = ekl_fill(ekl, pairs);
    if (!warned_full) {
        std::fprintf(stderr, "fill: no \"becoming full.\" after all %zu pairs\n", n);
        return 1;
    }
    paired(dir + "/fill.times", rounds, [&] { ekl_fill(ekl, pairs); }, [&] { sqlite_fill(db, pairs, n); });
    std::printf("fill: %zu pairs into a new 1024K file, until \"becoming full.\"\n", n);

    // Lookup: the same random base forms in both.
    std::mt19937 rng(42);
    std::vector<std::size_t> picks(50000);
    for (auto& p : picks) p = rng() % n;
    BIinit();
    BGinit();
    int m = BGopen(ekl, "r+");
    const int mapping = BGmapnum(m, "gloss");
    BL* list = BLnew(4000);
    std::size_t found = 0;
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
    paired(
        dir + "/lookup.times", rounds,
        [&] {
            found = 0;
            for (std::size_t p : picks) {
                BLrenew(list);
                if (BGglosses(list, m, mapping, pairs[p].base, 1)) found += BLlistlen(list);
            }
        },
        [&] {
            sql_found = 0;
            for (std::size_t p : picks) {
                sqlite3_bind_text(select, 1, pairs[p].base.c_str(), -1, SQLITE_STATIC);
                while (sqlite3_step(select) == SQLITE_ROW)
                    if (sqlite3_column_text(select, 0)) ++sql_found;
                sqlite3_reset(select);
            }
        });
    if (found != sql_found) {
        std::fprintf(stderr, "lookup: the two disagree: %zu against %zu annotations\n", found, sql_found);
        return 1;
    }
    std::printf("lookup: %zu random base forms, %zu annotations\n", picks.size(), found);

    // Scan.
    BL* page = BLnew(5000);
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(sdb, "SELECT base, annotation FROM pairs ORDER BY base", -1, &all, nullptr);
    std::size_t scanned = 0, sql_scanned = 0;
    paired(
        dir + "/scan.times", rounds,
        [&] {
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
        },
        [&] {
            sql_scanned = 0;
            while (sqlite3_step(all) == SQLITE_ROW) ++sql_scanned;
            sqlite3_reset(all);
        });
    if (scanned != sql_scanned || scanned != n) {
        std::fprintf(stderr, "scan: the two disagree: %zu against %zu of %zu pairs\n", scanned,
                     sql_scanned, n);
        return 1;
    }
    std::printf("scan: %zu pairs\n", scanned);
    sqlite3_finalize(select);
    sqlite3_finalize(all);
    sql(sdb, "COMMIT");
    sqlite3_close(sdb);
    BLdel(page);
    BLdel(list);
    BGclose(m);
    return 0;
}
