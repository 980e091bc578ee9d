// Reads a standard-format file field by field and reports the time taken,
// the number of fields and the peak memory of the process.
//   sfmt_bench read FILE       (SFget: a list per field)
//   sfmt_bench values FILE     (SFget_values: strings reused from field to field)
//   sfmt_bench sum FILE        (a checksum of every marker, value and field
//                               line, read through both and with repeated
//                               markers, to compare one build with another)
//   sfmt_bench generate FILE MEGABYTES [SAMPLE]   (the entries of SAMPLE, the
//                                                   Rotokas dictionary unless
//                                                   given, repeated)
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

// Entries of the sample with DOS line ends; lines before the first marker
// line and header lines ("\_...") are left out.
std::vector<std::string> sample_records(const char* path) {
    std::vector<std::string> records;
    std::ifstream in(path, std::ios::binary);
    if (!in) std::fprintf(stderr, "sfmt_bench: can't read %s\n", path);
    std::string line, record;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("\\_", 0) == 0) continue;
        if (line.rfind("\\lx ", 0) == 0 && !record.empty()) {
            records.push_back(record);
            record.clear();
        }
        if (line.size() > 126) line.resize(126);
        if (!record.empty() || line.rfind("\\lx ", 0) == 0) record += line + "\r\n";
    }
    if (!record.empty()) records.push_back(record);
    return records;
}

int generate(const char* path, long megabytes, const char* sample) {
    std::vector<std::string> records = sample_records(sample);
    if (records.empty()) {
        std::fprintf(stderr, "sfmt_bench: no entry in %s\n", sample);
        return 1;
    }
    std::ofstream out(path, std::ios::binary);
    const long long target = megabytes * 1024LL * 1024LL;
    long long written = 0;
    for (std::size_t i = 0; written < target; i = (i + 1) % records.size()) {
        out << records[i];
        written += static_cast<long long>(records[i].size());
    }
    return out ? 0 : 1;
}

// lists: through SFget, else through SFget_values.
int read(const char* path, bool lists) {
    TXinit();
    SFinit();
    auto start = std::chrono::steady_clock::now();
    int slot = SFopen(path, "benchmark file", "r", 0);
    std::string marker;
    long fields = 0, values = 0;
    std::size_t bytes = 0;
    if (lists) {
        while (TextNode* list = SFget(slot, marker)) {
            ++fields;
            for (TextNode* n = list; n; n = n->next) {
                ++values;
                bytes += n->value.size();
            }
            free_nodes(list);
        }
    } else {
        std::vector<std::string> field;
        while (std::size_t n = SFget_values(slot, marker, field)) {
            ++fields;
            values += static_cast<long>(n);
            for (std::size_t k = 0; k < n; ++k) bytes += field[k].size();
        }
    }
    SFclose(slot);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("fields %ld values %ld value_bytes %zu seconds %.3f max_rss_kb %ld\n", fields,
                values, bytes, seconds, usage.ru_maxrss);
    return 0;
}

// FNV-1a over what a reader delivered.
struct Sum {
    std::uint64_t h = 14695981039346656037ULL;
    void add(const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ULL;
    }
    void add(const std::string& s) {
        add(s.data(), s.size());
        add("", 1);
    }
    void add(long n) { add(&n, sizeof n); }
};

// One pass over the file; mode 0 plain, 1 every marker repeatable, 2 "ge"
// and "pt" repeatable and no joining space after ';'.
std::uint64_t sum(const char* path, bool lists, int mode) {
    TXinit();
    SFinit();
    int slot = SFopen(path, "benchmark file", "r", mode == 1);
    if (mode == 2) {
        for (const char* m : {"ge", "ex", "pt"}) SFrepeat(slot, m, 1);
        SFrepeat(slot, "ex", 0);
        SFjoin_after(slot, ';');
    }
    Sum total;
    std::string marker;
    std::vector<std::string> field;
    for (;;) {
        if (lists) {
            TextNode* list = SFget(slot, marker);
            if (!list) break;
            for (TextNode* n = list; n; n = n->next) total.add(n->value);
            free_nodes(list);
        } else {
            std::size_t n = SFget_values(slot, marker, field);
            if (n == 0) break;
            for (std::size_t k = 0; k < n; ++k) total.add(field[k]);
        }
        total.add(marker);
        total.add(SFline(slot));
    }
    total.add(marker);
    SFclose(slot);
    return total.h;
}

int sums(const char* path) {
    for (int mode = 0; mode < 3; ++mode) {
        std::uint64_t a = sum(path, true, mode), b = sum(path, false, mode);
        std::printf("mode %d SFget %016llx SFget_values %016llx\n", mode,
                    static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
        if (a != b) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "read" && argc == 3) return read(argv[2], true);
    if (mode == "values" && argc == 3) return read(argv[2], false);
    if (mode == "sum" && argc == 3) return sums(argv[2]);
    if (mode == "generate" && (argc == 4 || argc == 5))
        return generate(argv[2], std::atol(argv[3]), argc == 5 ? argv[4] : BENCH_ROTOKAS_DIC);
    std::fprintf(stderr, "usage: sfmt_bench read|values|sum FILE | generate FILE MEGABYTES [SAMPLE]\n");
    return 2;
}
