// The bulk fill against BGadd_pair: the same pairs into two new files of
// one size must give the same bytes, through long overflow chains, and the
// same reports when a file fills up or a mapping does not exist.
#include <algorithm>
#include <filesystem>
#include <map>

#include "lexdb/block_file.hpp"
#include "lexdb/internal/file_hash.hpp"
#include "lexdb/rebuild.hpp"
#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

struct Pair {
    int mapping;
    std::string base, annotation;
    int automatic, aged;
};

// Pairs whose base forms crowd a few home blocks and whose annotations are
// long, so that chains run through several overflow blocks.
std::vector<Pair> crowded(int count) {
    std::vector<Pair> out;
    for (int i = 0; i < count; ++i) {
        const std::string base = "b" + std::to_string(i % 41) + std::string(static_cast<std::size_t>(i % 41 % 5 * 20), 'y');
        std::string annotation = "annotation " + std::to_string(i * 37 % 101);
        if (i % 4 == 0) annotation += std::string(static_cast<std::size_t>(i % 60), 'z');
        out.push_back({1 + i % 2, base, i % 11 == 0 ? base : annotation, i % 5 == 0, i % 3 == 0});
    }
    out.push_back({1, "b1", "annotation 37", 0, 0});  // a pair stored twice
    out.push_back({1, "b1", "annotation 37", 0, 0});
    return out;
}

// Pairs whose strings are one or two characters long and all but the base
// forms' go to home block 1 of a 5K file, so that the block runs out of
// string numbers (127) with bytes to spare and its chain goes on for that
// alone; every ninth pair has such a string as its base form, which needs
// room for its entry there too.
std::vector<Pair> short_strings(int count) {
    std::vector<std::string> homed;
    for (int a = 0; a < 95 && static_cast<int>(homed.size()) < count; ++a)
        for (int b = -1; b < 95 && static_cast<int>(homed.size()) < count; ++b) {
            std::string s(1, static_cast<char>(32 + a));
            if (b >= 0) s += static_cast<char>(32 + b);
            if (bg::home_hash(7, s.data(), s.size()) == 1) homed.push_back(s);
        }
    std::vector<Pair> out;
    for (int i = 0; i < static_cast<int>(homed.size()); ++i) {
        if (i % 9 == 4)
            out.push_back({1, homed[static_cast<std::size_t>(i)], "x", 0, 0});
        else
            out.push_back({1 + i % 2, "b" + std::to_string(i / 25), homed[static_cast<std::size_t>(i)], 0, i % 3 == 0});
    }
    return out;
}

// The pairs with each base form's pairs together, as a rebuild reads them:
// long runs of one base form, whose entries fill its block and go on in the
// next blocks of its chain.
std::vector<Pair> grouped(int count) {
    auto out = crowded(count);
    std::stable_sort(out.begin(), out.end(), [](const Pair& a, const Pair& b) { return a.base < b.base; });
    return out;
}

// Where a reader would have found each string: one id for each text, but a
// few texts read from two places (two ids, one text), and now and then an
// id the fill cannot use.
struct Ids {
    std::uint32_t base, annotation;
};
std::vector<Ids> ids_of(const std::vector<Pair>& pairs) {
    std::map<std::string, std::uint32_t> first, second;
    // Spread over the ids' range: even ids for the first places, odd for
    // the second.
    const auto id = [](std::map<std::string, std::uint32_t>& known, const std::string& text, std::uint32_t odd) {
        const auto next = static_cast<std::uint32_t>(known.size() * 2 * 1031 % (1u << 18)) | odd;
        return known.try_emplace(text, next).first->second;
    };
    std::vector<Ids> out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::uint32_t annotation = id(first, pairs[i].annotation, 0);
        if (i % 7 == 3) annotation = id(second, pairs[i].annotation, 1);
        if (i % 97 == 50) annotation = 1u << 18;  // none usable
        out.push_back({id(first, pairs[i].base, 0), annotation});
    }
    return out;
}

// Ids that number the texts one to one, as a reader of the whole file gives
// them: base forms and annotations of one text share one.
std::vector<Ids> numbered(const std::vector<Pair>& pairs) {
    std::map<std::string, std::uint32_t> known;
    const auto id = [&known](const std::string& text) {
        return known.try_emplace(text, static_cast<std::uint32_t>(known.size())).first->second;
    };
    std::vector<Ids> out;
    for (const Pair& p : pairs) {
        const std::uint32_t annotation = id(p.annotation);
        out.push_back({id(p.base), annotation});
    }
    return out;
}

