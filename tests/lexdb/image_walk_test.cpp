// The image walk against what BGbases, BGexists and BGglosses give for the
// same file: every mapping, with the records of one mapping or several, on
// files with overflow chains, files filled at random and the damaged files
// the fuzzer found; and the files it must not take.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <type_traits>
#include <functional>

#include "lexdb/image_walk.hpp"
#include "tests/support/child.hpp"
#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

// One line per base form: "base: mapping[*]{annotation[^][~],...}..." with *
// for the automatic flag the record reports, ^ for an annotation's own
// automatic flag and ~ for aged.
std::string line(int mapping, int automatic, const std::vector<std::string>& anns,
                 const std::vector<int>& aged, const std::vector<int>& automatic_flags) {
    std::string out = " " + std::to_string(mapping) + (automatic ? "*" : "") + "{";
    for (std::size_t i = 0; i < anns.size(); ++i)
        out += anns[i] + (i < automatic_flags.size() && automatic_flags[i] ? "^" : "") +
               (i < aged.size() && aged[i] ? "~" : "") + ",";
    return out + "}";
}

// The records BGglosses gives for the base form.  Without `with_flags`, the
// flags of the annotations are left out.
std::string records_listed(int m, const std::string& base, int mapping, int aged, bool every,
                           bool with_flags = true) {
    std::string out;
    const int first = every ? 1 : mapping, last = every ? BGmapcount(m) : mapping;
    for (int k = first; k <= last; ++k) {
        List l = new_list(0xFFFF);
        std::vector<int> flags, automatic_flags;
        int automatic = 0;
        BL* r = aged ? BGglosses_aged(l.get(), flags, m, k, base, automatic, &automatic_flags)
                     : BGglosses(l.get(), m, k, base, 0, automatic);
        if (!with_flags) flags.clear();
        if (!with_flags) automatic_flags.clear();
        if (r) out += line(k, automatic, strings(r), flags, automatic_flags);
    }
    return out;
}

// Base forms whose home block is `home` in file m.
std::vector<std::string> homed(int m, unsigned home, int count, const std::string& stem) {
    std::vector<std::string> out;
    for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
        std::string s = stem + std::to_string(i);
        if (bg::hash(m, s.c_str()) == home) out.push_back(s);
    }
    return out;
}

using Walk = Engine;

// Each case fills a 5K file with the mappings "Sets", "words", "pos" and
// an empty "notes".
struct Case {
    const char* name;
    std::function<void(int m)> fill;
};

void homonyms(int m) {
    BGadd_pair(m, 2, "kaa", "gag", 0, 0);
    BGadd_pair(m, 2, "kaa", "strangle", 0, 0);
    BGadd_pair(m, 3, "kaa", "V", 0, 1);
    BGadd_pair(m, 2, "vo", "gag", 0, 0);  // one annotation string, two base forms
    BGadd_pair(m, 2, "vo", "gag", 0, 0);  // the same pair twice
    BGadd_pair(m, 3, "gag", "N", 0, 0);   // a base form spelled as an annotation
    BGadd_pair(m, 1, "pos", "N", 0, 1);
    BGadd_pair(m, 1, "pos", "V", 0, 1);
    BGadd_pair(m, 3, "!sEtS!", "pos", 0, 1);
}

void flags(int m) {
    BGadd_pair(m, 2, "a", "one", 1, 0);
    BGadd_pair(m, 2, "b", "two", 0, 1);
    BGadd_pair(m, 2, "b", "three", 0, 0);
    BGadd_pair(m, 2, "c", "four", 0, 1);  // aged only: listed with aged pairs alone
    BGadd_pair(m, 3, "c", "five", 1, 0);
    BGadd_pair(m, 2, "d", "six", 0, 0);
    BGadd_pair(m, 2, "d", "seven", 0, 0);
    BGauto(m, 2, "d", 1);  // the oldest entry: reported only when it is listed last
    BGadd_pair(m, 2, "e", "eight", 1, 1);  // each entry with flags of its own
    BGadd_pair(m, 2, "e", "nine", 0, 0);
    BGadd_pair(m, 2, "e", "ten", 1, 0);
}

