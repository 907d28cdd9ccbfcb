// One rule of a valid puzzle: the row reader, the game board, the solver's board and both level
// data readers give the same verdict on every layout, and name the same fault.
#include "core/CellCodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Board.h"
#include "core/Grid.h"
#include "core/PuzzleData.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

using Rows = std::vector<std::string>;

// The smallest layout that passes: six rows of six cells with only the target 70, lying in row 2.
// Each case below changes as few rows of it as possible, so the changed rows alone explain the
// verdict.
const Rows kEmpty = {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"};

// Replaces whole rows in a copy of kEmpty, so cases cannot affect each other. The row index is
// used unchecked and must be 0 to 5; a layout with more or fewer rows has to be built another way.
Rows with(std::initializer_list<std::pair<int, const char*>> changed) {
    Rows rows = kEmpty;
    for (const auto& [row, text] : changed) rows[static_cast<std::size_t>(row)] = text;
    return rows;
}

// A set of one puzzle with these rows, as files.
std::map<std::string, rt::Bytes> oneSet(const Rows& rows) {
    // Each per-puzzle array holds exactly one entry to match the single layout, which leaves the
    // layout as the one thing that varies between cases when the loaders judge the set.
    PuzzleData d;
    d.dataArray = {rows};
    d.movesArray = {1};
    d.starInfoArray = {"1_2_3"};
    d.answerDataArray = {""};
    d.levelSpec = {{0, "r", 1, 1, 1, 1, 0, 0}};
    d.levelMap = {{0, 0, 1}};
    std::map<std::string, rt::Bytes> files;
    for (const auto& [name, value] : d.toValues()) files[name] = rt::amf3::encode(value);
    return files;
}

// The loader's verdict: "" for a set it reads, else the reason it gives for "patern.dat".
template <typename Set>
std::string loaderFault(const std::map<std::string, rt::Bytes>& files) {
    // Only PuzzleDataError counts as a verdict. If the reader asks for a name that toValues() did
    // not produce, files.at throws std::out_of_range, which passes through here and fails the
    // test.
    try {
        Set::read([&](const std::string& name) { return files.at(name); });
        return "";
    } catch (const PuzzleDataError& e) {
        EXPECT_EQ(e.file(), FNAME_PATERN);
        return e.reason();
    }
}

// readLayout sets the reference text for each case, and every other reader is then compared with
// that text rather than with the table, so two readers that word a fault differently fail even if
// both refuse the layout.
TEST(ValidPuzzle, EveryReaderGivesTheSameVerdict) {
    struct Case {
        const char* name;
        Rows rows;
        const char* fault;  // nullptr: valid; else a part of the reason every reader gives
    };
    // The tens digit of a code gives the shape: 1 is a horizontal run of 2, 2 a horizontal run of
    // 3, 4 a vertical run of 2, 5 a vertical run of 3 and 7 the target. The last digit tells
    // blocks of one shape apart, as with 11 and 12. In the wrapping case the two cells of 11 are
    // numbers 1*6+5 = 11 and 2*6+0 = 12 when counted row by row, so a check that looked only at
    // neighbouring numbers would accept them.
    const Case cases[] = {
        {"the target alone", kEmpty, nullptr},
        {"every kind",
         with({{0, "21,21,21,0,0,41"},
               {1, "0,0,0,0,0,41"},
               {3, "51,11,11,0,12,12"},
               {4, "51,0,0,0,0,0"},
               {5, "51,0,0,0,0,0"}}),
         nullptr},
        {"the target at the exit", with({{2, "0,0,0,0,70,70"}}), nullptr},
        {"a blank before a 0", with({{2, "70,70, 0,0,0,0"}}), "row 2 column 2 holds \" 0\", not a cell code"},
        {"a blank after a 0", with({{0, "0,0,0,0,0,0 "}}), "row 0 column 5 holds \"0 \""},
        {"a blank before a code", with({{2, " 70,70,0,0,0,0"}}), "not a cell code"},
        {"a 0 written twice", with({{4, "00,0,0,0,0,0"}}), "row 4 column 0 holds \"00\""},
        {"an empty cell text", with({{1, "0,,0,0,0,0"}}), "row 1 column 1 holds \"\""},
        {"a kind that is no block", with({{0, "31,31,0,0,0,0"}}), "holds \"31\""},
        {"kind 8", with({{0, "81,81,0,0,0,0"}}), "holds \"81\""},
        {"one digit", with({{0, "7,0,0,0,0,0"}}), "holds \"7\""},
        {"a leading zero", with({{0, "07,07,0,0,0,0"}}), "holds \"07\""},
        {"three digits", with({{0, "100,0,0,0,0,0"}}), "holds \"100\""},
        {"a minus sign", with({{0, "-1,0,0,0,0,0"}}), "holds \"-1\""},
        {"five cells", with({{3, "0,0,0,0,0"}}), "row 3 has 5 cells instead of 6"},
        {"seven cells", with({{3, "0,0,0,0,0,0,0"}}), "row 3 has more than 6 cells"},
        {"five rows", Rows(kEmpty.begin(), kEmpty.end() - 1), "has 5 rows instead of 6"},
        {"seven rows",
         [] {
             // with() can replace rows but not add one, so the seventh row is appended to a copy
             // here.
             Rows r = kEmpty;
             r.push_back("0,0,0,0,0,0");
             return r;
         }(),
         "has 7 rows instead of 6"},
        {"a block of one cell", with({{0, "11,0,0,0,0,0"}}), "block 11 is not one horizontal run of 2"},
        {"a block of four cells", with({{0, "11,11,11,11,0,0"}}), "block 11 is not one horizontal run of 2"},
        {"a bar of three written as two", with({{5, "0,0,0,0,20,20"}}), "block 20 is not one horizontal run of 3"},
        {"a column of three written as two", with({{0, "0,0,0,0,0,50"}, {1, "0,0,0,0,0,50"}}),
         "block 50 is not one vertical run of 3"},
        {"one code on two blocks", with({{0, "11,11,0,11,11,0"}}), "block 11 is not one horizontal run of 2"},
        {"a block overlapping another", with({{1, "0,0,0,41,0,0"}, {2, "70,70,11,11,0,0"}}),
         "block 41 is not one vertical run of 2"},
        {"a bar wrapping onto the next row", with({{1, "0,0,0,0,0,11"}, {2, "11,0,0,0,70,70"}}),
         "block 11 is not one horizontal run of 2"},
        {"a column off the bottom", with({{5, "41,0,0,0,0,0"}}), "block 41 is not one vertical run of 2"},
        {"no target", with({{2, "0,0,0,0,0,0"}}), "has no target block 70"},
        {"the target in row 3", with({{2, "0,0,0,0,0,0"}, {3, "70,70,0,0,0,0"}}),
         "target block 70 is in row 3, not in row 2"},
        {"the target upright", with({{1, "70,0,0,0,0,0"}, {2, "70,0,0,0,0,0"}}), "block 70 is not one horizontal run"},
        {"a second target", with({{2, "70,70,0,0,71,71"}}), "block 71 is a second target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool valid = c.fault == nullptr;
        LayoutCells cells{};
        std::string fault;
        EXPECT_EQ(readLayout(c.rows, cells, fault), valid);
        if (!valid) {
            // The table may hold just a fragment, so this is a substring search; the full text is
            // what the other readers are held to.
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }

        Board board;
        std::string boardFault;
        EXPECT_EQ(Board::parse(c.rows, board, boardFault), valid);
        // This also runs for valid layouts, where both texts must still agree.
        EXPECT_EQ(boardFault, fault);

        if (valid) {
            const LevelInfo info = setLevelInfo(c.rows);
            // The board can be built from text rows or from packed cells, and both routes must
            // lead to the same block information.
            EXPECT_EQ(setLevelInfo(cells).answerInfoArray, info.answerInfoArray);
            EXPECT_EQ(Board::parse(cells, board, boardFault), true);
        } else {
            try {
                setLevelInfo(c.rows);
                // setLevelInfo reports a bad layout by throwing, so without this line a silent
                // acceptance would pass. The failure is not fatal, and the loader checks below
                // still run for the case.
                ADD_FAILURE() << "the board took the layout";
            } catch (const GridError& e) {
                EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
            }
        }

        const auto files = oneSet(c.rows);
        const std::string full = loaderFault<PuzzleData>(files);
        // The two loaders must match in the whole reason, while the fault from readLayout only has
        // to appear somewhere inside it.
        EXPECT_EQ(loaderFault<PuzzleSet>(files), full);
        if (valid) {
            EXPECT_EQ(full, "");
        } else {
            EXPECT_NE(full.find(fault), std::string::npos) << full;
        }
    }
}

TEST(ValidPuzzle, APackedLayoutWithAStrayCodeIsRefused) {
    LayoutCells cells{};
    std::string fault;
    ASSERT_TRUE(readLayout(kEmpty, cells, fault)) << fault;
    // Text holding 31, 7 or 100 is already refused by readLayout, so the values are written
    // straight into packed cells to reach the check that works on those.
    for (std::uint8_t stray : {std::uint8_t{31}, std::uint8_t{7}, std::uint8_t{100}, PackedLayouts::kNoCode}) {
        LayoutCells damaged = cells;
        damaged[3] = stray;
        // The cast makes the message show a number, since a std::uint8_t would be streamed as a
        // character.
        EXPECT_FALSE(checkLayout(damaged, fault)) << int(stray);
        EXPECT_THROW(setLevelInfo(damaged), GridError) << int(stray);
    }
}

}  // namespace
