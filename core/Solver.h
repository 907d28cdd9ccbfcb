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
        return insertFrom(slotOf(p), p, index, inserted);
    }
    // Makes room for n more entries, computes the home slots of the given positions and
    // starts fetching them, so that the inserts after it overlap their memory latency.
    void prepare(const Position* keys, int n, std::uint32_t* home) {
        while ((size_ + static_cast<std::size_t>(n)) * 2 >= slots_.size()) grow();
        for (int i = 0; i < n; ++i) {
            home[i] = static_cast<std::uint32_t>(slotOf(keys[i]));
            __builtin_prefetch(&slots_[home[i]]);
        }
    }
    // insert() for a position whose home slot prepare() gave.
    std::uint32_t insertFrom(std::size_t home, Position p, std::uint32_t index, bool& inserted) {
        for (std::size_t i = home;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.stamp != stamp_) {
                s = {p, index, stamp_};
                ++size_;
                inserted = true;
                return index;
            }
            if (s.key == p) {
                inserted = false;
                return s.value;
            }
        }
    }
    std::uint32_t find(Position p) const {
        if (slots_.empty()) return kNone;
        for (std::size_t i = slotOf(p);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.stamp != stamp_) return kNone;
            if (s.key == p) return s.value;
        }
    }
    std::size_t size() const { return size_; }

private:
    // A slot is in use when its stamp is the table's; clearing only moves the table's stamp on.
    struct Slot {
        Position key;
        std::uint32_t value;
        std::uint32_t stamp;
    };
    std::size_t slotOf(Position p) const { return static_cast<std::size_t>((p * 0x9E3779B97F4A7C15ULL) >> shift_); }
    void grow();

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
    std::uint32_t stamp_ = 1;
};

// Successors of one position, gathered before they are looked up.
struct MoveList {
    static constexpr int kCapacity = kMaxBlocks * (kBoardSize - 2);
    int size = 0;
    Position next[kCapacity];
    std::uint32_t home[kCapacity];

    void fill(const Layout& layout, Position p) {
        size = 0;
        layout.forEachMove(p, [&](Position q, int, int) { next[size++] = q; });
    }
};

// Set of positions by open addressing. No offset is ever 7, so a word of all ones is never
// a position and marks a free slot.
class PositionSet {
public:
    void clear();
    // Makes room for n more positions.
    void reserve(std::size_t n) {
        while ((size_ + n) * 2 >= slots_.size()) grow();
    }
    std::size_t home(Position p) const { return static_cast<std::size_t>((p * 0x9E3779B97F4A7C15ULL) >> shift_); }
    void prefetch(std::size_t home) const { __builtin_prefetch(&slots_[home]); }
    // Adds p, probing from its home slot; false when it was in the set already. Needs room.
    bool insertFrom(std::size_t home, Position p) {
        for (std::size_t i = home;; i = (i + 1) & mask_) {
            Position& s = slots_[i];
            if (s == kFree) {
                s = p;
                ++size_;
                return true;
            }
            if (s == p) return false;
        }
    }
    std::size_t size() const { return size_; }

private:
    static constexpr Position kFree = ~Position{0};
    void resize(std::vector<Position>& slots, std::size_t n);
    void grow();

    std::vector<Position> slots_;
    std::vector<Position> spare_;  // the other half of a grow, kept for the next one
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

class Solver {
public:
    struct Result {
        int moves = -1;               // counting the final slide of the target; -1: no solution
        std::vector<SlideMove> path;  // one shortest solution, final slide included
    };

    Result solve(const Layout& layout, Position start);
    // Positions taken from the queue by the last solve.
    std::size_t expanded() const { return expanded_; }

private:
    // A queued position with its occupied cells (row by row and column by column), carried
    // from its parent rather than summed over the blocks again, and the slide that led to it.
    // Sliding that block once more only leads to the parent's other children; and a slide of
    // an earlier block that neither crosses nor shares its line leads where a sibling queued
    // before this position has led already. Neither is looked up.
    struct Node {
        Position position;
        std::uint64_t occupied[2];
        std::uint32_t parent;
        std::uint16_t moved;
        std::uint8_t movedFrom;  // that block's offset in the parent
    };

    PositionSet visited_;
    std::vector<Node> queue_;  // every position reached, in the order it was queued
    // Positions one slide from the one being expanded.
    Position next_[MoveList::kCapacity];
    std::size_t home_[MoveList::kCapacity];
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
        begin(layout, start);
        if (!visit(start)) return false;
        for (std::size_t head = 0; head < positions_.size(); ++head) {
            moves_.fill(layout_, positions_[head]);
            table_.prepare(moves_.next, moves_.size, moves_.home);
            for (int m = 0; m < moves_.size; ++m) {
                bool inserted = false;
                const Position q = moves_.next[m];
                edges_.push_back(
                    table_.insertFrom(moves_.home[m], q, static_cast<std::uint32_t>(positions_.size()), inserted));
                if (!inserted) continue;
                positions_.push_back(q);
                if (positions_.size() > limit || !visit(q)) return false;
            }
            edgeEnd_.push_back(static_cast<std::uint32_t>(edges_.size()));
        }
        complete_ = true;
        return true;
    }
    bool explore(const Layout& layout, Position start, std::size_t limit) {
        return explore(layout, start, limit, [](Position) { return true; });
    }

    // Distance of every explored position to the nearest solved position, by one search
    // backwards from all solved positions. Returns the largest distance, -1 when none is solved.
    // Needs a complete exploration; returns -1 after one that stopped early.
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
    void begin(const Layout& layout, Position start);

    Layout layout_;
    PositionTable table_;
    MoveList moves_;
    std::vector<Position> positions_;
    // Neighbours of position i: edges_[edgeEnd_[i - 1] .. edgeEnd_[i]), edgeEnd_[-1] being 0.
    std::vector<std::uint32_t> edges_;
    std::vector<std::uint32_t> edgeEnd_;
    std::vector<std::uint8_t> distance_;
    std::vector<std::uint32_t> queue_;
    int maxDistance_ = -1;
    bool complete_ = false;
};

// The block whose offset differs between two positions one slide apart, as a move.
SlideMove slideBetween(const Layout& layout, Position from, Position to);
