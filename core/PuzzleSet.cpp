// Reading the six level data files straight into the packed puzzle set. One pass over each
// file's bytes takes the plain form the shipped files have; anything else, and any fault, is
// left to the full reader (PuzzleData::read) over the same bytes, which then gives the data or
// the error. So both readers accept the same files, with the same values and the same errors.
#include <algorithm>
#include <exception>
#include <map>

#include "core/CellCodes.h"
#include "core/PlainAmf3.h"
#include "core/PuzzleData.h"
#include "core/ReplayGrid.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

using plainamf3::PlainReader;

// A distinct row text split once: its cells, and each code in it with the row's cells it
// covers (as bits 0 to 5).
struct RowCells {
    std::uint8_t cell[kBoardSize];
    std::uint8_t codes = 0;
    std::uint8_t code[kBoardSize];
    std::uint8_t covers[kBoardSize];
};

bool splitRow(std::string_view text, RowCells& row) {
    if (!rowCodes(text, row.cell)) return false;
    for (int c = 0; c < kBoardSize; ++c) {
        const std::uint8_t code = row.cell[c];
        if (!code) continue;
        int k = 0;
        while (k < row.codes && row.code[k] != code) ++k;
        if (k == row.codes) {
            row.code[row.codes++] = code;
            row.covers[k] = 0;
        }
        row.covers[k] |= static_cast<std::uint8_t>(1u << c);
    }
    return true;
}

// The blocks of six split rows in reading order. `slot` (a block's place in `out` by code) is
// all 0xff before and after.
void gatherRows(const RowCells* const* rows, LayoutBlocks& out, std::uint8_t (&slot)[100]) {
    out.count = 0;
    for (int r = 0; r < kBoardSize; ++r) {
        const RowCells& row = *rows[r];
        for (int k = 0; k < row.codes; ++k) {
            const std::uint8_t code = row.code[k];
            if (slot[code] == 0xff) {
                slot[code] = static_cast<std::uint8_t>(out.count);
                out.code[out.count] = code;
                out.cells[out.count++] = 0;
            }
            out.cells[slot[code]] |= std::uint64_t{row.covers[k]} << (r * kBoardSize);
        }
    }
    for (int b = 0; b < out.count; ++b) slot[out.code[b]] = 0xff;
}

bool readStars(const rt::Bytes& bytes, PuzzleSet& s) {
    s.starInfoArray.reserve(bytes.size() / 10, bytes.size());
    return PlainReader(bytes).texts([&](std::string_view t) {
        int a = 0, b = 0, c = 0;
        if (!parseStarText(t, a, b, c)) return false;
        s.starInfoArray.push_back(t);
        return true;
    });
}

bool readMoves(const rt::Bytes& bytes, PuzzleSet& s) {
    s.movesArray.reserve(bytes.size() / 2);
    return PlainReader(bytes).ints([&](std::int64_t m) {
        if (m < 1 || m > 999) return false;
        s.movesArray.push_back(static_cast<int>(m));
        return true;
    });
}

bool readAnswers(const rt::Bytes& bytes, PuzzleSet& s) {
    s.answerDataArray.reserve(bytes.size() / 64, bytes.size());
    return PlainReader(bytes).texts([&](std::string_view t) {
        if (t.size() % 4 != 0) return false;
        s.answerDataArray.push_back(t);
        return true;
    });
}

// With `replayed`, every stored solution is replayed from the blocks just read (moves and
// answers are read before the layouts); the first that fails is named there and the read goes
// on, so that a fault of another file is still the one reported first.
bool readLayouts(const rt::Bytes& bytes, PuzzleSet& s, std::string* replayed) {
    s.dataArray.reserve(bytes.size() / 40);
    std::uint8_t slot[100];
    std::fill(std::begin(slot), std::end(slot), std::uint8_t{0xff});
    // Rows repeat across puzzles (and are stored once, then referred to): each distinct row
    // text is split once.
    std::vector<RowCells> rowsById;
    rowsById.reserve(bytes.size() / 16);
    LayoutBlocks blocks;
    replay::Grid grid;
    std::string fault;
    PlainReader reader(bytes);
    return reader.textArrays([&](const std::string_view* texts, const std::size_t* ids, std::uint32_t n) {
        if (n != static_cast<std::uint32_t>(kBoardSize)) return false;
        const RowCells* rows[kBoardSize];
        PackedLayouts::Cells cells;
        for (int r = 0; r < kBoardSize; ++r) {
            const std::size_t id = ids[r];
            if (id == PlainReader::kNoId) return false;
            if (id == rowsById.size() && !splitRow(texts[r], rowsById.emplace_back())) return false;
        }
        for (int r = 0; r < kBoardSize; ++r) {
            rows[r] = &rowsById[ids[r]];
            std::copy(rows[r]->cell, rows[r]->cell + kBoardSize, cells.begin() + r * kBoardSize);
        }
        gatherRows(rows, blocks, slot);
        if (!checkBlocks(blocks, fault)) return false;
        const std::size_t i = s.dataArray.size();
        s.dataArray.push_back(cells);
        // A puzzle without its move count or a long enough solution fails the checks across the
        // files; it is not replayed here.
        if (replayed && replayed->empty() && i < s.movesArray.size() && i < s.answerDataArray.size()) {
            const std::string_view answer = s.answerDataArray.view(i);
            const int records = s.movesArray[i] - 1;
            if (answer.size() >= 4 * static_cast<std::size_t>(records)) {
                grid.read(blocks);
                replay::replay(grid, i, answer, records, *replayed);
            }
        }
        return true;
    });
}