// Chains that go on into the overflow area, base forms with copies in
// several blocks of a chain, and overflow blocks that hold other chains.
void overflow(int m) {
    for (unsigned home : {3u, 5u}) {
        auto bs = homed(m, home, 40, home == 3 ? "x" : "y");
        for (std::size_t i = 0; i < bs.size(); ++i) {
            BGadd_pair(m, 2, bs[i], "annotation number " + std::to_string(i), 0, static_cast<int>(i % 3 == 0));
            if (i % 4 == 0) BGadd_pair(m, 3, bs[i], "P" + std::to_string(i % 5), static_cast<int>(i % 8 == 0), 0);
        }
        for (std::size_t i = 0; i < bs.size(); i += 7) BGadd_pair(m, 2, bs[i], "later " + std::to_string(i), 0, 0);
    }
}

// The files the walk is tried on.
const std::vector<Case>& fills() {
    static const std::vector<Case> cases = {
        {"homonyms and several mappings", homonyms},
        {"aged and automatic", flags},
        {"overflow chains", overflow},
        {"empty file", [](int) {}},
    };
    return cases;
}

// One walk over `mapping` with the records of `wanted`, in one text; ids
// must tell texts apart exactly.
std::string each_record(ImageWalk& w, int mapping, int mappings, std::uint16_t wanted,
                        std::map<std::uint32_t, std::string>* ids) {
    std::string out;
    while (w.next()) {
        out += std::string(w.base()) + ":";
        for (int k = 1; k <= mappings; ++k)
            if (w.has(k)) out += " has " + std::to_string(k);
        for (int k = 1; k <= mappings; ++k) {
            const WalkRecord* r = w.record(k);
            if (!(wanted >> k & 1u)) {
                EXPECT_EQ(r, nullptr);
                continue;
            }
            if (!r) continue;
            std::vector<std::string> anns;
            std::vector<int> aged, automatic_flags;
            for (const WalkAnnotation& a : r->annotations) {
                anns.emplace_back(a.text);
                aged.push_back(a.aged);
                automatic_flags.push_back(a.automatic);
                if (ids) {
                    auto [at, fresh] = ids->emplace(a.id, std::string(a.text));
                    EXPECT_EQ(at->second, a.text) << "one id for two texts";
                }
            }
            out += line(r->mapping, r->automatic, anns, aged, automatic_flags);
        }
        {
            if (ids) {
                auto [at, fresh] = ids->emplace(w.base_id(), std::string(w.base()));
                EXPECT_EQ(at->second, w.base()) << "one id for two texts";
            }
            // The pairs without the records, the walk's mapping first (as a
            // rebuild asks for them): the same, mapping by mapping.
            std::vector<int> order;
            if (wanted >> mapping & 1u) order.push_back(mapping);
            for (int k = 1; k <= mappings; ++k)
                if (k != mapping && (wanted >> k & 1u)) order.push_back(k);
            std::string records, pairs;
            for (int k : order)
                if (const WalkRecord* r = w.record(k))
                    for (const WalkAnnotation& a : r->annotations)
                        records += std::to_string(k) + (a.automatic ? "*" : "") + std::string(a.text) +
                                   (a.aged ? "~" : "") + "#" + std::to_string(a.id) + " ";
            std::vector<WalkPair> given;
            const bool had = w.each_pair(order, given);
            for (const WalkPair& p : given)
                pairs += std::to_string(order[p.place]) + (p.automatic ? "*" : "") + std::string(w.text_of(p.id)) +
                         (p.aged ? "~" : "") + "#" + std::to_string(p.id) + " ";
            const bool has_first = !order.empty() && w.record(order[0]) != nullptr;
            EXPECT_EQ(had, has_first) << w.base();
            EXPECT_EQ(pairs, has_first ? records : "") << w.base();
        }
        out += "\n";
    }
    return out;
}

