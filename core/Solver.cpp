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

Solver::Result Solver::solve(const Layout& layout, Position start) {
    Result result;
    expanded_ = 0;
    if (Layout::solved(start)) {
        result.moves = 0;
        return result;
    }
    if (layout.exitBlocked(start)) return result;

    table_.clear();
    queue_.clear();
    parent_.clear();
    bool inserted = false;
    table_.insert(start, 0, inserted);
    queue_.push_back(start);
    parent_.push_back(PositionTable::kNone);

    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const Position p = queue_[head];
        ++expanded_;
        // Breadth-first order: the first position whose target sees the exit is nearest.
        const int target = Layout::offset(p, 0);
        if (!(layout.occupancy(p) & exitPath(target))) {
            std::vector<Position> chain;
            for (std::uint32_t i = static_cast<std::uint32_t>(head); i != PositionTable::kNone; i = parent_[i])
                chain.push_back(queue_[i]);
            std::reverse(chain.begin(), chain.end());
            for (std::size_t i = 1; i < chain.size(); ++i) result.path.push_back(slideBetween(layout, chain[i - 1], chain[i]));
            result.path.push_back({0, target, kSolvedTargetOffset});
            result.moves = static_cast<int>(result.path.size());
            return result;
        }
        moves_.fill(layout, p);
        table_.prepare(moves_.next, moves_.size, moves_.home);
        for (int m = 0; m < moves_.size; ++m) {
            table_.insertFrom(moves_.home[m], moves_.next[m], static_cast<std::uint32_t>(queue_.size()), inserted);
            if (!inserted) continue;
            queue_.push_back(moves_.next[m]);
            parent_.push_back(static_cast<std::uint32_t>(head));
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
