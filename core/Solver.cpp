#include "core/Solver.h"

#include <algorithm>

namespace {

constexpr std::size_t kMinSlots = std::size_t{1} << 12;

int log2Of(std::size_t n) { return 63 - __builtin_clzll(n); }

// Cells of the exit row right of a target at `offset`.
std::uint64_t exitPath(int offset) {
    const std::uint64_t rowEnd = std::uint64_t{1} << cellBit(kExitRow + 1, 0);
    return rowEnd - (std::uint64_t{1} << cellBit(kExitRow, offset + 2));
}

}  // namespace

void PositionTable::clear() {
    // A table far larger than the last search needed is given back, so that one huge search
    // does not spread the small ones after it over more memory than they need.
    std::size_t want = kMinSlots;
    while (want < size_ * 4) want *= 2;
    if (slots_.empty() || slots_.size() > want * 8) {
        slots_.assign(want, Slot{0, 0, 0});
        stamp_ = 0;
    }
    if (++stamp_ == 0) {
        std::fill(slots_.begin(), slots_.end(), Slot{0, 0, 0});
        stamp_ = 1;
    }
    mask_ = slots_.size() - 1;
    shift_ = 64 - log2Of(slots_.size());
    size_ = 0;
}

void PositionTable::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t n = old.empty() ? kMinSlots : old.size() * 2;
    slots_.assign(n, Slot{0, 0, 0});
    mask_ = n - 1;
    shift_ = 64 - log2Of(n);
    const std::uint32_t live = stamp_;
    stamp_ = 1;
    for (const Slot& s : old) {
        if (s.stamp != live) continue;
        std::size_t i = slotOf(s.key);
        while (slots_[i].stamp == stamp_) i = (i + 1) & mask_;
        slots_[i] = {s.key, s.value, stamp_};
    }
}

SlideMove slideBetween(const Layout& layout, Position from, Position to) {
    for (int b = 0; b < layout.blockCount(); ++b) {
        const int a = Layout::offset(from, b), c = Layout::offset(to, b);
        if (a != c) return {b, a, c};
    }
    return {};
}

void PositionSet::resize(std::vector<Position>& slots, std::size_t n) {
    slots.assign(n, kFree);  // keeps the memory of an earlier, larger search
    mask_ = n - 1;
    shift_ = 64 - log2Of(n);
}

void PositionSet::clear() {
    // Each search starts small and grows as it needs, so a small search after a large one
    // touches only a small table.
    resize(slots_, kMinSlots);
    size_ = 0;
}

void PositionSet::grow() {
    resize(spare_, slots_.empty() ? kMinSlots : slots_.size() * 2);
    for (Position p : slots_) {
        if (p == kFree) continue;
        std::size_t i = home(p);
        while (spare_[i] != kFree) i = (i + 1) & mask_;
        spare_[i] = p;
    }
    slots_.swap(spare_);
}

namespace {

// For a block of 2 or 3 at an offset, wholly on one side of a line across it: the offsets it
// can reach only by passing over that line.
struct PassOver {
    std::uint8_t over[2][kBoardSize][kBoardSize];
    PassOver() {
        for (int longBlock = 0; longBlock < 2; ++longBlock) {
            const int length = 2 + longBlock;
            for (int across = 0; across < kBoardSize; ++across) {
                for (int o = 0; o < kBoardSize; ++o) {
                    unsigned to = 0;
                    if (across < o) to = (2u << across) - 1;
                    else if (across >= o + length) to = 0x3fu & ~((1u << (across - length + 1)) - 1);
                    over[longBlock][across][o] = static_cast<std::uint8_t>(to);
                }
            }
        }
    }
};

const PassOver& passOver() {
    static const PassOver table;
    return table;
}

}  // namespace

