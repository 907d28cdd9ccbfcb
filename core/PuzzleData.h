// The six level data files as one value: read whole, checked whole, and only then handed
// over, so that no half-loaded puzzle set is ever in use.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/LevelCatalogue.h"
#include "runtime/Value.h"

constexpr const char* SRC_DAT_DIR = "rdata/dat/";
constexpr const char* FNAME_STARINFO = "starinfo.dat";
constexpr const char* FNAME_MOVES = "moves.dat";
constexpr const char* FNAME_ANSWER = "answer.dat";
constexpr const char* FNAME_PATERN = "patern.dat";
constexpr const char* FNAME_LEVELSPEC = "levelspec.dat";
constexpr const char* FNAME_LEVELMAP = "levelmap.dat";
constexpr int kBoardRows = 6;

// A data file that is missing, damaged or not of its form: names the file and the reason.
class PuzzleDataError : public std::runtime_error {
public:
    PuzzleDataError(const std::string& file, const std::string& reason)
        : std::runtime_error(file + ": " + reason), file_(file), reason_(reason) {}
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    std::string reason_;
};

struct PuzzleData {
    std::vector<std::string> starInfoArray;
    std::vector<int> movesArray;
    std::vector<std::string> answerDataArray;
    std::vector<std::vector<std::string>> dataArray;  // six row texts per puzzle
    std::vector<LevelSpecRecord> levelSpec;
    std::vector<LevelMapRecord> levelMap;

    int totalLevel() const { return static_cast<int>(dataArray.size()); }

    // Reads and checks the six files in their load order; `readFile` gives a file's bytes by
    // name and throws on failure. Throws PuzzleDataError naming the first bad file.
    static PuzzleData read(const std::function<rt::Bytes(const std::string& name)>& readFile);
    // The same over the app's install folder ("rdata/dat/"), every stored solution replayed
    // as well (a garbled one throws PuzzleDataError naming "answer.dat").
    static PuzzleData readApp();

    // The six file names and the values they hold, in load order.
    std::vector<std::pair<std::string, rt::Value>> toValues() const;

    // Checks of the decoded values, one file at a time (the per-puzzle files against
    // `totalLevel` puzzles). Each returns false and says why.
    static bool checkStarInfo(const rt::Value& v, std::vector<std::string>& out, std::string& error);
    static bool checkMoves(const rt::Value& v, std::vector<int>& out, std::string& error);
    static bool checkAnswers(const rt::Value& v, std::vector<std::string>& out, std::string& error);
    static bool checkPaterns(const rt::Value& v, std::vector<std::vector<std::string>>& out, std::string& error);
    // Replays the stored solutions of a set that read() accepted: every record a legal slide,
    // the target free to slide out after the last one. False names the first that is not.
    static bool checkSolutions(const PuzzleData& d, std::string& error);
};

// Parses a star text "a_b_c" of three decimal integers with a <= b <= c.
bool parseStarText(const std::string& text, int& a, int& b, int& c);