bool readSpec(const rt::Bytes& bytes, PuzzleSet& s) {
    try {
        std::string error;
        return levelSpecFromValue(rt::amf3::decode(bytes), s.levelSpec, error);
    } catch (const rt::Amf3Error&) {
        return false;
    }
}

bool readMap(const rt::Bytes& bytes, PuzzleSet& s) {
    static constexpr std::string_view names[] = {"spec_id", "level_id", "mode_level_id"};
    s.levelMap.reserve(bytes.size() / 8);
    return PlainReader(bytes).records(names, 3, [&](const std::int64_t* v, unsigned present) {
        if (!v) {
            s.levelMap.emplace_back();
            return true;
        }
        if (present != 7 || v[0] < 0) return false;
        s.levelMap.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])});
        return true;
    });
}

// The checks across the files, as PuzzleData::read makes them, as one verdict.
bool holdsTogether(const PuzzleSet& s) {
    const std::size_t total = s.dataArray.size();
    if (s.starInfoArray.size() < total || s.movesArray.size() < total || s.answerDataArray.size() < total) return false;
    for (std::size_t i = 0; i < total; ++i)
        if (s.answerDataArray.view(i).size() < 4 * static_cast<std::size_t>(s.movesArray[i] - 1)) return false;
    if (s.levelSpec.empty()) return false;
    for (const LevelMapRecord& m : s.levelMap)
        if (m.filled() && (m.spec_id >= static_cast<int>(s.levelSpec.size()) || m.level_id < 0 ||
                           m.level_id >= static_cast<int>(total) || m.mode_level_id < 1))
            return false;
    const int mapSize = static_cast<int>(s.levelMap.size());
    for (const LevelSpecRecord& r : s.levelSpec) {
        const bool ok =
            (r.type == LEVEL_MODE_RELAX || r.type == LEVEL_MODE_CHALLENGE) &&
            (r.count == 0 ? r.begin == -1 && r.end == -1
                          : r.count > 0 && r.begin >= 0 && r.end == r.begin + r.count - 1 && r.end < mapSize);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

PuzzleSet PuzzleSet::read(const std::function<rt::Bytes(const std::string& name)>& readFile, bool replaySolutions) {
    const char* names[] = {FNAME_STARINFO, FNAME_MOVES, FNAME_ANSWER, FNAME_PATERN, FNAME_LEVELSPEC, FNAME_LEVELMAP};
    std::map<std::string, rt::Bytes> read;
    PuzzleSet s;
    std::string replayed;
    std::string* replay = replaySolutions ? &replayed : nullptr;
    bool plain = true;
    for (int f = 0; f < 6 && plain; ++f) {
        rt::Bytes& bytes = read[names[f]];
        try {
            bytes = readFile(names[f]);
        } catch (const std::exception&) {
            read.erase(names[f]);
            plain = false;
            break;
        }
        switch (f) {
            case 0: plain = readStars(bytes, s); break;
            case 1: plain = readMoves(bytes, s); break;
            case 2: plain = readAnswers(bytes, s); break;
            case 3: plain = readLayouts(bytes, s, replay); break;
            case 4: plain = readSpec(bytes, s); break;
            default: plain = readMap(bytes, s); break;
        }
    }
    if (plain && holdsTogether(s)) {
        if (!replayed.empty()) throw PuzzleDataError(FNAME_ANSWER, replayed);
        return s;
    }
    // The full reader, over the bytes already read, gives the error (or reads another form).
    s = pack(PuzzleData::read([&](const std::string& name) {
        auto it = read.find(name);
        return it != read.end() ? std::move(it->second) : readFile(name);
    }));
    if (replaySolutions && !checkSolutions(s, replayed)) throw PuzzleDataError(FNAME_ANSWER, replayed);
    return s;
}

PuzzleSet PuzzleSet::readApp() {
    return read([](const std::string& name) { return rt::files::readApp(std::string(SRC_DAT_DIR) + name); }, true);
}
