// The puzzle-set generator on a small design: the same bytes whatever the number of threads,
// and a set the game's own reader accepts with every stored solution playable.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/PuzzleData.h"
#include "runtime/Amf3.h"
#include "tools/generator/Generator.h"

namespace {

// Two tutorial sections, two short ones, an empty one (a left-out puzzle follows it) and a
// last section with deep sets asked for; a search small enough for a few seconds.
generator::Options smallRun(std::uint64_t seed, int threads) {
    generator::Options o;
    o.seed = seed;
    o.threads = threads;
    o.quiet = true;
    o.table = {{0, "r", 1, 8, 5, 0, -1, -1},    {0, "c", 8, 9, 5, 0, -1, -1}, {1, "r", 10, 11, 12, 0, -1, -1},
               {1, "c", 12, 13, 12, 0, -1, -1}, {2, "r", 0, 0, 0, 0, -1, -1}, {2, "c", 14, 100, 6, 0, -1, -1}};
    o.search.islands = 3;
    o.search.population = 24;
    o.search.patience = 300;
    o.search.batch = 48;
    o.search.checkEvery = 2;
    o.search.maxEvaluations = 60000;
    o.deep = {{16, 3}};
    return o;
}

std::map<std::string, rt::Bytes> filesOf(const generator::Options& options) {
    PuzzleData data;
    std::string error;
    EXPECT_TRUE(generator::generate(options, data, error)) << error;
    std::map<std::string, rt::Bytes> files;
    for (const auto& [name, value] : data.toValues()) files[name] = rt::amf3::encode(value);
    return files;
}

TEST(Generator, GivesTheSameBytesWithOneAndFourThreads) {
    const auto one = filesOf(smallRun(7, 1));
    const auto four = filesOf(smallRun(7, 4));
    ASSERT_EQ(one.size(), 6u);
    for (const auto& [name, bytes] : one) {
        ASSERT_TRUE(four.count(name)) << name;
        EXPECT_TRUE(bytes == four.at(name)) << name << " differs between 1 and 4 threads";
    }
}

TEST(Generator, MakesASetTheReaderAcceptsWithEverySectionFilled) {
    const generator::Options options = smallRun(3, 2);
    const auto files = filesOf(options);
    PuzzleData d;
    ASSERT_NO_THROW(d = PuzzleData::read([&](const std::string& name) { return files.at(name); }));
    std::string error;
    EXPECT_TRUE(PuzzleData::checkSolutions(d, error)) << error;
    // 40 puzzles of the sections and the one left out after the empty section.
    EXPECT_EQ(d.totalLevel(), 41);
    ASSERT_EQ(d.levelSpec.size(), options.table.size());
    for (std::size_t s = 0; s < options.table.size(); ++s) EXPECT_EQ(d.levelSpec[s].count, options.table[s].num) << s;
    for (const LevelMapRecord& r : d.levelMap) {
        if (!r.filled()) continue;
        const LevelSpecRecord& section = options.table[static_cast<std::size_t>(r.spec_id)];
        const int moves = d.movesArray[static_cast<std::size_t>(r.level_id)];
        EXPECT_TRUE(moves >= section.min && moves <= section.max) << "puzzle " << r.level_id << ": " << moves;
    }
    int deep = 0;
    for (int m : d.movesArray) deep += m >= 16;
    EXPECT_GE(deep, 3);
}

}  // namespace
