// The packed reader LevelManager loads with against the full reader: the same data from the
// same files, the same file and reason for a damaged one.
#include "core/PuzzleData.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

using Rows = std::vector<std::string>;
using Files = std::map<std::string, rt::Bytes>;

// Three small puzzles in one section each.
PuzzleData smallSet() {
    PuzzleData d;
    // Each layout is six rows of six cells, with the 70 at the left of row 2. The cases below rely
    // on these positions, so moving a block here can change what they damage.
    d.dataArray = {
        {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,40,0,0", "0,0,0,40,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
        {"0,0,0,0,0,50", "0,0,0,0,0,50", "70,70,0,0,0,50", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,10,10"},
        {"11,11,0,0,0,40", "0,0,0,0,0,40", "70,70,0,0,41,51", "0,0,0,0,41,51", "0,0,0,0,0,51", "0,0,0,0,10,10"},
    };
    d.movesArray = {2, 3, 4};
    d.starInfoArray = {"2_4_8", "3_5_10", "4_6_12"};
    d.answerDataArray = {"40d1", "10l450d3", "10l451d341u1"};
    d.levelSpec = {{0, "r", 2, 2, 1, 1, 0, 0}, {0, "c", 3, 4, 2, 2, 1, 2}};
    // Four map records stand against three layouts; the last one keeps its default members.
    d.levelMap = {{0, 0, 1}, {1, 1, 1}, {1, 2, 2}, {}};
    return d;
}

Files encode(const PuzzleData& d) {
    Files files;
    for (const auto& [name, value] : d.toValues()) files[name] = rt::amf3::encode(value);
    return files;
}

std::function<rt::Bytes(const std::string&)> from(const Files& files) {
    // The map is captured by reference, so it must outlive the returned function. Each call hands
    // out a copy of the bytes, which lets both readers start from the same files.
    return [&files](const std::string& name) {
        auto it = files.find(name);
        if (it == files.end()) throw rt::FileError(name, "No such file or directory");
        return it->second;
    };
}

void expectSameSet(const PuzzleSet& a, const PuzzleSet& b) {
    EXPECT_EQ(a.starInfoArray, b.starInfoArray);
    EXPECT_EQ(a.movesArray, b.movesArray);
    EXPECT_EQ(a.answerDataArray, b.answerDataArray);
    EXPECT_EQ(a.dataArray, b.dataArray);
    EXPECT_EQ(a.levelSpec, b.levelSpec);
    EXPECT_EQ(a.levelMap, b.levelMap);
}

TEST(PuzzleSet, ReadsTheShippedSetAsTheFullReaderDoes) {
    // The directory has to be set before either readApp call, since neither is told where the
    // files are.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    const PuzzleSet packed = PuzzleSet::readApp();
    const PuzzleData full = PuzzleData::readApp();
    ASSERT_EQ(packed.totalLevel(), 10003);
    // The full data is packed first because the two readers return different types.
    expectSameSet(packed, PuzzleSet::pack(full));
    // Every element reads back as the text the files hold.
    for (std::size_t i = 0; i < full.dataArray.size(); i += 997) {
        // Comparing two packed sets would not show a loss that packing itself causes, so some
        // elements are compared with the unpacked text. A step of 997 over 10003 puzzles picks ids
        // 0, 997 and so on to 9970, eleven in all.
        EXPECT_EQ(packed.dataArray[i], full.dataArray[i]);
        EXPECT_EQ(packed.answerDataArray[i], full.answerDataArray[i]);
        EXPECT_EQ(packed.starInfoArray[i], full.starInfoArray[i]);
    }
}

TEST(PuzzleSet, DamageIsNamedAsByTheFullReader) {
    struct Case {
        const char* name;
        // Runs before encoding, for faults the data types can hold; editFiles runs on the encoded
        // bytes, for faults they can't.
        std::function<void(PuzzleData&)> editData;
        std::function<void(Files&)> editFiles;
    };
    // Replaces record 1 of the encoded level map by decoding, changing and encoding it again. This
    // way a record can have extra, absent or fractional members and still sit in well-formed AMF3.
    auto mapRecord = [](Files& f, rt::Record r) {
        rt::Value map = rt::amf3::decode(f[FNAME_LEVELMAP]);
        map.array()[1] = rt::Value(std::move(r));
        f[FNAME_LEVELMAP] = rt::amf3::encode(map);
    };
    // Some faults depend on the small set. In the cut block, the 40 stands in column 3 of rows 2
    // and 3, and moving its lower cell to column 4 leaves the two touching only at a corner. The
    // short solution goes from 12 characters to 8, so it still divides by four, unlike the one of
    // 3 characters.
    const Case cases[] = {
        {"sound set", nullptr, nullptr},
        {"missing file", nullptr, [](Files& f) { f.erase(FNAME_MOVES); }},
        {"truncated layouts", nullptr, [](Files& f) { f[FNAME_PATERN].resize(f[FNAME_PATERN].size() - 5); }},
        {"trailing byte", nullptr, [](Files& f) { f[FNAME_LEVELMAP].push_back(0x01); }},
        {"row of five cells", [](PuzzleData& d) { d.dataArray[1][3] = "0,0,0,0,0"; }, nullptr},
        {"block cut in two", [](PuzzleData& d) { d.dataArray[0][3] = "0,0,0,0,40,0"; }, nullptr},
        {"bar of three as two", [](PuzzleData& d) { d.dataArray[1][5] = "0,0,0,0,20,20"; }, nullptr},
        {"second target", [](PuzzleData& d) { d.dataArray[0][0] = "71,71,0,0,0,0"; }, nullptr},
        {"target out of the exit row", [](PuzzleData& d) { std::swap(d.dataArray[0][2], d.dataArray[0][4]); }, nullptr},
        {"block off the board", [](PuzzleData& d) { d.dataArray[2][5] = "0,0,0,0,0,10"; }, nullptr},
        {"move count of 1000", [](PuzzleData& d) { d.movesArray[1] = 1000; }, nullptr},
        {"stars out of order", [](PuzzleData& d) { d.starInfoArray[2] = "4_9_6"; }, nullptr},
        {"solution of 3 characters", [](PuzzleData& d) { d.answerDataArray[0] = "40d"; }, nullptr},
        {"short solution", [](PuzzleData& d) { d.answerDataArray[2].resize(8); }, nullptr},
        {"too few layouts for the map", [](PuzzleData& d) { d.dataArray.pop_back(); }, nullptr},
        {"map record with a fourth member", nullptr,
         [&](Files& f) {
             mapRecord(f, {{"spec_id", 1}, {"level_id", 1}, {"mode_level_id", 1}, {"x", 2}});
         }},
        {"map record without its mode number", nullptr,
         [&](Files& f) {
             mapRecord(f, {{"spec_id", 1}, {"level_id", 1}});
         }},
        {"map record as a double", nullptr,
         [&](Files& f) {
             mapRecord(f, {{"spec_id", 1}, {"level_id", 1.5}, {"mode_level_id", 1}});
         }},
        {"negative section", nullptr,
         [&](Files& f) {
             mapRecord(f, {{"spec_id", -1}, {"level_id", 1}, {"mode_level_id", 1}});
         }},
        {"section past the map", [](PuzzleData& d) { d.levelSpec[1].end = 9; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PuzzleData d = smallSet();
        if (c.editData) c.editData(d);
        Files files = encode(d);
        if (c.editFiles) c.editFiles(files);
        // An empty text stands for a read that succeeded. The readers run in separate try blocks,
        // so a throw from the first does not keep the second from running.
        std::string fullError, packedError;
        PuzzleData full;
        PuzzleSet packed;
        try {
            full = PuzzleData::read(from(files));
        } catch (const PuzzleDataError& e) {
            fullError = e.what();
        }
        try {
            packed = PuzzleSet::read(from(files));
        } catch (const PuzzleDataError& e) {
            packedError = e.what();
        }
        // The readers are held to each other, not to a fixed message, so a new wording has to
        // reach both.
        EXPECT_EQ(packedError, fullError);
        if (fullError.empty()) {
            expectSameSet(packed, PuzzleSet::pack(full));
        }
        // Only the sound set has neither edit. It must read without error, or two readers that
        // refuse everything would agree on every case.
        if (!c.editData && !c.editFiles) {
            EXPECT_EQ(fullError, "");
        }
    }
}

}  // namespace