class Bulk : public Engine {
protected:
    int fresh(const std::string& name, unsigned k) {
        int m = make(name, k);
        BGcreat_m(m, "words");
        BGcreat_m(m, "pos");
        BGfull_report(m, "full");
        return m;
    }
    void one_by_one(const std::string& name, unsigned k, const std::vector<Pair>& pairs) {
        const int m = fresh(name, k);
        for (const Pair& p : pairs) BGadd_pair(m, p.mapping, p.base, p.annotation, p.automatic, p.aged);
        BGclose(m);
    }
    void in_bulk(const std::string& name, unsigned k, const std::vector<Pair>& pairs) {
        const int m = fresh(name, k);
        BulkFile bulk(m);
        for (const Pair& p : pairs) bulk.add_pair(p.mapping, p.base, p.annotation, p.automatic, p.aged);
        bulk.finish();
        BGclose(m);
    }
    // Through the add_pair that takes the strings' places; with `scratch`,
    // into a file that lives in memory until it is complete, as a rebuild
    // makes it, and that only then takes the name.
    void by_ids(const std::string& name, unsigned k, const std::vector<Pair>& pairs, bool scratch) {
        const std::string made = scratch ? "SCRATCH.TMP" : name;
        if (scratch) BIunnamed(made, name, -1, false);
        const int m = fresh(made, k);
        const auto ids = ids_of(pairs);
        BulkFile bulk(m);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            bulk.add_pair(p.mapping, p.base, ids[i].base, p.annotation, ids[i].annotation, p.automatic, p.aged);
        }
        bulk.finish();
        if (scratch) BIunnamed(made, name, -1, true);
        BGclose(m);
    }
    // With expect_ids and ids that name texts one to one.  From the middle
    // on, one pair in 50 comes without usable ids, all in one way: by its
    // texts, or with a base form's or an annotation's id too large; with
    // `late`, expect_ids comes after the first pair.
    enum class Odd { none, text, large_base, large_annotation, late };
    void expecting_ids(const std::string& name, unsigned k, const std::vector<Pair>& pairs, Odd odd) {
        const int m = fresh(name, k);
        const auto ids = numbered(pairs);
        BulkFile bulk(m);
        if (odd == Odd::late) bulk.add_pair(pairs[0].mapping, pairs[0].base, pairs[0].annotation, pairs[0].automatic,
                                             pairs[0].aged);
        bulk.expect_ids();
        for (std::size_t i = odd == Odd::late ? 1 : 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            const bool other = i >= pairs.size() / 2 && i % 50 == 7;
            if (other && odd == Odd::text)
                bulk.add_pair(p.mapping, p.base, p.annotation, p.automatic, p.aged);
            else if (other && odd == Odd::large_base)
                bulk.add_pair(p.mapping, p.base, 1u << 18, p.annotation, ids[i].annotation, p.automatic, p.aged);
            else if (other && odd == Odd::large_annotation)
                bulk.add_pair(p.mapping, p.base, ids[i].base, p.annotation, 1u << 18, p.automatic, p.aged);
            else
                bulk.add_pair(p.mapping, p.base, ids[i].base, p.annotation, ids[i].annotation, p.automatic, p.aged);
        }
        bulk.finish();
        BGclose(m);
    }
};

TEST_F(Bulk, FillsAsBGadd_pairFills) {
    struct Case {
        unsigned k;
        int pairs;
    } cases[] = {{5, 40}, {5, 88}, {12, 300}, {30, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + "K, " + std::to_string(c.pairs) + " pairs");
        const auto pairs = crowded(c.pairs);
        one_by_one("ONE.EKL", c.k, pairs);
        in_bulk("BULK.EKL", c.k, pairs);
        const std::string one = read("ONE.EKL");
        EXPECT_TRUE(read("BULK.EKL") == one) << "the files differ";
        int overflowed = 0;
        const auto n = static_cast<std::size_t>(le32(one, 508));
        for (std::size_t b = n + 1; b * 512 < one.size(); ++b) overflowed += (le16(one, b * 512) & 0x8000) != 0;
        if (c.pairs == 88) {
            EXPECT_GE(overflowed, 1) << "no chain through the overflow area: no test";
        }
    }
}

// The places the strings were read from only spare work: the file is the
// same, in a file of its own or filled in the block layer's bytes, with
// annotations and base forms met again and chains that overflow.
TEST_F(Bulk, FillsByPlacesAsBGadd_pairFills) {
    struct Case {
        unsigned k;
        int pairs;
        bool grouped;
    } cases[] = {{5, 88, false}, {5, 88, true}, {12, 300, true}, {30, 600, false}, {30, 600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + "K, " + std::to_string(c.pairs) + " pairs" +
                     (c.grouped ? ", grouped" : ""));
        const auto pairs = c.grouped ? grouped(c.pairs) : crowded(c.pairs);
        one_by_one("ONE.EKL", c.k, pairs);
        by_ids("IDS.EKL", c.k, pairs, false);
        by_ids("MEMORY.EKL", c.k, pairs, true);
        const std::string one = read("ONE.EKL");
        EXPECT_TRUE(read("IDS.EKL") == one) << "the files differ";
        EXPECT_TRUE(read("MEMORY.EKL") == one) << "the file filled in memory differs";
        int overflowed = 0;
        const auto n = static_cast<std::size_t>(le32(one, 508));
        for (std::size_t b = 1; b * 512 < one.size(); ++b) overflowed += (le16(one, b * 512) & 0x8000) != 0;
        EXPECT_GE(overflowed, 1) << "no chain overflows: no test";
        (void)n;
    }
}