Solver::Result Solver::solve(const Layout& layout, Position start) {
    Result result;
    expanded_ = 0;
    if (Layout::solved(start)) {
        result.moves = 0;
        return result;
    }
    if (layout.exitBlocked(start)) return result;

    const int blocks = layout.blockCount();
    // By length, offset and the occupied cells of the block's line (its own cells are never
    // read), the offsets it can slide to.
    const Layout::ReachTable& reach = Layout::reachTable();
    const PassOver& passes = passOver();
    // Per block: its reach by offset and line cells, and where its line lies.
    struct BlockLine {
        const std::uint8_t* reach;
        int axis;
        int shift;
        int longBlock;
    } lines[kMaxBlocks];
    // The blocks on each line, and on each run of lines across the other axis.
    std::uint32_t onLine[2][kBoardSize] = {};
    for (int b = 0; b < blocks; ++b) {
        const Layout::Line& l = layout.lines_[b];
        lines[b] = {&reach.of[l.longBlock][0][0], l.axis, l.shift, l.longBlock};
        onLine[l.axis][l.shift / kBoardSize] |= 1u << b;
    }
    std::uint32_t across[2][kBoardSize][kBoardSize] = {};
    for (int axis = 0; axis < 2; ++axis) {
        for (int lo = 0; lo < kBoardSize; ++lo) {
            std::uint32_t m = 0;
            for (int hi = lo; hi < kBoardSize; ++hi) across[axis][lo][hi] = m |= onLine[1 - axis][hi];
        }
    }
    const std::uint32_t allBlocks = blocks >= 32 ? ~0u : (1u << blocks) - 1;
    const int words = (blocks + 7) / 8;
    Node first{start, {0, 0}, PositionTable::kNone, static_cast<std::uint16_t>(kMaxBlocks), 0};
    for (int b = 0; b < blocks; ++b) {
        first.occupied[0] |= layout.masks_[b][Layout::offset(start, b)];
        first.occupied[1] |= layout.transposed_[b][Layout::offset(start, b)];
    }
    visited_.clear();
    visited_.reserve(1);
    visited_.insertFrom(visited_.home(start), start);
    queue_.clear();
    queue_.push_back(first);

    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const Node node = queue_[head];
        const Position p = node.position;
        ++expanded_;
        // Breadth-first order: the first position whose target sees the exit is nearest.
        const int target = Layout::offset(p, 0);
        if (!(node.occupied[0] & exitPath(target))) {
            for (std::uint32_t i = static_cast<std::uint32_t>(head); queue_[i].parent != PositionTable::kNone;
                 i = queue_[i].parent) {
                const Node& to = queue_[i];
                const int b = static_cast<int>(to.moved);
                result.path.push_back(
                    {b, Layout::offset(queue_[to.parent].position, b), Layout::offset(to.position, b)});
            }
            std::reverse(result.path.begin(), result.path.end());
            result.path.push_back({0, target, kSolvedTargetOffset});
            result.moves = static_cast<int>(result.path.size());
            return result;
        }
        // The blocks whose slides are looked at: not the one that just moved, nor an earlier
        // one off the lines it changed (see Node).
        std::uint32_t look = ~0u;
        // An earlier block across that line keeps only the slides that pass over it: the others
        // commute with the last slide.
        std::uint32_t passing = 0;
        int crossedLine = 0;
        // An earlier block on that line keeps only the slides that reach the cells the last
        // slide went over: towards them, far enough.
        std::uint32_t sameLine = 0;
        int sweptFrom = 0;
        unsigned towardsFrom[2] = {0x3fu, 0x3fu}, towardsTo = 0x3fu;
        if (node.moved < kMaxBlocks) {
            const int m = node.moved;
            const Layout::Line& l = layout.lines_[m];
            const int from = node.movedFrom, to = Layout::offset(p, m);
            const int lo = std::min(from, to), hi = std::max(from, to) + 1 + l.longBlock;
            const std::uint32_t earlier = (1u << m) - 1;
            const std::uint32_t crossed = onLine[l.axis][l.shift / kBoardSize] | across[l.axis][lo][hi];
            look = ~((earlier & ~crossed) | (1u << m));
            passing = earlier & across[l.axis][lo][hi] & ~onLine[l.axis][l.shift / kBoardSize];
            crossedLine = l.shift / kBoardSize;
            sameLine = earlier & onLine[l.axis][crossedLine];
            sweptFrom = lo;
            for (int longBlock = 0; longBlock < 2; ++longBlock)
                towardsFrom[longBlock] = lo - 1 - longBlock > 0 ? 0x3fu & ~((1u << (lo - 1 - longBlock)) - 1) : 0x3fu;
            towardsTo = (2u << hi) - 1;
        }
        // Only the blocks looked at are visited; the slides of eight blocks go into one word,
        // 8 bits a block (bit k: to offset k), then one pass over the set bits in block order.
        std::uint64_t bits[(kMaxBlocks + 7) / 8] = {};
        for (std::uint32_t todo = look & allBlocks; todo; todo &= todo - 1) {
            const int b = __builtin_ctz(todo);
            const BlockLine& line = lines[b];
            const unsigned cells = static_cast<unsigned>(node.occupied[line.axis] >> line.shift) & 63u;
            const int o = Layout::offset(p, b);
            const std::uint64_t to =
                line.reach[o * 64 + cells] & (passing >> b & 1 ? passes.over[line.longBlock][crossedLine][o] : 0xffu) &
                (sameLine >> b & 1 ? (o < sweptFrom ? towardsFrom[line.longBlock] : towardsTo) : 0xffu);
            bits[b >> 3] |= to << (8 * (b & 7));
        }
        int count = 0;
        for (int w = 0; w < words; ++w) {
            for (std::uint64_t m = bits[w]; m; m &= m - 1) {
                const int bit = __builtin_ctzll(m);
                next_[count++] = Layout::withOffset(p, 8 * w + (bit >> 3), bit & 7);
            }
        }
        visited_.reserve(static_cast<std::size_t>(count));
        for (int m = 0; m < count; ++m) {
            home_[m] = visited_.home(next_[m]);
            visited_.prefetch(home_[m]);
        }
        for (int m = 0; m < count; ++m) {
            const Position q = next_[m];
            if (!visited_.insertFrom(home_[m], q)) continue;
            const int b = __builtin_ctzll(p ^ q) / 3;
            const int from = Layout::offset(p, b), to = Layout::offset(q, b);
            queue_.push_back({q,
                              {node.occupied[0] ^ layout.masks_[b][from] ^ layout.masks_[b][to],
                               node.occupied[1] ^ layout.transposed_[b][from] ^ layout.transposed_[b][to]},
                              static_cast<std::uint32_t>(head),
                              static_cast<std::uint16_t>(b),
                              static_cast<std::uint8_t>(from)});
        }
    }
    return result;
}

