// The six level data files as one value: read whole, checked whole, and only then handed
// over, so that no half-loaded puzzle set is ever in use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CellCodes.h"
#include "core/LevelCatalogue.h"
#include "runtime/Value.h"

constexpr const char* SRC_DAT_DIR = "rdata/dat/";
constexpr const char* FNAME_STARINFO = "starinfo.dat";
constexpr const char* FNAME_MOVES = "moves.dat";
constexpr const char* FNAME_ANSWER = "answer.dat";
constexpr const char* FNAME_PATERN = "patern.dat";
constexpr const char* FNAME_LEVELSPEC = "levelspec.dat";
constexpr const char* FNAME_LEVELMAP = "levelmap.dat";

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

// Texts stored end to end in one buffer: one allocation for the whole set, not one a puzzle.
class PackedTexts {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view view(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(chars_).substr(from, ends_[i] - from);
    }
    std::string operator[](std::size_t i) const { return std::string(view(i)); }
    void push_back(std::string_view text) {
        chars_.append(text);
        ends_.push_back(static_cast<std::uint32_t>(chars_.size()));
    }
    void reserve(std::size_t texts, std::size_t chars) {
        ends_.reserve(texts);
        chars_.reserve(chars);
    }
    void clear() {
        chars_.clear();
        ends_.clear();
    }
    bool operator==(const PackedTexts&) const = default;

private:
    std::string chars_;
    std::vector<std::uint32_t> ends_;
};

// Board layouts as their 36 cell codes, row by row (0 empty, else the two-digit code).
class PackedLayouts {
public:
    using Cells = LayoutCells;
    // Stands for a cell text that is no cell code (only in data that was never checked).
    static constexpr std::uint8_t kNoCode = 0xff;

    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    const Cells& cells(std::size_t i) const { return cells_[i]; }
    // The six row texts, as "patern.dat" holds them.
    std::vector<std::string> operator[](std::size_t i) const;
    void push_back(const Cells& cells) { cells_.push_back(cells); }
    // Codes of six row texts; a cell that is no cell code becomes kNoCode.
    static Cells cellsOf(const std::vector<std::string>& rows);
    void reserve(std::size_t n) { cells_.reserve(n); }
    void clear() { cells_.clear(); }
    bool operator==(const PackedLayouts&) const = default;

private:
    std::vector<Cells> cells_;
};

// The puzzle set as LevelManager keeps it: the same six files, with the per-puzzle texts and
// layouts packed (about a third of the memory of one string a text).
struct PuzzleSet {
    PackedTexts starInfoArray;
    std::vector<int> movesArray;
    PackedTexts answerDataArray;
    PackedLayouts dataArray;
    std::vector<LevelSpecRecord> levelSpec;
    std::vector<LevelMapRecord> levelMap;

    int totalLevel() const { return static_cast<int>(dataArray.size()); }

    // Reads and checks the six files as PuzzleData::read does, with the same errors, straight
    // from their bytes into the packed form; with `replaySolutions`, every stored solution is
    // replayed as well, as checkSolutions does (a garbled one throws naming "answer.dat").
    static PuzzleSet read(const std::function<rt::Bytes(const std::string& name)>& readFile,
                          bool replaySolutions = false);
    // The app's install folder ("rdata/dat/"), solutions replayed.
    static PuzzleSet readApp();
    static PuzzleSet pack(const PuzzleData& data);
    // Every stored solution replayed as PuzzleData::checkSolutions does, with its messages.
    static bool checkSolutions(const PuzzleSet& s, std::string& error);
};

// Parses a star text "a_b_c" of three decimal integers with a <= b <= c.
bool parseStarText(const std::string& text, int& a, int& b, int& c);
bool parseStarText(std::string_view text, int& a, int& b, int& c);