// Filled in bulk, the file reads back as any other, and the engine goes on
// adding to it where the bulk fill stopped.
TEST_F(Bulk, TheEngineTakesOverAfterwards) {
    const auto pairs = crowded(60);
    one_by_one("ONE.EKL", 12, pairs);
    const int m = fresh("BULK.EKL", 12);
    {
        BulkFile bulk(m);
        for (const Pair& p : pairs) bulk.add_pair(p.mapping, p.base, p.annotation, p.automatic, p.aged);
        bulk.finish();
    }
    const int one = BGopen("ONE.EKL", "r+");
    for (int mapping = 1; mapping <= 2; ++mapping) EXPECT_EQ(bases(m, mapping), bases(one, mapping));
    EXPECT_EQ(glosses(m, 1, "b1"), glosses(one, 1, "b1"));
    BGadd_pair(m, 2, "b1", "after", 0, 0);
    BGadd_pair(one, 2, "b1", "after", 0, 0);
    BGclose(m);
    BGclose(one);
    EXPECT_TRUE(read("BULK.EKL") == read("ONE.EKL")) << "the files differ";
}

TEST_F(Bulk, ReportsAsBGadd_pairReports) {
    const auto pairs = crowded(400);  // more than 5K takes
    EXPECT_EXIT(one_by_one("ONE.EKL", 5, pairs), ::testing::ExitedWithCode(301 % 256), "^full\n$");
    EXPECT_EXIT(in_bulk("BULK.EKL", 5, pairs), ::testing::ExitedWithCode(301 % 256), "^full\n$");
    EXPECT_EXIT(expecting_ids("IDS.EKL", 5, pairs, Odd::none), ::testing::ExitedWithCode(301 % 256), "^full\n$");
    // One record that outgrows its chain, whose last copy is in the
    // overflow area when no block is left.
    const std::vector<Pair> one_record(400, Pair{1, "b", "a", 0, 0});
    EXPECT_EXIT(one_by_one("ONE.EKL", 5, one_record), ::testing::ExitedWithCode(301 % 256), "^full\n$");
    EXPECT_EXIT(expecting_ids("IDS.EKL", 5, one_record, Odd::none), ::testing::ExitedWithCode(301 % 256),
                "^full\n$");
    const int m = fresh("MAP.EKL", 5);
    BulkFile bulk(m);
    EXPECT_EXIT(bulk.add_pair(3, "a", "b", 0, 0), ::testing::ExitedWithCode(301 % 256),
                "^Internal error: BGadd_pair\n$");
    EXPECT_EXIT(bulk.add_pair(1, "a", "", 0, 0), ::testing::ExitedWithCode(301 % 256),
                "^Internal error: BG.add_bgstr\n$");
    // A mapping created once the fill has begun is one it takes.
    ASSERT_EQ(BGcreat_m(m, "third"), 3);
    bulk.add_pair(3, "a", "b", 0, 0);
    bulk.finish();
    EXPECT_EQ(glosses(m, 3, "a"), (std::vector<std::string>{"b"}));
}

