/*
 * Loads the six puzzle files, checks each and then checks them against one another, and converts
 * the result to a packed form or back to plain values. read() tries a direct reader for the four
 * per-puzzle files and falls back to a general decode plus the check functions, which also produce
 * the error texts. The layout count sets how many puzzles there are, and the other per-puzzle
 * arrays must reach it. The section and map records are checked last because they refer to puzzles
 * and to each other by index. Failures in read() and readApp() surface as PuzzleDataError with the
 * file's name.
 */
#include "core/PuzzleData.h"

#include <algorithm>
#include <exception>

#include "core/PlainAmf3.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

std::string at(std::size_t i) { return "element " + std::to_string(i); }

// Parses the half-open range from..to as unsigned digits. An empty range or a sign is refused, and
// six digits at most keep the sum far from overflow. After a false result out may hold a partial
// number.
bool parseNumber(std::string_view text, std::size_t from, std::size_t to, int& out) {
    if (from >= to || to - from > 6) return false;
    out = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool checkLength(const std::vector<std::string>& texts, std::size_t total, std::string& error) {
    // Extra entries are allowed; only too few are refused, since later code indexes these arrays
    // by puzzle number.
    if (texts.size() >= total) return true;
    error = "holds " + std::to_string(texts.size()) + " entries for " + std::to_string(total) + " puzzles";
    return false;
}

// Reads per-puzzle file `f` (star texts, move counts, solutions, layouts) in its plain form
// into d, passing the same checks as the decoded value would. False leaves the file to them.
bool readPlain(const rt::Bytes& bytes, int f, PuzzleData& d) {
    plainamf3::PlainReader reader(bytes);
    // The case numbers follow the order of the names array in read(). Each case clears its array
    // first and appends as it goes, so a refusal halfway leaves part of the entries behind; the
    // fallback check clears them again before it fills the array.
    switch (f) {
        case 0:
            d.starInfoArray.clear();
            return reader.texts([&](std::string_view t) {
                int a = 0, b = 0, c = 0;
                if (!parseStarText(t, a, b, c)) return false;
                d.starInfoArray.emplace_back(t);
                return true;
            });
        case 1:
            d.movesArray.clear();
            return reader.ints([&](std::int64_t m) {
                // These limits must stay equal to those in checkMoves, or a file would pass or
                // fail depending on the form it is stored in.
                if (m < 1 || m > 999) return false;
                d.movesArray.push_back(static_cast<int>(m));
                return true;
            });
        case 2:
            d.answerDataArray.clear();
            return reader.texts([&](std::string_view t) {
                if (t.size() % 4 != 0) return false;
                d.answerDataArray.emplace_back(t);
                return true;
            });
        case 3: {
            d.dataArray.clear();
            std::string why;
            // Scratch space shared by all layouts of the file. The cells and the reason in `why`
            // are dropped, because a refused file goes through checkPaterns, which builds the
            // message with the puzzle number.
            LayoutCells cells;
            return reader.textArrays([&](const std::string_view* texts, const std::size_t*, std::uint32_t n) {
                // The rows are stored first and checked in place; a layout that fails ends the
                // reading with false.
                std::vector<std::string>& rows = d.dataArray.emplace_back(texts, texts + n);
                return readLayout(rows, cells, why);
            });
        }
    }
    return false;
}

}  // namespace

bool parseStarText(const std::string& text, int& a, int& b, int& c) {
    return parseStarText(std::string_view(text), a, b, c);
}

// For "12_15_20" p1 is 2 and p2 is 5, so the numbers come from ranges 0 to 2, 3 to 5 and 6 to 8. A
// third underscore falls into the last range and fails there as a non-digit. Equal thresholds are
// allowed, falling ones such as 3_2_5 are not.
bool parseStarText(std::string_view text, int& a, int& b, int& c) {
    const std::size_t p1 = text.find('_');
    if (p1 == std::string::npos) return false;
    const std::size_t p2 = text.find('_', p1 + 1);
    if (p2 == std::string::npos) return false;
    return parseNumber(text, 0, p1, a) && parseNumber(text, p1 + 1, p2, b) &&
           parseNumber(text, p2 + 1, text.size(), c) && a <= b && b <= c;
}

