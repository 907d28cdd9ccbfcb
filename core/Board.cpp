/*
 * Models a board of sliding blocks in two parts: a Layout holds what stays fixed, the kind and
 * line of each block with its cell masks, and a Position packs what moves, three bits of offset
 * per block. Block 0 is the target throughout. parse turns checked cells into both parts, and
 * fromLayout builds a Board from them by giving out codes. canonicalize makes a board independent
 * of block order, and layoutOfSignature turns its signature back into a layout. Move records name
 * blocks by their codes and are replayed against a Position.
 */
#include "core/Board.h"

#include <algorithm>

// For a block length, an offset and the occupied cells of its line, stores a bit for each other
// offset the block can slide to. The block's own cells are not looked at, so they may be set in
// the index or not. Length 2 at offset 2 with cell 5 taken: back to 1 and 0, forward to 3, and 4
// fails as it needs cell 5, giving bits 0, 1 and 3.
Layout::ReachTable::ReachTable() {
    for (int longBlock = 0; longBlock < 2; ++longBlock) {
        const int length = 2 + longBlock;
        for (int o = 0; o < kBoardSize; ++o) {
            for (unsigned cells = 0; cells < 64; ++cells) {
                unsigned reach = 0;
                // Offsets where the block would stick out of the line get an empty reach.
                if (o <= kBoardSize - length) {
                    for (int k = o - 1; k >= 0 && !(cells >> k & 1); --k) reach |= 1u << k;
                    for (int k = o + 1; k <= kBoardSize - length && !(cells >> (k + length - 1) & 1); ++k)
                        reach |= 1u << k;
                }
                of[longBlock][o][cells] = static_cast<std::uint8_t>(reach);
            }
        }
    }
}

const Layout::ReachTable& Layout::reachTable() {
    // Built on the first call and shared by all layouts; C++ makes this initialization happen once
    // even with several threads.
    static const ReachTable table;
    return table;
}

Layout::Layout(const std::vector<BlockShape>& blocks) {
    // Blocks past kMaxBlocks are dropped without an error.
    count_ = static_cast<int>(std::min<std::size_t>(blocks.size(), kMaxBlocks));
    for (int b = 0; b < count_; ++b) {
        const BlockShape& s = blocks[b];
        blocks_[b] = s;
        lines_[b] =
            Line{static_cast<std::uint8_t>(s.horizontal() ? 0 : 1), static_cast<std::uint8_t>(kBoardSize * s.line),
                 static_cast<std::uint8_t>(s.length() == 3 ? 1 : 0), (1u << s.length()) - 1};
        // Each offset gets two masks, the second with row and column swapped. In that one the
        // cells of a vertical block lie next to each other, as those of a horizontal block do in
        // the first.
        for (int o = 0; o <= s.maxOffset(); ++o) {
            std::uint64_t m = 0, t = 0;
            for (int i = 0; i < s.length(); ++i) {
                const int row = s.horizontal() ? s.line : o + i;
                const int col = s.horizontal() ? o + i : s.line;
                m |= std::uint64_t{1} << cellBit(row, col);
                t |= std::uint64_t{1} << cellBit(col, row);
            }
            masks_[b][o] = m;
            transposed_[b][o] = t;
        }
    }
}

bool Layout::fits(Position p) const {
    // Bits above the last block must be zero, so that a layout has a single Position value for
    // each placement. A full layout has no unused slots to test.
    if (count_ < kMaxBlocks && (p >> (3 * count_)) != 0) return false;
    std::uint64_t occ = 0;
    for (int b = 0; b < count_; ++b) {
        const int o = offset(p, b);
        // Has to come before the mask lookup, since masks are filled in just up to maxOffset.
        if (o > blocks_[b].maxOffset()) return false;
        if (occ & masks_[b][o]) return false;
        occ |= masks_[b][o];
    }
    return true;
}

// Blocks in one row cannot pass each other, so a horizontal block to the right of the target in
// the exit row stays there whatever moves are made. Vertical blocks are left out, as they can
// slide away.
bool Layout::exitBlocked(Position p) const {
    const int target = offset(p, 0);
    for (int b = 1; b < count_; ++b)
        if (blocks_[b].horizontal() && blocks_[b].line == kExitRow && offset(p, b) > target) return true;
    return false;
}

std::array<std::array<int, kBoardSize>, kBoardSize> Layout::kinds(Position p) const {
    std::array<std::array<int, kBoardSize>, kBoardSize> grid{};
    for (int b = 0; b < count_; ++b) {
        const std::uint64_t m = masks_[b][offset(p, b)];
        for (int bit = 0; bit < kBoardSize * kBoardSize; ++bit)
            if (m >> bit & 1) grid[bit / kBoardSize][bit % kBoardSize] = blocks_[b].kind;
    }
    return grid;
}