// A fill told to is not ended by records that do not fit: it says so and
// adds nothing more, whichever way the pairs come, also with pairs given
// after that; the file, never complete, is dropped; and the next try, in
// the same process, fills a larger file as BGadd_pair does.
TEST_F(Bulk, ToldWhenTheRecordsDoNotFit) {
    enum Way { TEXTS, PLACES, NUMBERED };
    const std::vector<Pair> one_record(400, Pair{1, "b", "a", 0, 0});  // outgrows its chain
    for (const auto& pairs : {crowded(400), one_record}) {
        const auto places = ids_of(pairs);
        const auto numbers = numbered(pairs);
        for (const Way way : {TEXTS, PLACES, NUMBERED}) {
            SCOPED_TRACE("way " + std::to_string(way) + ", " + std::to_string(pairs.size()) + " pairs");
            for (const unsigned k : {5u, 30u}) {
                BIunnamed("TRY.TMP", "TRY.EKL", -1, false);
                const int m = fresh("TRY.TMP", k);
                BulkFile bulk(m);
                bulk.tell_when_full();
                if (way == NUMBERED) bulk.expect_ids();
                for (std::size_t i = 0; i < pairs.size(); ++i) {
                    const Pair& p = pairs[i];
                    const auto& ids = way == PLACES ? places[i] : numbers[i];
                    if (way == TEXTS)
                        bulk.add_pair(p.mapping, p.base, p.annotation, p.automatic, p.aged);
                    else
                        bulk.add_pair(p.mapping, p.base, ids.base, p.annotation, ids.annotation, p.automatic, p.aged);
                }
                EXPECT_EQ(bulk.full(), k == 5);
                if (bulk.full()) {
                    BGclose(m);
                    EXPECT_FALSE(std::filesystem::exists("TRY.EKL"));
                    continue;
                }
                bulk.finish();
                BIunnamed("TRY.TMP", "TRY.EKL", -1, true);
                BGclose(m);
                one_by_one("ONE.EKL", k, pairs);
                EXPECT_TRUE(read("TRY.EKL") == read("ONE.EKL")) << "the files differ";
                std::filesystem::remove("TRY.EKL");
            }
        }
    }
}

TEST_F(Bulk, TakesOnlyAFileWithoutPairs) {
    const int m = fresh("USED.EKL", 5);
    BGadd_pair(m, 1, "a", "b", 0, 0);
    EXPECT_EXIT(BulkFile{m}, ::testing::ExitedWithCode(301 % 256), "^Internal error: BulkFile\n$");
}

}  // namespace
}  // namespace lexdb_test

namespace lexdb_test {
namespace {

// Ids that name texts one to one let the fill search no block; the file is
// the same, also when such pairs stop coming half-way and the blocks are
// searched again from there, and when the promise comes too late to hold.
TEST_F(Bulk, FillsByNumberedTextsAsBGadd_pairFills) {
    struct Case {
        unsigned k;
        int pairs;
        bool grouped;
        Odd odd;
    } cases[] = {{5, 88, false, Odd::none},   {5, 88, true, Odd::none},   {12, 300, true, Odd::none},
                 {30, 600, false, Odd::none}, {30, 600, true, Odd::none}, {30, 600, true, Odd::text},
                 {30, 600, false, Odd::large_base}, {12, 300, true, Odd::large_annotation},
                 {12, 300, false, Odd::late}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + "K, " + std::to_string(c.pairs) + " pairs" +
                     (c.grouped ? ", grouped" : "") + ", odd " + std::to_string(static_cast<int>(c.odd)));
        const auto pairs = c.grouped ? grouped(c.pairs) : crowded(c.pairs);
        one_by_one("ONE.EKL", c.k, pairs);
        expecting_ids("IDS.EKL", c.k, pairs, c.odd);
        const std::string one = read("ONE.EKL");
        EXPECT_TRUE(read("IDS.EKL") == one) << "the files differ";
        int overflowed = 0;
        for (std::size_t b = 1; b * 512 < one.size(); ++b) overflowed += (le16(one, b * 512) & 0x8000) != 0;
        EXPECT_GE(overflowed, 1) << "no chain overflows: no test";
    }
}

}  // namespace
}  // namespace lexdb_test

namespace lexdb_test {
namespace {

// A block out of string numbers is full whatever bytes it has left, in
// every way the fill can go.
TEST_F(Bulk, FillsBlocksOutOfStringNumbersAsBGadd_pairFills) {
    const auto pairs = short_strings(200);
    one_by_one("ONE.EKL", 5, pairs);
    in_bulk("BULK.EKL", 5, pairs);
    by_ids("IDS.EKL", 5, pairs, false);
    expecting_ids("NUMBERED.EKL", 5, pairs, Odd::none);
    const std::string one = read("ONE.EKL");
    EXPECT_TRUE(read("BULK.EKL") == one) << "the files differ";
    EXPECT_TRUE(read("IDS.EKL") == one) << "the file filled by places differs";
    EXPECT_TRUE(read("NUMBERED.EKL") == one) << "the file filled by numbered texts differs";
    // Block 1 took 127 strings and then overflowed with bytes to spare.
    int strings = 0;
    const std::size_t end = 512 + 4 + (le16(one, 512 + 2) & 0x0FFFu);
    for (std::size_t at = 512 + 4; at < end; ++at) strings += one[at] == 0;
    EXPECT_EQ(strings, 127);
    EXPECT_NE(le16(one, 512) & 0x8000, 0);
    EXPECT_LT((le16(one, 512) & 0x0FFF) + (le16(one, 512 + 2) & 0x0FFF), 508 - 8) << "no bytes to spare: no test";
}

}  // namespace
}  // namespace lexdb_test