namespace {

// Runs `entry` (index, value, out item, error) over the array v into out, stopping at the
// first entry it refuses.
template <typename T, typename Entry>
bool checkEach(const rt::Value& v, std::vector<T>& out, std::string& error, Entry entry) {
    // Tested before out is cleared, so a value of the wrong kind leaves out as it was.
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array";
        return false;
    }
    // Drops whatever an abandoned readPlain left in the array; without this those entries would
    // stand in front of the decoded ones and shift the puzzle numbers.
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A fresh item for each entry, so checkers that append, as checkPaterns does, start from
        // an empty one.
        T item{};
        if (!entry(i, v[i], item, error)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool PuzzleData::checkStarInfo(const rt::Value& v, std::vector<std::string>& out, std::string& error) {
    return checkEach(v, out, error, [](std::size_t i, const rt::Value& e, std::string& item, std::string& fault) {
        int a = 0, b = 0, c = 0;
        if (!e.isText() || !parseStarText(e.asText(), a, b, c)) {
            fault = at(i) + " is " + e.describe() + ", not a star text a_b_c with a <= b <= c";
            return false;
        }
        item = e.asText();
        return true;
    });
}

bool PuzzleData::checkMoves(const rt::Value& v, std::vector<int>& out, std::string& error) {
    return checkEach(v, out, error, [](std::size_t i, const rt::Value& e, int& item, std::string& fault) {
        // The type is tested as well as the range, and the value is narrowed to int only after the
        // range is known to be 1 to 999.
        const std::int64_t m = e.asInt(-1);
        if (!e.isInt() || m < 1 || m > 999) {
            fault = at(i) + " is " + e.describe() + ", not a move count from 1 to 999";
            return false;
        }
        item = static_cast<int>(m);
        return true;
    });
}

bool PuzzleData::checkAnswers(const rt::Value& v, std::vector<std::string>& out, std::string& error) {
    return checkEach(v, out, error, [](std::size_t i, const rt::Value& e, std::string& item, std::string& fault) {
        // Only the record length is checked here, so an empty text passes; whether the text is
        // long enough for the move count is decided in read(), where both arrays are at hand.
        if (!e.isText() || e.asText().size() % 4 != 0) {
            fault = at(i) + " is " + e.describe() + ", not a text of 4-character move records";
            return false;
        }
        item = e.asText();
        return true;
    });
}

bool PuzzleData::checkPaterns(const rt::Value& v, std::vector<std::vector<std::string>>& out, std::string& error) {
    return checkEach(
        v, out, error, [](std::size_t i, const rt::Value& rows, std::vector<std::string>& texts, std::string& fault) {
            texts.reserve(kBoardSize);
            bool ok = rows.isArray();
            // Stops at the first row that is not text, and texts then holds just the rows before
            // it; the refusal below keeps that partial layout out of the result.
            for (std::size_t r = 0; ok && r < rows.size(); ++r) {
                ok = rows[r].isText();
                if (ok) texts.push_back(rows[r].asText());
            }
            if (!ok) {
                fault = "puzzle " + std::to_string(i) + " is " + rows.describe() + ", not an array of row texts";
                return false;
            }
            std::string why;
            LayoutCells cells;
            // Run for its verdict and message; the parsed cells are discarded and the row texts
            // are what gets stored.
            if (!readLayout(texts, cells, why)) {
                fault = "puzzle " + std::to_string(i) + " " + why;
                return false;
            }
            return true;
        });
}

PuzzleData PuzzleData::read(const std::function<rt::Bytes(const std::string& name)>& readFile) {
    // The index into this array is used throughout read(): 0 to 3 are the per-puzzle files, in the
    // same order as the enum and readPlain's cases, then 4 for the sections and 5 for the map.
    const char* names[] = {FNAME_STARINFO, FNAME_MOVES, FNAME_ANSWER, FNAME_PATERN, FNAME_LEVELSPEC, FNAME_LEVELMAP};
    enum { kStars, kMoves, kAnswers, kPaterns };
    PuzzleData d;
    // The per-puzzle files in their plain form go straight into d; `plain` says which did.
    bool plain[4] = {};
    rt::Value values[6];
    for (int f = 0; f < 6; ++f) {
        rt::Bytes bytes;
        try {
            bytes = readFile(names[f]);
        } catch (const rt::FileError& e) {
            // Read errors are rethrown with the file's name, so callers have one exception type to
            // handle for reading, decoding and content.
            throw PuzzleDataError(names[f], e.reason());
        } catch (const std::exception& e) {
            throw PuzzleDataError(names[f], e.what());
        }
        // When the plain reading succeeds, values[f] stays unset, and the matching check below
        // must be skipped, which is what the plain flags are for.
        if (f < 4 && (plain[f] = readPlain(bytes, f, d))) continue;
        try {
            values[f] = rt::amf3::decode(bytes);
        } catch (const rt::Amf3Error& e) {
            throw PuzzleDataError(names[f], std::string("damaged (") + e.what() + ")");
        }
    }

    std::string error;
    // Throws with the text in `error`, which the check has already filled, since the argument is
    // evaluated before the call. Code that calls need(false, ...) has to set `error` itself first.
    auto need = [&](bool ok, int f) {
        if (!ok) throw PuzzleDataError(names[f], error);
    };
    // Layouts go first although their file is fourth, because their number is the total the other
    // arrays are measured against.
    if (!plain[kPaterns]) need(checkPaterns(values[kPaterns], d.dataArray, error), kPaterns);
    const std::size_t total = d.dataArray.size();
    if (!plain[kStars]) need(checkStarInfo(values[kStars], d.starInfoArray, error), kStars);
    // Outside the plain test on purpose: readPlain checks single entries but not how many there
    // are.
    need(checkLength(d.starInfoArray, total, error), kStars);
    if (!plain[kMoves]) need(checkMoves(values[kMoves], d.movesArray, error), kMoves);
    if (d.movesArray.size() < total) {
        error = "holds " + std::to_string(d.movesArray.size()) + " entries for " + std::to_string(total) + " puzzles";
        need(false, 1);
    }
    if (!plain[kAnswers]) need(checkAnswers(values[kAnswers], d.answerDataArray, error), kAnswers);
    need(checkLength(d.answerDataArray, total, error), kAnswers);
    for (std::size_t i = 0; i < total; ++i) {
        // Four characters per move, with one move allowed to be absent: 5 moves need at least 16
        // characters, and a 1-move puzzle accepts an empty text. Move counts are at least 1 by
        // now, so the subtraction cannot go negative before the cast.
        if (d.answerDataArray[i].size() < 4 * static_cast<std::size_t>(d.movesArray[i] - 1)) {
            error =
                "solution " + std::to_string(i) + " is shorter than its " + std::to_string(d.movesArray[i]) + " moves";
            need(false, 2);
        }
    }
    need(levelSpecFromValue(values[4], d.levelSpec, error), 4);
    if (d.levelSpec.empty()) {
        error = "holds no sections";
        need(false, 4);
    }
    need(levelMapFromValue(values[5], d.levelMap, error), 5);
    for (std::size_t i = 0; i < d.levelMap.size(); ++i) {
        const LevelMapRecord& m = d.levelMap[i];
        // Unfilled records are skipped. A filled one must point at an existing section and an
        // existing layout, and its mode level id starts at 1, not 0.
        if (m.filled() && (m.spec_id >= static_cast<int>(d.levelSpec.size()) || m.level_id < 0 ||
                           m.level_id >= static_cast<int>(total) || m.mode_level_id < 1)) {
            error = "map record " + std::to_string(i) + " names no puzzle of the set";
            need(false, 5);
        }
    }
    // Held as int so that it compares with the signed begin and end, where -1 is a legal value.
    const int mapSize = static_cast<int>(d.levelMap.size());
    for (std::size_t s = 0; s < d.levelSpec.size(); ++s) {
        const LevelSpecRecord& r = d.levelSpec[s];
        // The end is inclusive: begin 10 with count 5 must have end 14, and the map then needs at
        // least 15 records. An empty section is written as count 0 with begin and end both -1.
        const bool ok =
            (r.type == LEVEL_MODE_RELAX || r.type == LEVEL_MODE_CHALLENGE) &&
            (r.count == 0 ? r.begin == -1 && r.end == -1
                          : r.count > 0 && r.begin >= 0 && r.end == r.begin + r.count - 1 && r.end < mapSize);
        if (!ok) {
            error = "section " + std::to_string(s) + " does not fit the catalogue map";
            need(false, 4);
        }
    }
    return d;
}

// Rebuilds the row texts on each call from the stored codes, so the result is a new copy. The
// index is not checked against the number of layouts.
std::vector<std::string> PackedLayouts::operator[](std::size_t i) const {
    std::vector<std::string> rows(kBoardSize);
    const Cells& cells = cells_[i];
    for (int r = 0; r < kBoardSize; ++r) {
        std::string& row = rows[static_cast<std::size_t>(r)];
        // Two characters and a comma per cell is the most a row can need.
        row.reserve(3 * kBoardSize);
        for (int c = 0; c < kBoardSize; ++c) {
            if (c) row += ',';
            const int code = cells[static_cast<std::size_t>(r * kBoardSize + c)];
            // Tested first, because the marker for a cell without a code must not be printed as a
            // number.
            if (code == kNoCode) {
                row += '?';
            } else if (code == 0) {
                row += '0';
            } else {
                // Codes are written with two digits, so 5 becomes "05" and 12 becomes "12"; zero
                // alone has the single-digit form.
                row += static_cast<char>('0' + code / 10);
                row += static_cast<char>('0' + code % 10);
            }
        }
    }
    return rows;
}

PackedLayouts::Cells PackedLayouts::cellsOf(const std::vector<std::string>& rows) {
    Cells cells;
    // Cells that no text covers, in short rows or missing rows, keep this marker.
    cells.fill(kNoCode);
    for (std::size_t r = 0; r < rows.size() && r < static_cast<std::size_t>(kBoardSize); ++r) {
        const std::string_view text = rows[r];
        // The whole row is tried in one go first; the cell-by-cell path below handles the rows
        // this refuses.
        if (rowCodes(text, cells.data() + r * kBoardSize)) continue;
        // Resets the row, so nothing the refused attempt may have written remains and each cell is
        // decided anew.
        std::fill_n(cells.begin() + static_cast<std::ptrdiff_t>(r * kBoardSize), kBoardSize, kNoCode);
        std::size_t from = 0;
        // The test is <= so that a trailing comma still yields an empty last cell: in "03," from
        // becomes 3, equal to the size, and after that cell it is 4 and the loop ends.
        for (int c = 0; c < kBoardSize && from <= text.size(); ++c) {
            std::size_t to = text.find(',', from);
            if (to == std::string::npos) to = text.size();
            const int code = cellCode(text.substr(from, to - from));
            // A cell with a negative code keeps the marker, and the cells after it are still read.
            if (code >= 0) cells[r * kBoardSize + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(code);
            from = to + 1;
        }
    }
    return cells;
}

// Copies entry by entry in the same order, so a puzzle number means the same in the packed set.
// Layouts become cell codes, and a text cell that gave no code comes back as "?" when unpacked.
PuzzleSet PuzzleSet::pack(const PuzzleData& data) {
    PuzzleSet s;
    for (const std::string& t : data.starInfoArray) s.starInfoArray.push_back(t);
    s.movesArray = data.movesArray;
    for (const std::string& t : data.answerDataArray) s.answerDataArray.push_back(t);
    s.dataArray.reserve(data.dataArray.size());
    for (const auto& rows : data.dataArray) s.dataArray.push_back(PackedLayouts::cellsOf(rows));
    s.levelSpec = data.levelSpec;
    s.levelMap = data.levelMap;
    return s;
}

PuzzleData PuzzleData::readApp() {
    PuzzleData d = read([](const std::string& name) { return rt::files::readApp(std::string(SRC_DAT_DIR) + name); });
    std::string error;
    // read() checks the form and length of solutions but does not call checkSolutions, so data
    // obtained from read() directly has not passed this step. A failure is reported under the
    // answer file's name.
    if (!checkSolutions(d, error)) throw PuzzleDataError(FNAME_ANSWER, error);
    return d;
}

// The reverse of read(): each array becomes a value paired with the file name it belongs to, in
// the order read() lists them. Nothing is checked on the way out.
std::vector<std::pair<std::string, rt::Value>> PuzzleData::toValues() const {
    rt::Value stars = rt::Value::newArray(), moves = rt::Value::newArray(), answers = rt::Value::newArray(),
              paterns = rt::Value::newArray();
    for (const std::string& s : starInfoArray) stars.push(s);
    for (int m : movesArray) moves.push(m);
    for (const std::string& a : answerDataArray) answers.push(a);
    for (const auto& rows : dataArray) {
        rt::Value r = rt::Value::newArray();
        for (const std::string& row : rows) r.push(row);
        paterns.push(std::move(r));
    }
    return {{FNAME_STARINFO, std::move(stars)},
            {FNAME_MOVES, std::move(moves)},
            {FNAME_ANSWER, std::move(answers)},
            {FNAME_PATERN, std::move(paterns)},
            {FNAME_LEVELSPEC, levelSpecToValue(levelSpec)},
            {FNAME_LEVELMAP, levelMapToValue(levelMap)}};
}