// What the listings give for the base forms of `mapping`, aged pairs
// included, with their records of the mappings `wanted`, in the walk's form.
std::string listed_wanted(int m, int mapping, std::uint16_t wanted) {
    std::string out;
    for (const std::string& base : bases(m, mapping, 1)) {
        out += base + ":";
        for (int k = 1; k <= BGmapcount(m); ++k)
            if (BGexists(m, k, base)) out += " has " + std::to_string(k);
        for (int k = 1; k <= BGmapcount(m); ++k)
            if (wanted >> k & 1u) out += records_listed(m, base, k, 1, false);
        out += "\n";
    }
    return out;
}

std::string image_walked(ImageWalk& w, int m, int mapping, std::uint16_t wanted) {
    std::map<std::uint32_t, std::string> ids;
    // Passing over the base forms of the other mappings wanted: each one the
    // walk stops at is one it lists that has none of them, and it counts the
    // others before it.
    const auto passed = static_cast<std::uint16_t>(wanted & ~(1u << mapping));
    std::string all, stops;
    w.start(mapping, wanted);
    std::size_t over = 0;
    while (w.next()) {
        bool pass = false;
        for (int k = 1; k <= 15; ++k) pass = pass || ((passed >> k & 1u) && w.has(k));
        if (pass) {
            ++over;
        } else {
            all += std::to_string(over) + " " + std::string(w.base()) + "\n";
            over = 0;
        }
    }
    all += std::to_string(over) + "\n";
    w.start(mapping, wanted, passed);
    while (w.next()) stops += std::to_string(w.skipped()) + " " + std::string(w.base()) + "\n";
    stops += std::to_string(w.skipped()) + "\n";
    EXPECT_EQ(stops, all);
    w.start(mapping, wanted);
    const std::string out = each_record(w, mapping, BGmapcount(m), wanted, &ids);
    std::map<std::string, std::uint32_t> texts;
    for (const auto& [id, text] : ids) EXPECT_TRUE(texts.emplace(text, id).second) << "two ids for " << text;
    return out;
}

// The walk reads a file without damage as the listings do, for every
// mapping and every set of mappings wanted, one walk after another.
TEST_F(Walk, GivesWhatTheListingsGive) {
    for (const Case& c : fills()) {
        SCOPED_TRACE(c.name);
        int m = make("WALK.EKL", 5);
        for (const char* name : {"Sets", "words", "pos", "notes"}) BGcreat_m(m, name);
        c.fill(m);
        BGclose(m);
        m = BGopen("WALK.EKL", "r");
        auto image = ImageWalk::of(m);
        ASSERT_TRUE(image && image->read());
        for (int mapping = 1; mapping <= BGmapcount(m); ++mapping)
            for (std::uint16_t wanted : {0x1E, 0x04, 0x0C, 0x02})
                EXPECT_EQ(image_walked(*image, m, mapping, wanted), listed_wanted(m, mapping, wanted))
                    << "mapping " << mapping << " wanted " << wanted;
        BGclose(m);
    }
}

