#include "core/Board.h"

#include <algorithm>

bool isBlockKind(int kind) {
    return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == kTargetKind;
}

bool isHorizontalKind(int kind) { return kind == 1 || kind == 2 || kind == kTargetKind; }

int kindLength(int kind) { return (kind == 2 || kind == 5) ? 3 : 2; }

Layout::ReachTable::ReachTable() {
    for (int longBlock = 0; longBlock < 2; ++longBlock) {
        const int length = 2 + longBlock;
        for (int o = 0; o < kBoardSize; ++o) {
            for (unsigned cells = 0; cells < 64; ++cells) {
                unsigned reach = 0;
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
    static const ReachTable table;
    return table;
}

Layout::Layout(const std::vector<BlockShape>& blocks) {
    count_ = static_cast<int>(std::min<std::size_t>(blocks.size(), kMaxBlocks));
    for (int b = 0; b < count_; ++b) {
        const BlockShape& s = blocks[b];
        blocks_[b] = s;
        lines_[b] = Line{static_cast<std::uint8_t>(s.horizontal() ? 0 : 1),
                         static_cast<std::uint8_t>(kBoardSize * s.line),
                         static_cast<std::uint8_t>(s.length() == 3 ? 1 : 0), (1u << s.length()) - 1};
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
    if (count_ < kMaxBlocks && (p >> (3 * count_)) != 0) return false;
    std::uint64_t occ = 0;
    for (int b = 0; b < count_; ++b) {
        const int o = offset(p, b);
        if (o > blocks_[b].maxOffset()) return false;
        if (occ & masks_[b][o]) return false;
        occ |= masks_[b][o];
    }
    return true;
}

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

CanonicalBoard canonicalize(const Layout& layout, Position p) {
    struct Entry {
        int cls;
        int offset;
    };
    std::array<Entry, kMaxBlocks> entries{};
    const int n = layout.blockCount() - 1;
    for (int b = 1; b <= n; ++b) entries[b - 1] = {shapeClass(layout.block(b)), Layout::offset(p, b)};
    std::sort(entries.begin(), entries.begin() + n, [](const Entry& a, const Entry& b) {
        return a.cls != b.cls ? a.cls < b.cls : a.offset < b.offset;
    });
    CanonicalBoard c;
    c.position = static_cast<Position>(Layout::offset(p, 0));
    for (int i = 0; i < n; ++i) {
        c.signature += std::uint64_t{1} << (2 * entries[i].cls);
        c.position |= Position(entries[i].offset) << (3 * (i + 1));
    }
    return c;
}

Layout layoutOfSignature(std::uint64_t signature) {
    if (signature >> (2 * kClassCount)) return Layout();
    std::vector<BlockShape> blocks{BlockShape{}};
    for (int cls = 0; cls < kClassCount; ++cls) {
        const int n = static_cast<int>(signature >> (2 * cls) & 3);
        const BlockShape s{static_cast<std::uint8_t>(kIndexKinds[cls / kBoardSize]),
                           static_cast<std::uint8_t>(cls % kBoardSize)};
        if (n * s.length() > kBoardSize) return Layout();
        for (int i = 0; i < n; ++i) blocks.push_back(s);
    }
    return Layout(blocks);
}

std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

namespace {

// Cell code of text[from, to): "0" or two digits; -1 when it is neither.
int parseCode(const std::string& text, std::size_t from, std::size_t to) {
    if (to - from == 1 && text[from] == '0') return 0;
    if (to - from != 2 || text[from] < '1' || text[from] > '9' || text[from + 1] < '0' || text[from + 1] > '9') return -1;
    return (text[from] - '0') * 10 + (text[from + 1] - '0');
}

std::string cellName(int row, int col) {
    return "row " + std::to_string(row) + " column " + std::to_string(col);
}

// The blocks of six rows of cell codes, checked: codes in reading order of their first
// cell, the target first, and each block's cells.
struct ScannedRows {
    int codes = 0;
    int order[kBoardSize * kBoardSize];
    int cellCount[100] = {};
    int cellsOf[100][4];
};

bool scanCells(const std::vector<std::string>& rows, ScannedRows& out, std::string& error);
bool checkBlocks(ScannedRows& out, std::string& error);

void addCell(ScannedRows& out, int code, int row, int col) {
    int& n = out.cellCount[code];
    if (n == 0) out.order[out.codes++] = code;
    if (n < 4) out.cellsOf[code][n] = cellBit(row, col);
    ++n;
}

// The cells of six well-formed rows in one pass; false at the first fault, which the careful
// pass below then names.
bool scanCellsQuickly(const std::vector<std::string>& rows, ScannedRows& out) {
    for (int r = 0; r < kBoardSize; ++r) {
        const char* c = rows[r].data();
        const char* const end = c + rows[r].size();
        for (int col = 0; col < kBoardSize; ++col) {
            if (c == end) return false;
            if (*c == '0') {
                ++c;
            } else {
                if (end - c < 2) return false;
                const unsigned tens = static_cast<unsigned>(c[0] - '1'), ones = static_cast<unsigned>(c[1] - '0');
                if (tens > 8 || ones > 9 || !isBlockKind(static_cast<int>(tens) + 1)) return false;
                addCell(out, static_cast<int>(tens * 10 + 10 + ones), r, col);
                c += 2;
            }
            if (col + 1 < kBoardSize) {
                if (c == end || *c != ',') return false;
                ++c;
            }
        }
        if (c != end) return false;
    }
    return true;
}

bool scanRows(const std::vector<std::string>& rows, ScannedRows& out, std::string& error) {
    if (rows.size() != kBoardSize) {
        error = "has " + std::to_string(rows.size()) + " rows instead of 6";
        return false;
    }
    if (!scanCellsQuickly(rows, out)) {
        out = ScannedRows{};
        if (!scanCells(rows, out, error)) return false;
    }
    return checkBlocks(out, error);
}

bool scanCells(const std::vector<std::string>& rows, ScannedRows& out, std::string& error) {
    for (int r = 0; r < kBoardSize; ++r) {
        const std::string& text = rows[r];
        const std::size_t size = text.size();
        int col = 0;
        for (std::size_t start = 0;; ++col) {
            std::size_t stop = start;
            while (stop < size && text[stop] != ',') ++stop;
            if (col >= kBoardSize) {
                error = "row " + std::to_string(r) + " has more than 6 cells";
                return false;
            }
            const int code = parseCode(text, start, stop);
            if (code < 0 || (code != 0 && !isBlockKind(code / 10))) {
                error = cellName(r, col) + " holds \"" + text.substr(start, stop - start) + "\", not a cell code";
                return false;
            }
            if (code != 0) addCell(out, code, r, col);
            if (stop == size) break;
            start = stop + 1;
        }
        if (++col != kBoardSize) {
            error = "row " + std::to_string(r) + " has " + std::to_string(col) + " cells instead of 6";
            return false;
        }
    }
    return true;
}

bool checkBlocks(ScannedRows& out, std::string& error) {
    if (out.cellCount[kTargetCode] == 0) {
        error = "has no target block 70";
        return false;
    }
    // The target goes first, the others keep their order.
    int* target = std::find(out.order, out.order + out.codes, kTargetCode);
    std::rotate(out.order, target, target + 1);
    for (int i = 0; i < out.codes; ++i) {
        const int code = out.order[i];
        const int kind = code / 10;
        const int* cells = out.cellsOf[code];
        const int row = cells[0] / kBoardSize, col = cells[0] % kBoardSize;
        const bool horizontal = isHorizontalKind(kind);
        const int length = kindLength(kind);
        bool ok = out.cellCount[code] == length;
        for (int k = 0; ok && k < length; ++k)
            ok = cells[k] == (horizontal ? cellBit(row, col + k) : cellBit(row + k, col)) &&
                 (horizontal ? col + k : row + k) < kBoardSize;
        if (!ok) {
            error = "block " + std::to_string(code) + " is not one " + (horizontal ? "horizontal" : "vertical") +
                    " run of " + std::to_string(length) + " cells";
            return false;
        }
        if (kind == kTargetKind && code != kTargetCode) {
            error = "block " + std::to_string(code) + " is a second target";
            return false;
        }
        if (kind == kTargetKind && row != kExitRow) {
            error = "target block 70 is in row " + std::to_string(row) + ", not in row 2";
            return false;
        }
    }
    return true;
}

}  // namespace

bool Board::check(const std::vector<std::string>& rows, std::string& error) {
    ScannedRows scanned;
    return scanRows(rows, scanned, error);
}

bool Board::parse(const std::vector<std::string>& rows, Board& out, std::string& error) {
    ScannedRows scanned;
    if (!scanRows(rows, scanned, error)) return false;
    std::vector<BlockShape> shapes;
    Position start = 0;
    for (int i = 0; i < scanned.codes; ++i) {
        const int code = scanned.order[i];
        const int kind = code / 10;
        const int first = scanned.cellsOf[code][0];
        const bool horizontal = isHorizontalKind(kind);
        const int row = first / kBoardSize, col = first % kBoardSize;
        shapes.push_back(BlockShape{static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(horizontal ? row : col)});
        start |= Position(horizontal ? col : row) << (3 * i);
    }
    out.layout = Layout(shapes);
    out.start = start;
    out.codes.assign(scanned.order, scanned.order + scanned.codes);
    return true;
}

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
        if (used[kind] == 10) return false;
        out.codes[b] = kind * 10 + used[kind]++;
    }
    out.layout = layout;
    out.start = p;
    return true;
}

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

std::string moveRecord(const Board& board, const SlideMove& move) {
    const bool horizontal = board.layout.block(move.block).horizontal();
    const bool back = move.to < move.from;
    std::string rec = std::to_string(board.codes[move.block]);
    rec += horizontal ? (back ? 'l' : 'r') : (back ? 'u' : 'd');
    rec += static_cast<char>('0' + (back ? move.from - move.to : move.to - move.from));
    return rec;
}

bool applyMoveRecord(const Board& board, const std::string& record, Position& p) {
    if (record.size() != 4 || record[3] < '1' || record[3] > '9') return false;
    const std::string id = record.substr(0, 2);
    int block = -1;
    for (int b = 0; b < board.layout.blockCount(); ++b)
        if (std::to_string(board.codes[b]) == id) block = b;
    if (block < 0) return false;
    const BlockShape& s = board.layout.block(block);
    const char dir = record[2];
    int step = 0;
    if (s.horizontal() && (dir == 'l' || dir == 'r')) step = dir == 'l' ? -1 : 1;
    if (!s.horizontal() && (dir == 'u' || dir == 'd')) step = dir == 'u' ? -1 : 1;
    if (step == 0) return false;
    const int from = Layout::offset(p, block);
    const int to = from + step * (record[3] - '0');
    if (to < 0 || to > s.maxOffset()) return false;
    const std::uint64_t rest = board.layout.occupancy(p) & ~board.layout.cells(block, from);
    for (int k = from + step;; k += step) {
        if (board.layout.cells(block, k) & rest) return false;
        if (k == to) break;
    }
    p = Layout::withOffset(p, block, to);
    return true;
}
