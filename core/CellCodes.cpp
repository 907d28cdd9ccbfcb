/*
 * Turns cell texts into codes, gathers equal codes into blocks with one bit mask each, and
 * compares each mask with a table of legal runs built at compile time. Row texts pass through
 * rowCodes(), gatherBlocks() and checkBlocks() in that order, while packed codes enter at
 * checkLayout(), which must vet them first because gatherBlocks() uses a code as an array index.
 * Parsing and block checking only answer yes or no at first; after a refusal, rowFault() or
 * findFault() goes over the same input again to word the first fault.
 */
#include "core/CellCodes.h"

#include <cstring>

namespace {

std::string cellName(int row, int col) { return "row " + std::to_string(row) + " column " + std::to_string(col); }

// Names what is wrong with a row text that rowCodes() refused.
std::string rowFault(std::string_view text, int row) {
    int col = 0;
    // A cell without a comma after it is the last one, so col ends as its index: "10,10,0" leaves
    // 2, reported as 3 cells.
    for (std::size_t start = 0;; ++col) {
        const std::size_t comma = text.find(',', start);
        const std::string_view cell =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Tested before the cell's own text, so a seventh cell is reported as one too many even
        // when it is malformed.
        if (col >= kBoardSize) return "row " + std::to_string(row) + " has more than 6 cells";
        if (cellCode(cell) < 0) return cellName(row, col) + " holds \"" + std::string(cell) + "\", not a cell code";
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Six good cells would have passed rowCodes(), so only a row that is too short gets here.
    return "row " + std::to_string(row) + " has " + std::to_string(col + 1) + " cells instead of 6";
}

// By shape (horizontal of 2, of 3, vertical of 2, of 3) and first cell: the cells a block covers,
// 0 when it runs off the board.
struct RunTable {
    // Maps a kind digit to its row in cells; digits that are no block get row 4, which stays all
    // zero and so matches no gathered block.
    int shape[10] = {};
    std::uint64_t cells[5][kLayoutCells] = {};  // shape 4: no block, no run
    constexpr RunTable() {
        for (int kind = 0; kind < 10; ++kind)
            shape[kind] = !isBlockKind(kind) ? 4 : (isHorizontalKind(kind) ? 0 : 2) + (kindLength(kind) == 3 ? 1 : 0);
        for (int s = 0; s < 4; ++s) {
            const int length = 2 + s % 2;
            for (int first = 0; first < kLayoutCells; ++first) {
                const int along = s < 2 ? first % kBoardSize : first / kBoardSize;
                // A run that would cross the edge keeps its 0: length 3 from column 4 needs 4 + 3
                // = 7 columns.
                if (along + length > kBoardSize) continue;
                // The step is 1 along a row and 6 down a column: a vertical block of 2 from cell 8
                // sets bits 8 and 14.
                for (int k = 0; k < length; ++k)
                    cells[s][first] |= std::uint64_t{1} << (first + k * (s < 2 ? 1 : kBoardSize));
            }
        }
    }
};
constexpr RunTable kRuns;

bool checkBlock(int code, std::uint64_t cells, std::string& error) {
    // The lowest bit is the block's first cell in reading order. The mask must not be 0, for which
    // __builtin_ctzll is undefined; gatherBlocks() gives each block at least one bit.
    const int kind = code / 10, first = __builtin_ctzll(cells);
    // Comparing whole masks catches bent, split, short and long blocks alike: code 10 on cells 0,
    // 1 and 2 differs from the run of bits 0 and 1.
    if (kRuns.cells[kRuns.shape[kind]][first] != cells) {
        error = "block " + std::to_string(code) + " is not one " +
                (isHorizontalKind(kind) ? "horizontal" : "vertical") + " run of " + std::to_string(kindLength(kind)) +
                " cells";
        return false;
    }
    if (kind == kTargetKind && code != kTargetCode) {
        error = "block " + std::to_string(code) + " is a second target";
        return false;
    }
    if (kind == kTargetKind && first / kBoardSize != kExitRow) {
        error = "target block 70 is in row " + std::to_string(first / kBoardSize) + ", not in row 2";
        return false;
    }
    return true;
}

// The first fault of blocks that checkBlocks() refused, target first.
bool findFault(const LayoutBlocks& blocks, std::string& error) {
    int target = -1;
    for (int b = 0; b < blocks.count; ++b)
        if (blocks.code[b] == kTargetCode) target = b;
    if (target < 0) {
        error = "has no target block 70";
        return false;
    }
    if (!checkBlock(kTargetCode, blocks.cells[target], error)) return false;
    for (int b = 0; b < blocks.count; ++b)
        if (b != target && !checkBlock(blocks.code[b], blocks.cells[b], error)) return false;
    // checkBlock() tests the same conditions as checkBlocks(), so this is just a fallback that
    // keeps the error from staying empty.
    error = "is not a valid layout";
    return false;
}

}  // namespace

int cellCode(std::string_view text) {
    if (text.size() == 1 && text[0] == '0') return 0;
    if (text.size() != 2 || text[0] < '1' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return isBlockKind(text[0] - '0') ? (text[0] - '0') * 10 + (text[1] - '0') : -1;
}

// Fills out from the left while parsing, so after false it may hold part of the row. The caller
// provides room for six codes.
bool rowCodes(std::string_view row, std::uint8_t* out) {
    const char* c = row.data();
    const char* const end = c + row.size();
    for (int col = 0; col < kBoardSize; ++col) {
        if (col) {
            if (c == end || *c != ',') return false;
            ++c;
        }
        if (c == end) return false;
        // An empty cell takes one character, so "00" fails on its second "0", where a comma or the
        // end is due.
        if (*c == '0') {
            out[col] = 0;
            ++c;
        } else {
            if (end - c < 2) return false;
            // Characters below '0' wrap to large unsigned values, so the single test against 9
            // rejects both sides of the digit range.
            const unsigned kind = static_cast<unsigned>(c[0] - '0'), unit = static_cast<unsigned>(c[1] - '0');
            if (kind > 9 || unit > 9 || !isBlockKind(static_cast<int>(kind))) return false;
            out[col] = static_cast<std::uint8_t>(kind * 10 + unit);
            c += 2;
        }
    }
    // Text left after the sixth cell, even a lone comma, refuses the row.
    return c == end;
}

void gatherBlocks(const LayoutCells& cells, LayoutBlocks& out) {
    // Block index by code, 0xff while the code is unseen. At most 36 blocks exist, so no index
    // equals 0xff; codes must be below 100.
    std::uint8_t slot[100];
    std::memset(slot, 0xff, sizeof slot);
    out.count = 0;
    for (int cell = 0; cell < kLayoutCells; ++cell) {
        const std::uint8_t code = cells[static_cast<std::size_t>(cell)];
        if (!code) continue;
        if (slot[code] == 0xff) {
            slot[code] = static_cast<std::uint8_t>(out.count);
            out.code[out.count] = code;
            out.cells[out.count++] = 0;
        }
        out.cells[slot[code]] |= std::uint64_t{1} << cell;
    }
}

bool checkBlocks(const LayoutBlocks& blocks, std::string& error) {
    // One table look-up a block; only a layout that fails is gone through again for its fault.
    bool ok = true, target = false;
    for (int b = 0; b < blocks.count; ++b) {
        const int code = blocks.code[b], kind = code / 10, first = __builtin_ctzll(blocks.cells[b]);
        ok &= kRuns.cells[kRuns.shape[kind]][first] == blocks.cells[b];
        if (kind == kTargetKind) ok &= code == kTargetCode && first / kBoardSize == kExitRow;
        // A board without code 70, an empty one included, is refused even though no single block
        // is wrong.
        target |= code == kTargetCode;
    }
    if (ok && target) return true;
    return findFault(blocks, error);
}

bool checkLayout(const LayoutCells& cells, std::string& error) {
    for (int cell = 0; cell < kLayoutCells; ++cell) {
        const int code = cells[static_cast<std::size_t>(cell)];
        // A byte can hold up to 255, which would run past the 100 slots in gatherBlocks().
        if (code != 0 && (code > 99 || code < 10 || !isBlockKind(code / 10))) {
            error = cellName(cell / kBoardSize, cell % kBoardSize) + " holds code " + std::to_string(code) +
                    ", not a cell code";
            return false;
        }
    }
    LayoutBlocks blocks;
    gatherBlocks(cells, blocks);
    return checkBlocks(blocks, error);
}

bool readLayout(const std::vector<std::string>& rows, LayoutCells& out, std::string& error) {
    if (rows.size() != static_cast<std::size_t>(kBoardSize)) {
        error = "has " + std::to_string(rows.size()) + " rows instead of 6";
        return false;
    }
    for (int r = 0; r < kBoardSize; ++r) {
        if (!rowCodes(rows[static_cast<std::size_t>(r)], out.data() + r * kBoardSize)) {
            error = rowFault(rows[static_cast<std::size_t>(r)], r);
            return false;
        }
    }
    LayoutBlocks blocks;
    gatherBlocks(out, blocks);
    return checkBlocks(blocks, error);
}