// The damaged files kept from fuzzing: the walk takes none of them that it
// would read otherwise than the listings do.
TEST_F(Walk, TakesTheFuzzersFilesOnlyWhereItReadsThemAsTheListings) {
    int tried = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LEXDB_REGRESS_DIR)) {
        const std::string bytes = [&] {
            std::ifstream in(entry.path(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // Some are not EKL files at all (nor is one cut short of its blocks).
        if (bytes.size() < BG_BLOCK_SIZE || le16(bytes, 0) != 8 || le16(bytes, 508) == 0 ||
            le16(bytes, 508) + le16(bytes, 504) + 1 > BG_MAX_BLOCKS ||
            bytes.size() < std::size_t{512} * (le16(bytes, 508) + le16(bytes, 504) + 1u))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++tried;
        // The listings may end the run (an annotation block past the end of
        // the file, say): they run in a child.
        const auto run = testing_support::run_in_child([&] {
            write("X.EKL", bytes);
            const int x = BGopen("X.EKL", "r");
            auto image = ImageWalk::of(x);
            if (!image || !image->read()) return;
            std::string got = "taken\n";
            for (int mapping = 1; mapping <= std::min(BGmapcount(x), 15); ++mapping) {
                const std::string walk = image_walked(*image, x, mapping, 0xFFFE);
                const std::string engine = listed_wanted(x, mapping, 0xFFFE);
                if (walk != engine) got += "mapping " + std::to_string(mapping) + " differs\n";
            }
            std::fputs(got.c_str(), stdout);
            std::fflush(stdout);
        });
        EXPECT_TRUE(run.out.empty() || run.out == "taken\n") << run.out;
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_GT(tried, 0);
}

// A change still in the cache, or damage of any kind, and the image walk is
// not for the file.
TEST_F(Walk, TakesNoFileWithChangesOrDamage) {
    int m = make("GOOD.EKL", 5);
    for (const char* name : {"Sets", "words", "pos"}) BGcreat_m(m, name);
    overflow(m);
    BGadd_pair(m, 2, "plain", "gloss", 0, 0);
    BGclose(m);
    const std::string good = read("GOOD.EKL");
    {
        write("A.EKL", good);
        m = BGopen("A.EKL", "r+");
        auto image = ImageWalk::of(m);
        EXPECT_TRUE(image && image->read());
        BGadd_pair(m, 2, "fresh", "new", 0, 0);
        EXPECT_EQ(ImageWalk::of(m), nullptr) << "a change in the cache";
        BGclose(m);
    }
    m = BGopen("GOOD.EKL", "r");
    const unsigned plain = bg::hash(m, "plain"), x = 3;
    const std::size_t p = plain * BG_BLOCK_SIZE, xb = x * BG_BLOCK_SIZE;
    const auto entry_b = [](std::size_t block, int slot) { return block + 4 * static_cast<std::size_t>(slot) + 6; };
    const std::size_t strings_at = p + 4;
    struct Damage {
        const char* name;
        std::function<void(std::string&)> make;
    } damages[] = {
        {"lengths that cannot both hold",
         [&](std::string& f) { put16(f, p + 2, static_cast<std::uint16_t>((le16(f, p + 2) & 0xF000) | 500)); }},
        {"a base form past its block's strings",
         [&](std::string& f) { put16(f, entry_b(xb, 126), static_cast<std::uint16_t>((le16(f, entry_b(xb, 126)) & ~0x01FC) | 100 << 2)); }},
        {"annotation string 0",
         [&](std::string& f) { put16(f, entry_b(xb, 125), static_cast<std::uint16_t>(le16(f, entry_b(xb, 125)) & 0x01FF)); }},
        {"an annotation past its block's strings",
         [&](std::string& f) { put16(f, entry_b(xb, 124), static_cast<std::uint16_t>((le16(f, entry_b(xb, 124)) & 0x01FF) | 120 << 9)); }},
        {"an entry of no mapping",
         [&](std::string& f) { put16(f, entry_b(xb, 126) - 2, static_cast<std::uint16_t>(le16(f, entry_b(xb, 126) - 2) | 0x000F)); }},
        {"a last string without its zero byte",
         [&](std::string& f) { f[strings_at + (le16(f, p + 2) & 0x0FFF) - 1] = 'z'; }},
        {"an empty string", [&](std::string& f) { f[strings_at] = 0; }},
        {"a base form outside its home block",
         [&](std::string& f) {
             // "plain" spelt as one of the same length that belongs elsewhere.
             const std::size_t at = f.find(std::string("plain") + '\0', strings_at);
             ASSERT_LT(at, p + BG_BLOCK_SIZE);
             for (char c = 'a'; c <= 'z'; ++c) {
                 const std::string other = std::string("plai") + c;
                 if (bg::hash(m, other.c_str()) != plain) {
                     f.replace(at, 5, other);
                     return;
                 }
             }
         }},
        {"a string spelt twice in a home block",
         [&](std::string& f) {
             // The first of two strings of one length takes the other's text.
             std::vector<std::pair<std::size_t, std::size_t>> all;  // offset, length
             for (std::size_t at = strings_at, end = at + (le16(f, p + 2) & 0x0FFF); at < end;) {
                 const std::size_t len = f.find('\0', at) - at;
                 all.emplace_back(at, len);
                 at += len + 1;
             }
             for (std::size_t i = 0; i < all.size(); ++i)
                 for (std::size_t j = i + 1; j < all.size(); ++j)
                     if (all[i].second == all[j].second && f.compare(all[i].first, all[i].second, f, all[j].first, all[j].second) != 0) {
                         f.replace(all[i].first, all[i].second, f.substr(all[j].first, all[j].second));
                         return;
                     }
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string f = good;
        d.make(f);
        ASSERT_NE(f, good);
        write("A.EKL", f);
        const int a = BGopen("A.EKL", "r");
        auto image = ImageWalk::of(a);
        EXPECT_FALSE(image && image->read());
        BGclose(a);
    }
    BGclose(m);
}

// Files filled at random (short base forms in a small file, so that chains
// overflow and overflow blocks hold several chains; pairs removed, aged and
// changed, so that strings are left without entries and annotations are
// spelt like base forms): the image walk takes each and reads it as the
// listings do.
TEST_F(Walk, ReadsRandomFilesAsTheListings) {
    std::mt19937 random(20270101);
    int overflowed = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int m = make("RANDOM.EKL", 5);
        for (const char* name : {"Sets", "words", "pos", "notes"}) BGcreat_m(m, name);
        const auto word = [&](int letters) {
            std::string w;
            for (int i = 1 + static_cast<int>(random() % static_cast<unsigned>(letters)); i > 0; --i)
                w += static_cast<char>('a' + random() % 6);
            return w;
        };
        // Base forms of two home blocks, so that their chains overflow, and a
        // few of any.
        std::vector<std::string> bases;
        for (unsigned home : {2u + static_cast<unsigned>(round % 3), 6u}) {
            auto some = homed(m, home, 55 + static_cast<int>(random() % 20), std::string(1, static_cast<char>('p' + round % 5)));
            bases.insert(bases.end(), some.begin(), some.end());
        }
        for (int i = 0; i < 12; ++i) bases.push_back(word(4));
        std::shuffle(bases.begin(), bases.end(), random);
        std::vector<std::pair<std::string, std::string>> added;
        for (const std::string& base : bases) {
            const int pairs = 1 + static_cast<int>(random() % 3 == 0);
            for (int j = 0; j < pairs; ++j) {
                const int mapping = 2 + static_cast<int>(random() % 3);
                const std::string annotation = random() % 4 ? word(3) : bases[random() % bases.size()];
                BGadd_pair(m, mapping, base, annotation, static_cast<int>(random() % 4 == 0),
                           static_cast<int>(random() % 5 == 0));
                added.emplace_back(base, annotation);
                if (random() % 9 == 0) {
                    const auto& [b, a] = added[random() % added.size()];
                    BGdel_pair(m, mapping, b, a);
                }
                if (random() % 11 == 0) BGage(m, mapping, base, annotation, 1);
            }
        }
        BGclose(m);
        const std::string bytes = read("RANDOM.EKL");
        for (std::size_t b = BG_BLOCK_SIZE; b < bytes.size(); b += BG_BLOCK_SIZE) overflowed += le16(bytes, b) >> 15;
        m = BGopen("RANDOM.EKL", "r");
        auto image = ImageWalk::of(m);
        ASSERT_TRUE(image && image->read());
        for (int mapping = 1; mapping <= BGmapcount(m); ++mapping)
            for (std::uint16_t wanted : {0x1E, 0x1C, 0x08})
                EXPECT_EQ(image_walked(*image, m, mapping, wanted), listed_wanted(m, mapping, wanted))
                    << "mapping " << mapping << " wanted " << wanted;
        BGclose(m);
        std::remove("RANDOM.EKL");
    }
    EXPECT_GT(overflowed, 12) << "too few chains overflowed to show anything";
}

}  // namespace
}  // namespace lexdb_test
