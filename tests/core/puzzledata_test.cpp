#include "core/PuzzleData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/Board.h"
#include "core/Solver.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Five small puzzles of 1, 2, 3, 2 and 4 moves, in two sections of their own design.
const Rows kBoards[] = {
    {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
    {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,40,0,0", "0,0,0,40,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
    {"0,0,0,0,0,50", "0,0,0,0,0,50", "70,70,0,0,0,50", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,10,10"},
    {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,40,0,0,0", "0,0,40,0,0,0", "0,0,0,0,0,0", "0,0,0,10,10,0"},
    {"11,11,0,0,0,40", "0,0,0,0,0,40", "70,70,0,0,41,51", "0,0,0,0,41,51", "0,0,0,0,0,51", "0,0,0,0,10,10"},
};

// A shortest solution without its final slide, as move records.
std::string answerOf(const Rows& rows, int& moves) {
    Board board;
    std::string error;
    EXPECT_TRUE(Board::parse(rows, board, error)) << error;
    Solver solver;
    const Solver::Result r = solver.solve(board.layout, board.start);
    moves = r.moves;
    std::string answer;
    for (int k = 0; k + 1 < r.moves; ++k) answer += moveRecord(board, r.path[k]);
    return answer;
}

PuzzleData smallSet() {
    PuzzleData d;
    for (const Rows& rows : kBoards) {
        int m = 0;
        d.answerDataArray.push_back(answerOf(rows, m));
        d.movesArray.push_back(m);
        d.starInfoArray.push_back(std::to_string(m) + "_" + std::to_string(m + 2) + "_" + std::to_string(2 * m + 4));
        d.dataArray.push_back(rows);
    }
    const std::vector<LevelSpecRecord> design = {{0, "r", 1, 3, 3, 0, -1, -1}, {0, "c", 2, 4, 2, 0, -1, -1}};
    LevelCatalogue cat = makeLevelSpec(design, d.movesArray);
    d.levelSpec = cat.spec;
    d.levelMap = cat.map;
    return d;
}

using Files = std::map<std::string, rt::Bytes>;

Files encode(const PuzzleData& d) {
    Files files;
    for (const auto& [name, value] : d.toValues()) files[name] = rt::amf3::encode(value);
    return files;
}

using EditData = std::function<void(PuzzleData&)>;
using EditFiles = std::function<void(Files&)>;

// The small set with damage done to its values, then to its encoded bytes.
Files damagedSet(const EditData& editData, const EditFiles& editFiles) {
    PuzzleData d = smallSet();
    if (editData) editData(d);
    Files files = encode(d);
    if (editFiles) editFiles(files);
    return files;
}

PuzzleData readFrom(const Files& files) {
    return PuzzleData::read([&](const std::string& name) {
        auto it = files.find(name);
        if (it == files.end()) throw rt::FileError(name, "No such file or directory");
        return it->second;
    });
}

TEST(PuzzleData, ReadsAWholeSet) {
    const PuzzleData d = smallSet();
    ASSERT_EQ(d.movesArray, (std::vector<int>{1, 2, 3, 2, 4}));
    const PuzzleData back = readFrom(encode(d));
    EXPECT_EQ(back.totalLevel(), 5);
    EXPECT_EQ(back.movesArray, d.movesArray);
    EXPECT_EQ(back.starInfoArray, d.starInfoArray);
    EXPECT_EQ(back.answerDataArray, d.answerDataArray);
    EXPECT_EQ(back.dataArray, d.dataArray);
    EXPECT_EQ(back.levelSpec, d.levelSpec);
    EXPECT_EQ(back.levelMap, d.levelMap);
}

TEST(PuzzleData, NamesTheFileAndTheReason) {
    struct Case {
        const char* name;
        EditData editData;
        EditFiles editFiles;
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", nullptr, [](Files& f) { f.erase(FNAME_ANSWER); }, FNAME_ANSWER, "No such file"},
        {"truncated file", nullptr, [](Files& f) { f[FNAME_PATERN].resize(f[FNAME_PATERN].size() / 2); }, FNAME_PATERN,
         "damaged"},
        {"not AMF3 at all", nullptr,
         [](Files& f) {
             f[FNAME_LEVELMAP] = rt::Bytes{0xff, 0x00};
         },
         FNAME_LEVELMAP, "damaged"},
        {"move count of 0", [](PuzzleData& d) { d.movesArray[2] = 0; }, nullptr, FNAME_MOVES, "element 2"},
        {"too few move counts", [](PuzzleData& d) { d.movesArray.pop_back(); }, nullptr, FNAME_MOVES,
         "4 entries for 5 puzzles"},
        {"stars out of order", [](PuzzleData& d) { d.starInfoArray[1] = "4_3_9"; }, nullptr, FNAME_STARINFO,
         "element 1"},
        {"star text cut", [](PuzzleData& d) { d.starInfoArray[0] = "1_3"; }, nullptr, FNAME_STARINFO, "element 0"},
        {"short row", [](PuzzleData& d) { d.dataArray[1][0] = "0,0,0,0,0"; }, nullptr, FNAME_PATERN,
         "puzzle 1 row 0 has 5 cells"},
        {"five rows", [](PuzzleData& d) { d.dataArray[3].pop_back(); }, nullptr, FNAME_PATERN, "puzzle 3"},
        {"short solution", [](PuzzleData& d) { d.answerDataArray[4].resize(4); }, nullptr, FNAME_ANSWER, "solution 4"},
        {"map past the set", [](PuzzleData& d) { d.levelMap[1].level_id = 99; }, nullptr, FNAME_LEVELMAP,
         "map record 1"},
        {"section past the map", [](PuzzleData& d) { d.levelSpec[1].count = 20000; }, nullptr, FNAME_LEVELSPEC,
         "section 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readFrom(damagedSet(c.editData, c.editFiles));
            ADD_FAILURE() << "read did not fail";
        } catch (const PuzzleDataError& e) {
            EXPECT_EQ(e.file(), c.file);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
        }
    }
}

// Puzzle 4 (11 at the top left, 40 and 41 upright, 51 beside the exit, 10 at the bottom):
// every record of a stored solution must be a slide the board allows.
TEST(PuzzleData, StoredSolutionsAreReplayed) {
    struct Case {
        const char* name;
        EditData edit;
        const char* reason;  // empty: the set holds
    };
    const Case cases[] = {
        {"the set as built", nullptr, ""},
        {"against the axis", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "40l1"); },
         "puzzle 4 record 0 \"40l1\" is not a legal move"},
        {"off the board", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "11r5"); },
         "puzzle 4 record 0 \"11r5\" is not a legal move"},
        {"over another block", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "51u1"); },
         "puzzle 4 record 0 \"51u1\" is not a legal move"},
        {"another way out", [](PuzzleData& d) { d.answerDataArray[1] = "40u2"; }, ""},
        {"a way that leaves the exit shut", [](PuzzleData& d) { d.answerDataArray[1] = "40u1"; },
         "puzzle 1 solution does not leave the target free"},
        {"no such block", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "12r1"); }, "puzzle 4 record 0"},
        {"no distance", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "11r0"); }, "puzzle 4 record 0"},
        {"not a code", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "1 r1"); }, "puzzle 4 record 0"},
        {"one record short",
         [](PuzzleData& d) {
             d.answerDataArray[4].resize(8);
             d.movesArray[4] = 3;
         },
         "puzzle 4 solution does not leave the target free to slide out"},
        {"target already out",
         [](PuzzleData& d) {
             d.answerDataArray[0] = "70r4";
             d.movesArray[0] = 2;
         },
         "puzzle 0 solution does not leave the target free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Files files = damagedSet(c.edit, nullptr);
        const PuzzleData d = readFrom(files);
        std::string error;
        EXPECT_EQ(PuzzleData::checkSolutions(d, error), std::string(c.reason).empty()) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The packed load replays as it reads the layouts, with the same verdict.
        std::string packed;
        try {
            PuzzleSet::read([&](const std::string& name) { return files.at(name); }, true);
        } catch (const PuzzleDataError& e) {
            EXPECT_EQ(e.file(), FNAME_ANSWER);
            packed = e.reason();
        }
        EXPECT_EQ(packed, std::string(c.reason).empty() ? "" : error);
    }
}