namespace {

constexpr int kClassCount = 4 * kBoardSize;

int kindIndex(int kind) {
    switch (kind) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return 3;
    }
}

constexpr int kIndexKinds[4] = {1, 2, 4, 5};

int shapeClass(const BlockShape& s) { return kindIndex(s.kind) * kBoardSize + s.line; }

}  // namespace

// Boards that differ just in the order of their blocks give the same result. Sorting by class,
// then offset, fixes the slots: two blocks of one class at offsets 4 and 0 become 0 in slot 1 and
// 4 in slot 2. The layout must have its target, which keeps slot 0 and is not counted in the
// signature.
CanonicalBoard canonicalize(const Layout& layout, Position p) {
    struct Entry {
        int cls;
        int offset;
    };
    std::array<Entry, kMaxBlocks> entries{};
    const int n = layout.blockCount() - 1;
    for (int b = 1; b <= n; ++b) entries[b - 1] = {shapeClass(layout.block(b)), Layout::offset(p, b)};
    std::sort(entries.begin(), entries.begin() + n,
              [](const Entry& a, const Entry& b) { return a.cls != b.cls ? a.cls < b.cls : a.offset < b.offset; });
    CanonicalBoard c;
    c.position = static_cast<Position>(Layout::offset(p, 0));
    for (int i = 0; i < n; ++i) {
        // Each class has a two-bit counter. Three blocks of length 2 already fill a line of six,
        // so on a board without overlaps no counter runs into the next.
        c.signature += std::uint64_t{1} << (2 * entries[i].cls);
        c.position |= Position(entries[i].offset) << (3 * (i + 1));
    }
    return c;
}

// Lists the blocks in class order, the order canonicalize sorts them in, so a canonical position
// fits the layout returned here. Bits above the last counter give an empty Layout.
Layout layoutOfSignature(std::uint64_t signature) {
    if (signature >> (2 * kClassCount)) return Layout();
    std::vector<BlockShape> blocks{BlockShape{}};
    for (int cls = 0; cls < kClassCount; ++cls) {
        const int n = static_cast<int>(signature >> (2 * cls) & 3);
        const BlockShape s{static_cast<std::uint8_t>(kIndexKinds[cls / kBoardSize]),
                           static_cast<std::uint8_t>(cls % kBoardSize)};
        // Three blocks of length 3 would need 9 cells on a line of 6, so such a count gives an
        // empty Layout too.
        if (n * s.length() > kBoardSize) return Layout();
        for (int i = 0; i < n; ++i) blocks.push_back(s);
    }
    return Layout(blocks);
}

// Each step can be undone in 64-bit arithmetic, the multipliers being odd, so different inputs
// never give the same output. Zero stays zero.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

namespace {

// The blocks of a checked layout, the target first, as a layout and its start position.
void fromBlocks(const LayoutBlocks& blocks, Board& out) {
    std::vector<BlockShape> shapes;
    std::vector<int> codes;
    Position start = 0;
    auto add = [&](int b) {
        const int kind = blocks.code[b] / 10, first = __builtin_ctzll(blocks.cells[b]);
        const bool horizontal = isHorizontalKind(kind);
        const int row = first / kBoardSize, col = first % kBoardSize;
        // shapes.size() is this block's slot just until the push below, so the order matters.
        start |= Position(horizontal ? col : row) << (3 * shapes.size());
        shapes.push_back(
            BlockShape{static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(horizontal ? row : col)});
        codes.push_back(blocks.code[b]);
    };
    // Two passes put the target in slot 0, where exitBlocked and canonicalize expect it.
    for (int b = 0; b < blocks.count; ++b)
        if (blocks.code[b] == kTargetCode) add(b);
    for (int b = 0; b < blocks.count; ++b)
        if (blocks.code[b] != kTargetCode) add(b);
    out.layout = Layout(shapes);
    out.start = start;
    out.codes = std::move(codes);
}

}  // namespace

bool Board::check(const std::vector<std::string>& rows, std::string& error) {
    LayoutCells cells;
    return readLayout(rows, cells, error);
}

// When the rows are refused, out is left as it was.
bool Board::parse(const std::vector<std::string>& rows, Board& out, std::string& error) {
    LayoutCells cells;
    if (!readLayout(rows, cells, error)) return false;
    LayoutBlocks blocks;
    gatherBlocks(cells, blocks);
    fromBlocks(blocks, out);
    return true;
}

