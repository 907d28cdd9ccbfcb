/*
 * Checks how puzzles, given as a list of minimum move counts, are dealt into the sections of a
 * level design, and how the result converts to runtime values and back. makeLevelSpec goes through
 * the list with one current section: a count within its limits is placed, one below is left out,
 * and one above is left out too but moves on to the next section. A full section also gives way to
 * the next. The two resulting tables are linked: a section's begin and end are map indexes, and a
 * map record names its section and puzzle.
 */
#include "core/LevelCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Level ids placed in a section, in map order.
std::vector<int> levelIdsOf(const LevelCatalogue& cat, std::size_t section) {
    // Unfilled records are skipped because the map can have more places than puzzles. A level id
    // is the puzzle's index in the move list.
    std::vector<int> ids;
    for (const LevelMapRecord& r : cat.map)
        if (r.filled() && r.spec_id == static_cast<int>(section)) ids.push_back(r.level_id);
    return ids;
}

TEST(LevelSpec, BuilderFillsTheTutorialSectionsInOrder) {
    // The first five counts fill section 0, so the first 8 goes to section 1 although section 0
    // allows 8 as well.
    const LevelCatalogue cat = makeLevelSpec(builtInLevelSpec(), {2, 3, 3, 5, 6, 8, 8, 8, 9});
    EXPECT_EQ(levelIdsOf(cat, 0), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(levelIdsOf(cat, 1), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(cat.spec[0].count, 5);
    EXPECT_EQ(cat.spec[0].begin, 0);
    EXPECT_EQ(cat.spec[0].end, 4);
    EXPECT_EQ(cat.spec[1].count, 4);
    EXPECT_EQ(cat.spec[1].begin, 5);
    EXPECT_EQ(cat.spec[1].end, 8);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cat.map[i].mode_level_id, i + 1);
    // Numbers within a mode start at 1 and are counted separately for each mode, so map index 5 is
    // challenge 1.
    for (int i = 5; i < 9; ++i) EXPECT_EQ(cat.map[i].mode_level_id, i - 4);
    EXPECT_FALSE(cat.map[9].filled());
    EXPECT_EQ(cat.placed, 9);
    // Sections never reached keep their design and stay empty.
    EXPECT_EQ(cat.spec[2].count, 0);
    EXPECT_EQ(cat.spec[2].begin, -1);
    EXPECT_EQ(cat.spec[2].num, 750);
}

TEST(LevelSpec, EmptySectionLeavesOutThePuzzleThatMovesItOn) {
    const std::vector<LevelSpecRecord> table = builtInLevelSpec();
    std::vector<int> moves;
    // Sections 0 to 15 are filled exactly, so nothing is left out before the part under test.
    for (std::size_t s = 0; s < 16; ++s)
        for (int i = 0; i < table[s].num; ++i) moves.push_back(table[s].min);
    const int firstOut = static_cast<int>(moves.size());
    moves.push_back(31);  // arrives while section 16 (relax level 8, 0 to 0) is current
    moves.push_back(31);
    moves.push_back(32);
    const LevelCatalogue cat = makeLevelSpec(table, moves);

    for (std::size_t s = 0; s < 16; ++s) EXPECT_EQ(cat.spec[s].count, table[s].num) << "section " << s;
    EXPECT_EQ(cat.spec[16].count, 0);
    EXPECT_EQ(cat.spec[16].begin, -1);
    EXPECT_EQ(levelIdsOf(cat, 17), (std::vector<int>{firstOut + 1, firstOut + 2}));
    // The map has no gap for the lost puzzle, so from here a level id is one higher than its map
    // index.
    const LevelMapRecord& first17 = cat.map[cat.spec[17].begin];
    EXPECT_EQ(first17.level_id, firstOut + 1);
    // Challenge numbering runs on from the challenge sections before it.
    int challengeBefore = 0;
    for (std::size_t s = 0; s < 16; ++s)
        if (table[s].type == "c") challengeBefore += table[s].num;
    EXPECT_EQ(first17.mode_level_id, challengeBefore + 1);
    EXPECT_EQ(cat.placed, firstOut + 2);
}

TEST(LevelSpec, OutOfOrderCountsAreLeftOut) {
    // 9 lies above section 0 (1 to 8): on to section 1, which 2 lies below; 10 lies above
    // section 1: on to section 2, which 8 lies below and the last 10 joins.
    const LevelCatalogue cat = makeLevelSpec(builtInLevelSpec(), {1, 9, 2, 10, 8, 10});
    EXPECT_EQ(levelIdsOf(cat, 0), (std::vector<int>{0}));
    EXPECT_EQ(cat.spec[0].count, 1);  // left before it was full
    EXPECT_EQ(cat.spec[1].count, 0);
    EXPECT_EQ(cat.spec[1].begin, -1);
    EXPECT_EQ(levelIdsOf(cat, 2), (std::vector<int>{5}));
    EXPECT_EQ(cat.map[1].mode_level_id, 2);  // relax numbering goes on over the gap
    EXPECT_EQ(cat.placed, 2);
}

TEST(LevelSpec, FullSetPlacesTenThousand) {
    const std::vector<LevelSpecRecord> table = builtInLevelSpec();
    std::vector<int> moves;
    for (std::size_t s = 0; s < table.size(); ++s) {
        // Getting past an empty section costs one puzzle, which must lie above that section's
        // limits; the maximum of the section before serves for this. The list is thus longer than
        // the map by the number of empty sections. Section 0 must not be empty, as there is none
        // before it.
        if (table[s].num == 0) moves.push_back(table[s - 1].max);
        for (int i = 0; i < table[s].num; ++i) moves.push_back(table[s].max);
    }
    ASSERT_EQ(moves.size(), 10003u);
    const LevelCatalogue cat = makeLevelSpec(table, moves);
    EXPECT_EQ(cat.placed, kLevelMapCapacity);
    for (std::size_t s = 0; s < table.size(); ++s) EXPECT_EQ(cat.spec[s].count, table[s].num) << "section " << s;
    EXPECT_TRUE(cat.map.back().filled());
    EXPECT_EQ(cat.spec.back().end, kLevelMapCapacity - 1);
}

TEST(LevelSpec, ValuesRoundTripAndMalformedOnesAreRefused) {
    const LevelCatalogue cat = makeLevelSpec(builtInLevelSpec(), {2, 3, 3, 5, 6, 8, 8, 8, 9});
    std::vector<LevelSpecRecord> spec;
    std::vector<LevelMapRecord> map;
    std::string error;
    ASSERT_TRUE(levelSpecFromValue(levelSpecToValue(cat.spec), spec, error)) << error;
    ASSERT_TRUE(levelMapFromValue(levelMapToValue(cat.map), map, error)) << error;
    EXPECT_EQ(spec, cat.spec);
    EXPECT_EQ(map, cat.map);

    rt::Value badSection = levelSpecToValue(cat.spec);
    // The damage sits at a known index, so the error can be checked for naming the right section.
    badSection.at(3)["min"] = "ten";
    rt::Value badMap = levelMapToValue(cat.map);
    // A fractional id must be refused, not cut down to 1.
    badMap.at(2) = rt::Record{{"spec_id", 0}, {"level_id", 1.5}, {"mode_level_id", 3}};
    struct Case {
        const char* name;
        rt::Value spec, map;
        const char* reason;
    };
    const Case cases[] = {
        {"spec not an array", rt::Value(7), levelMapToValue(cat.map), "not an array of sections"},
        {"field of another type", badSection, levelMapToValue(cat.map), "section 3"},
        {"map not an array", levelSpecToValue(cat.spec), rt::Value("x"), "not an array of map records"},
        {"fractional id", levelSpecToValue(cat.spec), badMap, "map record 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        error.clear();
        // The map is read only after the spec was accepted, so the two map cases carry a good
        // spec; otherwise the spec's error would hide theirs.
        const bool ok = levelSpecFromValue(c.spec, spec, error) && levelMapFromValue(c.map, map, error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