void ConnectedSet::begin(const Layout& layout, Position start) {
    layout_ = layout;
    table_.clear();
    positions_.clear();
    edges_.clear();
    edgeEnd_.clear();
    distance_.clear();
    maxDistance_ = -1;
    complete_ = false;
    bool inserted = false;
    table_.insert(start, 0, inserted);
    positions_.push_back(start);
}

int ConnectedSet::computeDistances() {
    const std::size_t n = positions_.size();
    distance_.assign(n, kUnreached);
    maxDistance_ = -1;
    if (!complete_) return maxDistance_;
    queue_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (Layout::solved(positions_[i])) {
            distance_[i] = 0;
            queue_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const std::uint32_t i = queue_[head];
        const std::uint8_t next = static_cast<std::uint8_t>(distance_[i] + 1);
        const std::uint32_t* e = edges_.data() + (i == 0 ? 0 : edgeEnd_[i - 1]);
        const std::uint32_t* end = edges_.data() + edgeEnd_[i];
        for (; e != end; ++e) {
            if (distance_[*e] != kUnreached) continue;
            distance_[*e] = next;
            queue_.push_back(*e);
        }
        maxDistance_ = distance_[i];
    }
    return maxDistance_;
}

std::vector<SlideMove> ConnectedSet::descend(std::size_t i) const {
    std::vector<SlideMove> path;
    if (distance_.empty() || distance_[i] == kUnreached) return path;
    for (int d = distance_[i]; d > 0; --d) {
        const std::uint32_t* e = edges_.data() + (i == 0 ? 0 : edgeEnd_[i - 1]);
        while (distance_[*e] != d - 1) ++e;
        path.push_back(slideBetween(layout_, positions_[i], positions_[*e]));
        i = *e;
    }
    return path;
}
