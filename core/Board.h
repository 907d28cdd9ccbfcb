// Board layouts and packed positions, shared by the solver, the data tools and the tests.
// A layout fixes each block's kind and line (row or column); a position packs every block's
// offset along its line into one machine word, 3 bits a block, block 0 being the target.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CellCodes.h"

constexpr int kSolvedTargetOffset = kBoardSize - 2;
constexpr int kMaxBlocks = 21;  // 21 x 3 bits; a 6 x 6 board holds at most 18 blocks

using Position = std::uint64_t;

struct BlockShape {
    std::uint8_t kind = kTargetKind;
    std::uint8_t line = kExitRow;  // row of a horizontal block, column of a vertical one

    bool horizontal() const { return isHorizontalKind(kind); }
    int length() const { return kindLength(kind); }
    int maxOffset() const { return kBoardSize - length(); }
    bool operator==(const BlockShape&) const = default;
};

// Bit of a cell in an occupancy mask.
inline int cellBit(int row, int col) { return row * kBoardSize + col; }

class Layout {
public:
    Layout() = default;
    // Block 0 must be the target (kind 7 in the exit row); at most kMaxBlocks blocks.
    explicit Layout(const std::vector<BlockShape>& blocks);

    int blockCount() const { return count_; }
    const BlockShape& block(int b) const { return blocks_[b]; }
    std::uint64_t cells(int b, int offset) const { return masks_[b][offset]; }

    static int offset(Position p, int b) { return static_cast<int>((p >> (3 * b)) & 7); }
    static Position withOffset(Position p, int b, int offset) {
        return (p & ~(Position{7} << (3 * b))) | (Position(offset) << (3 * b));
    }
    static bool solved(Position p) { return offset(p, 0) == kSolvedTargetOffset; }

    std::uint64_t occupancy(Position p) const {
        std::uint64_t occ = 0;
        for (int b = 0; b < count_; ++b) occ |= masks_[b][offset(p, b)];
        return occ;
    }

    // True when every block lies on the board and no two overlap.
    bool fits(Position p) const;

    // Every slide from p as bits: bit 8b + k of word b / 8 says block b can go to offset k.
    // One loop over set bits then visits all moves without a branch per block.
    struct MoveBits {
        std::uint64_t word[(kMaxBlocks + 7) / 8];
    };
    void moveBits(Position p, MoveBits& out) const {
        std::uint64_t occ[2] = {0, 0};
        for (int b = 0; b < count_; ++b) {
            const int o = offset(p, b);
            occ[0] |= masks_[b][o];
            occ[1] |= transposed_[b][o];
        }
        const ReachTable& table = reachTable();
        for (int w = 0; w * 8 < kMaxBlocks; ++w) out.word[w] = 0;
        for (int b = 0; b < count_; ++b) {
            const int o = offset(p, b);
            const Line& line = lines_[b];
            const unsigned cells = static_cast<unsigned>(occ[line.axis] >> line.shift) & 63u;
            out.word[b >> 3] |= std::uint64_t{table.of[line.longBlock][o][cells & ~(line.own << o)]} << (8 * (b & 7));
        }
    }

    // Calls f(next, block, newOffset) for every position one slide away.
    template <class F>
    void forEachMove(Position p, F&& f) const {
        MoveBits bits;
        moveBits(p, bits);
        for (int w = 0; w * 8 < count_; ++w) {
            for (std::uint64_t m = bits.word[w]; m; m &= m - 1) {
                const int bit = __builtin_ctzll(m);
                const int b = w * 8 + (bit >> 3), k = bit & 7;
                f(withOffset(p, b, k), b, k);
            }
        }
    }

    // A horizontal block in the exit row right of the target never lets it out.
    bool exitBlocked(Position p) const;

    // Kind grid of a position (0 empty), row by row.
    std::array<std::array<int, kBoardSize>, kBoardSize> kinds(Position p) const;

private:
    friend class Solver;  // walks the lines itself, with occupancy carried from position to position

    struct Line {
        std::uint8_t axis = 0;       // 0: the block lies in a row, 1: in a column
        std::uint8_t shift = 0;      // first bit of its line in that occupancy word
        std::uint8_t longBlock = 0;  // 1 for blocks of 3
        unsigned own = 0;            // its cells at offset 0, as line bits
    };
    // Offsets a block can slide to, by its length, its offset and the free cells of its line
    // (its own cells counted free).
    struct ReachTable {
        std::uint8_t of[2][kBoardSize][64];
        ReachTable();
    };
    static const ReachTable& reachTable();

    int count_ = 0;
    std::array<BlockShape, kMaxBlocks> blocks_{};
    std::array<Line, kMaxBlocks> lines_{};
    std::array<std::array<std::uint64_t, kBoardSize>, kMaxBlocks> masks_{};
    std::array<std::array<std::uint64_t, kBoardSize>, kMaxBlocks> transposed_{};
};

// Order-independent form of a board: the signature counts the blocks of each kind on each
// line (2 bits for each of the 24 kind-and-line classes); the canonical layout lists the target,
// then the classes in order, blocks of one class by offset. Blocks of one class never pass each
// other, so every position of a connected set has one canonical form under the same layout.
struct CanonicalBoard {
    std::uint64_t signature = 0;
    Position position = 0;
    bool operator==(const CanonicalBoard&) const = default;
    bool operator<(const CanonicalBoard& o) const {
        return signature != o.signature ? signature < o.signature : position < o.position;
    }
};

CanonicalBoard canonicalize(const Layout& layout, Position p);
// The canonical layout of a signature; empty (no blocks) when the signature is not valid.
Layout layoutOfSignature(std::uint64_t signature);
// A strong 64-bit bit mixer (splitmix64 finaliser), for hashing positions.
std::uint64_t mix64(std::uint64_t x);

// A puzzle as the data files hold it: rows of cell codes.
struct Board {
    Layout layout;
    Position start = 0;
    std::vector<int> codes;  // two-digit cell code of each block, codes[0] == 70

    // Parses six row texts of a valid layout (core/CellCodes.h). Returns false and says why.
    static bool parse(const std::vector<std::string>& rows, Board& out, std::string& error);
    // The same from a layout's codes.
    static bool parse(const LayoutCells& cells, Board& out, std::string& error);
    // The checks of parse() alone.
    static bool check(const std::vector<std::string>& rows, std::string& error);
    // Gives each block a code: kind tens digit, units digit counting that kind in reading order.
    // Fails (returns false) when a kind has more than ten blocks.
    static bool fromLayout(const Layout& layout, Position p, Board& out);

    std::vector<std::string> rows(Position p) const;
    std::vector<std::string> rows() const { return rows(start); }
};

// Shortest-solution step of one block: offsets along its line before and after.
struct SlideMove {
    int block = 0;
    int from = 0;
    int to = 0;
    bool operator==(const SlideMove&) const = default;
};

// Four-character move record: block id, "u"/"d"/"l"/"r", distance digit.
std::string moveRecord(const Board& board, const SlideMove& move);
// Applies one record to a position; false when the record is malformed, names no block of the
// board, goes against the block's axis or slides over a block or off the board.
bool applyMoveRecord(const Board& board, const std::string& record, Position& p);
