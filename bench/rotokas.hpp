// The words of the benchmarks: the Rotokas dictionary kept in the repository
// (examples/rotokas/rotokas.dic), read into one entry per headword, and the
// base forms made from it when a benchmark needs more than it holds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifndef BENCH_ROTOKAS_DIC
#define BENCH_ROTOKAS_DIC "examples/rotokas/rotokas.dic"
#endif

struct RotokasEntry {
    std::string headword;
    std::vector<std::string> glosses;  // \ge, each once
    std::vector<std::string> parts;    // \ps, each once
};

namespace rotokas_detail {

inline std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

inline void keep(std::vector<std::string>& list, const std::string& value) {
    if (value.empty()) return;
    for (const std::string& v : list)
        if (v == value) return;
    list.push_back(value);
}

}  // namespace rotokas_detail

// The entries with at least one gloss, in dictionary order; homonyms (records
// with the same headword) are one entry.  A missing or empty dictionary ends
// the program: a benchmark on other words would measure something else.
inline std::vector<RotokasEntry> read_rotokas(const char* path = BENCH_ROTOKAS_DIC) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Can't read the Rotokas dictionary %s\n", path);
        std::exit(1);
    }
    std::vector<RotokasEntry> entries;
    std::unordered_map<std::string, std::size_t> where;
    RotokasEntry* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        const std::string value = line.size() > 4 ? rotokas_detail::trimmed(line.substr(4)) : "";
        if (line.rfind("\\lx ", 0) == 0) {
            current = nullptr;
            if (value.empty()) continue;
            auto [it, added] = where.emplace(value, entries.size());
            if (added) entries.push_back({value, {}, {}});
            current = &entries[it->second];
        } else if (current && line.rfind("\\ge ", 0) == 0) {
            rotokas_detail::keep(current->glosses, value);
        } else if (current && line.rfind("\\ps ", 0) == 0) {
            rotokas_detail::keep(current->parts, value);
        }
    }
    std::vector<RotokasEntry> kept;
    for (RotokasEntry& e : entries)
        if (!e.glosses.empty()) kept.push_back(std::move(e));
    if (kept.empty()) {
        std::fprintf(stderr, "No entry with a gloss in %s\n", path);
        std::exit(1);
    }
    return kept;
}

// Rotokas verb and noun endings with what each adds to a gloss.
struct RotokasEnding {
    const char* ending;
    const char* meaning;
};
inline constexpr RotokasEnding ROTOKAS_ENDINGS[] = {
    {"", ""},          {"pa", "CONT"},      {"vira", "PERF"},  {"ro", "3SG"},
    {"ia", "LOC"},     {"re", "PL"},        {"voi", "INF"},    {"pau", "PRES"},
    {"toarei", "FUT"}, {"ivoi", "TR"},      {"ereve", "REDUP"}, {"iva", "HAB"},
    {"rei", "FUT.1SG"}, {"parevo", "PST.CONT"}, {"ra", "DEF"}, {"vi", "PL.M"},
    {"va", "PL.F"},    {"to", "SG.M"},      {"pi", "SG.F"},    {"rovira", "PERF.3SG"},
};

// Distinct base forms without end: every headword with each ending in turn,
// then all of them again with a round number ("kaapa-1"), so that any number
// of base forms keeps the dictionary's spelling and order.  Every form ever
// given is kept, to keep them distinct: a few megabytes for the hundred
// thousand forms a benchmark needs.
class RotokasBases {
public:
    explicit RotokasBases(const std::vector<RotokasEntry>& corpus) : corpus_(corpus) {}

    // The next base form; entry() and ending() say what it was made from.
    // A form spelled like one given before ("kaa" + "pa" where "kaapa" is a
    // headword) is passed over.
    const std::string& next() {
        do {
            entry_ = &corpus_[at_ / ending_count];
            ending_ = &ROTOKAS_ENDINGS[at_ % ending_count];
            base_ = entry_->headword + ending_->ending;
            if (round_ > 0) base_.append("-").append(std::to_string(round_));
            if (++at_ == corpus_.size() * ending_count) {
                at_ = 0;
                ++round_;
            }
        } while (!given_.insert(base_).second);
        return base_;
    }
    const RotokasEntry& entry() const { return *entry_; }
    const RotokasEnding& ending() const { return *ending_; }

private:
    static constexpr std::size_t ending_count = std::size(ROTOKAS_ENDINGS);
    const std::vector<RotokasEntry>& corpus_;
    std::size_t at_ = 0;
    int round_ = 0;
    std::string base_;
    std::unordered_set<std::string> given_;
    const RotokasEntry* entry_ = nullptr;
    const RotokasEnding* ending_ = nullptr;
};

// A glossary as large as wanted: each base form of RotokasBases with two or
// three distinct glosses, its headword's own first, the rest drawn from all
// the dictionary's glosses by a fixed seed, so that every run sees the same
// pairs.
class RotokasGlossary {
public:
    explicit RotokasGlossary(const std::vector<RotokasEntry>& corpus) : bases_(corpus) {
        std::unordered_set<std::string> seen;
        for (const RotokasEntry& e : corpus)
            for (const std::string& g : e.glosses)
                if (seen.insert(g).second) vocabulary_.push_back(g);
    }

    // The next base form; glosses() and entry() belong to it until the next call.
    const std::string& next() { return next(2 + rng_() % 2); }
    // The same with `count` glosses (at least one).
    const std::string& next(std::size_t count) {
        const std::string& base = bases_.next();
        const std::size_t wanted = std::min<std::size_t>(std::max<std::size_t>(count, 1), vocabulary_.size());
        glosses_.clear();
        for (const std::string& g : bases_.entry().glosses)
            if (glosses_.size() < wanted) glosses_.push_back(&g);
        while (glosses_.size() < wanted) {
            const std::string* g = &vocabulary_[rng_() % vocabulary_.size()];
            bool again = false;
            for (const std::string* s : glosses_) again = again || *s == *g;
            if (!again) glosses_.push_back(g);
        }
        return base;
    }
    const std::vector<const std::string*>& glosses() const { return glosses_; }
    const RotokasEntry& entry() const { return bases_.entry(); }

private:
    RotokasBases bases_;
    std::vector<std::string> vocabulary_;
    std::vector<const std::string*> glosses_;
    std::mt19937 rng_{1988};
};