// The data checker tool on a folder written from a set, with one fault each.
class PuzzleCheckTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("puzzlecheck_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const Files& files) {
        for (const auto& [name, bytes] : files) {
            std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // Runs the tool on the folder; returns its exit status and fills its output.
    int check(std::string& output) {
        const std::string command =
            std::string(SLIDEOUT_BIN_DIR) + "/puzzlecheck " + dir_.string() + " --own-table 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[512];
        output.clear();
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

TEST_F(PuzzleCheckTool, AcceptsASoundSetAndPrintsItsFigures) {
    write(encode(smallSet()));
    std::string output;
    EXPECT_EQ(check(output), 0) << output;
    EXPECT_NE(output.find("5 puzzles, 5 in the catalogue, most moves 4, 0 puzzles of 37 moves or more"),
              std::string::npos)
        << output;
}

TEST_F(PuzzleCheckTool, RejectsDamagedCopies) {
    struct Case {
        const char* name;
        EditData editData;
        EditFiles editFiles;
        const char* expected;
    };
    const Case cases[] = {
        {"one wrong move count", [](PuzzleData& d) { d.movesArray[2] = 2; }, nullptr,
         "moves.dat: puzzle 2 is given 2 moves, the solver needs 3"},
        {"one illegal solution step", [](PuzzleData& d) { d.answerDataArray[4].replace(0, 4, "70r4"); }, nullptr,
         "answer.dat: puzzle 4 record 0 \"70r4\" is not a legal move"},
        {"a truncated file", nullptr, [](Files& f) { f[FNAME_MOVES].resize(f[FNAME_MOVES].size() - 3); },
         "moves.dat: damaged"},
        {"a solution one record short",
         [](PuzzleData& d) {
             d.answerDataArray[4].resize(8);
             d.movesArray[4] = 3;
         },
         nullptr, "answer.dat: puzzle 4 solution does not leave the target free"},
        {"a puzzle reachable from another",
         [](PuzzleData& d) {
             d.dataArray[3] = {"0,0,0,0,0,0",  "0,0,0,0,0,0", "0,70,70,40,0,0",
                               "0,0,0,40,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"};
             int m = 0;
             d.answerDataArray[3] = answerOf(d.dataArray[3], m);
         },
         nullptr, "patern.dat: puzzle 3 can be reached from puzzle 1"},
        {"a repeated position",
         [](PuzzleData& d) {
             d.dataArray[3] = d.dataArray[1];
             d.answerDataArray[3] = d.answerDataArray[1];
         },
         nullptr, "patern.dat: puzzle 3 repeats an earlier position"},
        {"a catalogue not built from the counts", [](PuzzleData& d) { std::swap(d.levelMap[0], d.levelMap[1]); },
         nullptr, "levelmap.dat: map record 0 differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(damagedSet(c.editData, c.editFiles));
        std::string output;
        EXPECT_EQ(check(output), 1) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
}

}  // namespace
