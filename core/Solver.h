// Breadth-first search over packed board positions: shortest solutions, and whole connected
// sets with every position's distance to the nearest solved one. Buffers are kept between
// searches, so a search allocates nothing per visited position beyond its visited set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Board.h"

// Open-addressing map from a position to a 32-bit index.
class PositionTable {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    void clear();
    // The index stored for p; when p is absent, stores `index` and sets `inserted`.
    std::uint32_t insert(Position p, std::uint32_t index, bool& inserted) {
        if (size_ * 2 >= slots_.size()) grow();
        for (std::size_t i = slotOf(p);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.key == p) {
                inserted = false;
                return s.value;
            }
            if (s.key == kEmpty) {
                s = {p, index};
                ++size_;
                inserted = true;
                return index;
            }
        }
    }
    std::uint32_t find(Position p) const {
        if (slots_.empty()) return kNone;
        for (std::size_t i = slotOf(p);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.key == p) return s.value;
            if (s.key == kEmpty) return kNone;
        }
    }
    std::size_t size() const { return size_; }

private:
    // Positions use at most 63 bits, so all ones is never a position.
    static constexpr Position kEmpty = ~Position{0};
    struct Slot {
        Position key;
        std::uint32_t value;
    };
    std::size_t slotOf(Position p) const { return static_cast<std::size_t>((p * 0x9E3779B97F4A7C15ULL) >> shift_); }
    void grow();

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

class Solver {
public:
    struct Result {
        int moves = -1;                // counting the final slide of the target; -1: no solution
        std::vector<SlideMove> path;   // one shortest solution, final slide included
    };

    Result solve(const Layout& layout, Position start);
    // Positions taken from the queue by the last solve.
    std::size_t expanded() const { return expanded_; }

private:
    PositionTable table_;
    std::vector<Position> queue_;
    std::vector<std::uint32_t> parent_;
    std::size_t expanded_ = 0;
};

// The connected set of a position: every position reachable by slides (slides are reversible).
class ConnectedSet {
public:
    static constexpr std::uint8_t kUnreached = 0xff;

    // Visits the whole set from start in breadth-first order. Stops and returns false when
    // the set grows beyond `limit` positions or visit(position) returns false.
    template <class Visit>
    bool explore(const Layout& layout, Position start, std::size_t limit, Visit&& visit) {
        layout_ = layout;
        table_.clear();
        positions_.clear();
        distance_.clear();
        maxDistance_ = -1;
        bool inserted = false;
        table_.insert(start, 0, inserted);
        positions_.push_back(start);
        if (!visit(start)) return false;
        bool stop = false;
        for (std::size_t head = 0; head < positions_.size() && !stop; ++head) {
            layout_.forEachMove(positions_[head], [&](Position q, int, int) {
                if (stop) return;
                table_.insert(q, static_cast<std::uint32_t>(positions_.size()), inserted);
                if (!inserted) return;
                positions_.push_back(q);
                if (positions_.size() > limit || !visit(q)) stop = true;
            });
        }
        return !stop;
    }
    bool explore(const Layout& layout, Position start, std::size_t limit) {
        return explore(layout, start, limit, [](Position) { return true; });
    }

    // Distance of every explored position to the nearest solved position, by one search
    // backwards from all solved positions. Returns the largest distance, -1 when none is solved.
    int computeDistances();

    const Layout& layout() const { return layout_; }
    const std::vector<Position>& positions() const { return positions_; }
    std::uint8_t distance(std::size_t i) const { return distance_[i]; }
    int maxDistance() const { return maxDistance_; }
    std::uint32_t indexOf(Position p) const { return table_.find(p); }
    // A shortest solution from position i, by stepping down the distances; the first
    // neighbour one step nearer is taken each time.
    std::vector<SlideMove> descend(std::size_t i) const;

private:
    Layout layout_;
    PositionTable table_;
    std::vector<Position> positions_;
    std::vector<std::uint8_t> distance_;
    std::vector<std::uint32_t> queue_;
    int maxDistance_ = -1;
};

// The block whose offset differs between two positions one slide apart, as a move.
SlideMove slideBetween(const Layout& layout, Position from, Position to);