bool Board::parse(const LayoutCells& cells, Board& out, std::string& error) {
    if (!checkLayout(cells, error)) return false;
    LayoutBlocks blocks;
    gatherBlocks(cells, blocks);
    fromBlocks(blocks, out);
    return true;
}

// Numbers the blocks of each kind in reading order of their first cells, so the codes depend on
// the placement and not on the block order: the kind 2 blocks become 20, 21 and so on.
bool Board::fromLayout(const Layout& layout, Position p, Board& out) {
    const int n = layout.blockCount();
    std::vector<int> byCell(n);
    for (int b = 0; b < n; ++b) byCell[b] = b;
    auto firstCell = [&](int b) {
        const std::uint64_t m = layout.cells(b, Layout::offset(p, b));
        return __builtin_ctzll(m);
    };
    std::sort(byCell.begin(), byCell.end(), [&](int a, int b) { return firstCell(a) < firstCell(b); });
    int used[10] = {};
    out.codes.assign(n, 0);
    for (int b : byCell) {
        const int kind = layout.block(b).kind;
        if (kind == kTargetKind) {
            out.codes[b] = kTargetCode;
            continue;
        }
        // A code has one digit for the number, so an eleventh block of a kind fails. out.codes has
        // been rewritten by then, while layout and start have not.
        if (used[kind] == 10) return false;
        out.codes[b] = kind * 10 + used[kind]++;
    }
    out.layout = layout;
    out.start = p;
    return true;
}

// Gives one comma-separated string per row, with 0 for an empty cell, such as 0,0,23,23,0,0.
std::vector<std::string> Board::rows(Position p) const {
    int grid[kBoardSize][kBoardSize] = {};
    for (int b = 0; b < layout.blockCount(); ++b) {
        const std::uint64_t m = layout.cells(b, Layout::offset(p, b));
        for (int bit = 0; bit < kBoardSize * kBoardSize; ++bit)
            if (m >> bit & 1) grid[bit / kBoardSize][bit % kBoardSize] = codes[b];
    }
    std::vector<std::string> out;
    for (int r = 0; r < kBoardSize; ++r) {
        std::string row;
        for (int c = 0; c < kBoardSize; ++c) {
            if (c) row += ',';
            row += std::to_string(grid[r][c]);
        }
        out.push_back(row);
    }
    return out;
}

// Writes code, direction and distance: horizontal block 23 going from offset 4 to 1 gives 23l3.
// The move must change the offset, as applyMoveRecord refuses a distance of 0.
std::string moveRecord(const Board& board, const SlideMove& move) {
    const bool horizontal = board.layout.block(move.block).horizontal();
    const bool back = move.to < move.from;
    std::string rec = std::to_string(board.codes[move.block]);
    rec += horizontal ? (back ? 'l' : 'r') : (back ? 'u' : 'd');
    rec += static_cast<char>('0' + (back ? move.from - move.to : move.to - move.from));
    return rec;
}

bool applyMoveRecord(const Board& board, const std::string& record, Position& p) {
    // A distance of 0 has to be refused here: the walk below starts one step away from the block
    // and would never meet its end.
    if (record.size() != 4 || record[3] < '1' || record[3] > '9') return false;
    const std::string id = record.substr(0, 2);
    int block = -1;
    for (int b = 0; b < board.layout.blockCount(); ++b)
        if (std::to_string(board.codes[b]) == id) block = b;
    if (block < 0) return false;
    const BlockShape& s = board.layout.block(block);
    const char dir = record[2];
    int step = 0;
    // A letter that does not suit the block's direction leaves step at 0 and the record is
    // refused.
    if (s.horizontal() && (dir == 'l' || dir == 'r')) step = dir == 'l' ? -1 : 1;
    if (!s.horizontal() && (dir == 'u' || dir == 'd')) step = dir == 'u' ? -1 : 1;
    if (step == 0) return false;
    const int from = Layout::offset(p, block);
    const int to = from + step * (record[3] - '0');
    if (to < 0 || to > s.maxOffset()) return false;
    const std::uint64_t rest = board.layout.occupancy(p) & ~board.layout.cells(block, from);
    // Tests each offset on the way, so a block cannot jump over another: from 0 to 3 it tries 1, 2
    // and 3. p changes just after the whole way has proved free.
    for (int k = from + step;; k += step) {
        if (board.layout.cells(block, k) & rest) return false;
        if (k == to) break;
    }
    p = Layout::withOffset(p, block, to);
    return true;
}
