/*
 * Makes a puzzle set from a seed: tutorial boards by random trial, the rest by an evolutionary
 * search over connected sets of positions, then a layout for each chosen puzzle and the catalogue.
 * run() checks the folder, calls generate() and writes one file per value. Random draws are made
 * on the calling thread or from a stream seeded by puzzle index, and search outcomes are merged in
 * batch order, so the number of threads does not change the result. The shared `used` set keeps
 * tutorial and searched sets distinct.
 */
#include "tools/generator/Generator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/Board.h"
#include "core/Solver.h"
#include "runtime/Amf3.h"
#include "tools/ProgressLine.h"
#include "tools/pool/WorkerPool.h"

namespace generator {

namespace {

// splitmix64 stream; bounded draws by multiply-high, the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        return mix64(state_);
    }
    // Takes the upper 64 bits of the 128-bit product, which gives 0 to n - 1: a draw in the middle
    // of the 64-bit range with n = 6 gives 3. n must be positive.
    int below(int n) {
        return static_cast<int>((static_cast<unsigned __int128>(next()) * static_cast<unsigned>(n)) >> 64);
    }

private:
    std::uint64_t state_;
};

// Independent random streams drawn from the seed, one per purpose and index.
std::uint64_t seedFor(std::uint64_t seed, std::uint64_t purpose, std::uint64_t index) {
    // generate() uses purpose 0 for the search, 999 for tutorials, 1000 for lengths and 2000 for
    // laying out. Changing one of these numbers gives other puzzles for the same seed.
    return mix64(seed ^ mix64(purpose * 0x100000001B3ULL + index + 1));
}

// A board under construction: target first.
struct Piece {
    BlockShape shape;
    // Place along the shape's own line, from 0 to shape.maxOffset().
    int offset = 0;
};
using Pieces = std::vector<Piece>;

// Block i of the layout is pieces[i], and p packs the offsets in the same order, so the target
// stays block 0.
Layout layoutOf(const Pieces& pieces, Position& p) {
    std::vector<BlockShape> shapes;
    p = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        shapes.push_back(pieces[i].shape);
        p = Layout::withOffset(p, static_cast<int>(i), pieces[i].offset);
    }
    return Layout(shapes);
}

// The way back from layoutOf(): unpacks a signature and position into pieces that mutate() can
// edit.
Pieces piecesOf(const CanonicalBoard& c) {
    const Layout layout = layoutOfSignature(c.signature);
    Pieces pieces;
    for (int b = 0; b < layout.blockCount(); ++b) pieces.push_back({layout.block(b), Layout::offset(c.position, b)});
    return pieces;
}

// A connected set found by the search: signature and least canonical position name it.
struct FoundSet {
    // Positions are not kept, only what is needed to find them again: makePuzzle() explores anew
    // from `least`, and child() breeds from `deepest`.
    std::uint64_t signature = 0;
    Position least = 0;
    Position deepest = 0;  // a position at the largest distance
    int depth = 0;
};

// Hashes of sampled positions of the sets already explored, with their set's depth.
class SampleMap {
public:
    // Differs from -1, which is a stored depth and means unsolvable or too large.
    static constexpr int kAbsent = -2;
    // Linear probing from the hash's home slot. The walk ends because insert() keeps at least half
    // of the slots free, and the mask works because the table size is a power of two.
    int find(std::uint64_t h) const {
        if (keys_.empty()) return kAbsent;
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            if (keys_[i] == h) return depths_[i];
            if (keys_[i] == 0) return kAbsent;
        }
    }
    void insert(std::uint64_t h, int depth) {
        // Grows before more than half would be taken: with 65536 slots, entry 32769 doubles the
        // table. The same test makes the first insert allocate the empty table.
        if ((size_ + 1) * 2 > keys_.size()) grow();
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            // A key already present keeps the depth it was first stored with.
            if (keys_[i] == h) return;
            if (keys_[i] == 0) {
                keys_[i] = h;
                // Kept in a signed byte, so depths must not pass 127.
                depths_[i] = static_cast<std::int8_t>(depth);
                ++size_;
                return;
            }
        }
    }

private:
    void grow() {
        std::vector<std::uint64_t> oldKeys(keys_.empty() ? 1 << 16 : keys_.size() * 2, 0);
        std::vector<std::int8_t> oldDepths(oldKeys.size(), 0);
        // After the swaps the old vectors hold the previous entries and the members the larger
        // empty table. size_ restarts at 0 because insert() counts the entries again; they fill at
        // most a quarter, so it cannot grow again meanwhile.
        oldKeys.swap(keys_);
        oldDepths.swap(depths_);
        mask_ = keys_.size() - 1;
        size_ = 0;
        for (std::size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i]) insert(oldKeys[i], oldDepths[i]);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<std::int8_t> depths_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// What one evaluation learnt. Evaluations of a batch run in parallel and only read the
// sample map; the master merges their outcomes in batch order.
struct Outcome {
    int depth = -1;  // largest distance of the set; -1 unsolvable or too large
    bool known = false;
    FoundSet set;
    // Filled for unsolvable and oversized sets too, so that these are recognised when met again;
    // left empty when the set was already known.
    std::vector<std::uint64_t> samples;
};

// The low bit is forced on so that a hash is never 0, the mark of a free slot in SampleMap.
std::uint64_t sampleHash(std::uint64_t signature, Position p) {
    return mix64(signature * 0x9E3779B97F4A7C15ULL ^ p) | 1;
}
// Depends on the hash alone, so two boards of the same set pick the same sampled positions
// wherever their exploration starts.
bool sampled(std::uint64_t h) { return (h >> 58) == 0; }  // one position in 64

// Brings the board into canonical form, explores its connected set and measures the largest
// distance. The callback stops at the first sampled position already in the map, so a set met
// before costs only part of a full walk. A small set may hold no sampled position; it is then
// explored again, and Search::run() drops it through `used`.
void evaluate(const Pieces& pieces, const SampleMap& samples, std::size_t limit, ConnectedSet& set, Outcome& out) {
    // Outcomes are reused from batch to batch, so the old result is wiped before the early
    // returns.
    out = Outcome{};
    Position p = 0;
    const Layout raw = layoutOf(pieces, p);
    if (raw.exitBlocked(p)) return;
    const CanonicalBoard c = canonicalize(raw, p);
    const Layout layout = layoutOfSignature(c.signature);
    int knownDepth = SampleMap::kAbsent;
    const bool whole = set.explore(layout, c.position, limit, [&](Position q) {
        const std::uint64_t h = sampleHash(c.signature, q);
        if (!sampled(h)) return true;
        knownDepth = samples.find(h);
        return knownDepth == SampleMap::kAbsent;
    });
    // Must come before `whole` is used: a stop at a known sample is not a set that outgrew the
    // limit, and its stored depth is taken over.
    if (knownDepth != SampleMap::kAbsent) {
        out.depth = knownDepth;
        out.known = true;
        return;
    }
    // Distances are computed for a fully explored set only; one cut short gets -1, yet its samples
    // are still collected below.
    out.depth = whole ? set.computeDistances() : -1;
    const auto& positions = set.positions();
    Position least = ~Position{0};
    std::size_t deepest = positions.size();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Position q = positions[i];
        least = std::min(least, q);
        // positions.size() stands for "none yet", so the first position at the largest distance is
        // kept. Testing out.depth first avoids asking for distances that were not computed.
        if (deepest == positions.size() && out.depth >= 0 && set.distance(i) == out.depth) deepest = i;
        const std::uint64_t h = sampleHash(c.signature, q);
        if (sampled(h)) out.samples.push_back(h);
    }
    // Depth 0 leaves the set at its defaults, and Search::run() passes over such outcomes.
    if (out.depth > 0) out.set = {c.signature, least, positions[deepest], out.depth};
}

// Tries up to 30 random blocks and appends the first that fits; on false the pieces are unchanged.
// Kinds 1 and 4 are listed twice, so each is drawn twice as often as 2 or 5.
bool addRandomBlock(Pieces& pieces, Rng& rng) {
    Position p = 0;
    const Layout layout = layoutOf(pieces, p);
    const std::uint64_t occ = layout.occupancy(p);
    int perKind[8] = {};
    for (const Piece& pc : pieces) ++perKind[pc.shape.kind];
    static const int kinds[] = {1, 1, 2, 4, 4, 5};
    for (int tries = 0; tries < 30; ++tries) {
        Piece pc;
        pc.shape = {static_cast<std::uint8_t>(kinds[rng.below(6)]), static_cast<std::uint8_t>(rng.below(kBoardSize))};
        pc.offset = rng.below(pc.shape.maxOffset() + 1);
        if (perKind[pc.shape.kind] >= 10) continue;
        // A block slides along its own line only, so a horizontal one beyond the target on the
        // exit row would bar the way for good. With the target at offset 2, offset 3 or more is
        // refused.
        if (pc.shape.horizontal() && pc.shape.line == kExitRow && pc.offset > pieces[0].offset) continue;
        // The two-block layout serves just to get the cells of the new shape, which is block 1 in
        // it.
        const Layout one({BlockShape{}, pc.shape});
        if (one.cells(1, pc.offset) & occ) continue;
        pieces.push_back(pc);
        return true;
    }
    return false;
}

Pieces randomBoard(int blocks, Rng& rng) {
    // The target starts short of kSolvedTargetOffset, so the board is not solved already. Fewer
    // than `blocks` pieces come back when addRandomBlock() gives up.
    Pieces pieces{{BlockShape{}, rng.below(kSolvedTargetOffset)}};
    while (static_cast<int>(pieces.size()) < blocks && addRandomBlock(pieces, rng)) {}
    return pieces;
}

// Adds, removes or moves one block.
bool mutate(Pieces& pieces, const SearchParams& params, Rng& rng) {
    // Works in place, and a false result can leave the pieces changed: the default case erases a
    // block before it looks for a new one. The erased index runs from 1 to n - 1, so the target
    // stays.
    const int n = static_cast<int>(pieces.size());
    switch (rng.below(3)) {
        case 0: return n < params.maxBlocks && addRandomBlock(pieces, rng);
        case 1:
            if (n <= params.minBlocks) return false;
            pieces.erase(pieces.begin() + 1 + rng.below(n - 1));
            return true;
        // The new block is drawn afresh, so its kind and line may differ from those of the erased
        // one.
        default:
            if (n < 2) return false;
            pieces.erase(pieces.begin() + 1 + rng.below(n - 1));
            return addRandomBlock(pieces, rng);
    }
}

// Steady-state evolution on islands of boards: parents by tournament, children by one
// mutation, a child replacing the easiest member of its island when it is at least as hard.
// An island that has found no new set for a while starts again from random boards, so the
// search does not stay with one family of boards. Every new set met joins the pool.
class Search {
public:
    Search(std::uint64_t seed, const SearchParams& params, WorkerPool& workers)
        : rng_(seed),
          params_(params),
          workers_(workers),
          sets_(static_cast<std::size_t>(workers.size())),
          islands_(static_cast<std::size_t>(params.islands)) {}

    // Stops when enough(pool, evaluations) holds (checked every few batches).
    template <class Enough>
    bool run(std::set<std::pair<std::uint64_t, Position>>& used, std::vector<FoundSet>& pool, Enough&& enough) {
        // Each batch has three steps: children are made on this thread, evaluated in parallel,
        // then merged in order. samples_ and the islands change in the merge alone, so workers
        // read a fixed map, and each job writes only its own outcome.
        std::vector<Pieces> boards(static_cast<std::size_t>(params_.batch));
        std::vector<std::size_t> from(boards.size());
        std::vector<Outcome> outcomes(boards.size());
        for (long batches = 1; evaluations_ < params_.maxEvaluations; ++batches) {
            for (std::size_t i = 0; i < boards.size(); ++i) {
                // Deals the children round the islands: with 3 islands and 64 evaluations done,
                // child 0 goes to island 1 and child 1 to island 2.
                from[i] = (static_cast<std::size_t>(evaluations_) + i) % islands_.size();
                boards[i] = child(islands_[from[i]]);
            }
            workers_.run(params_.batch, [&](int i, int worker) {
                evaluate(boards[i], samples_, params_.setLimit, sets_[worker], outcomes[i]);
                positions_ += sets_[worker].positions().size();
            });
            // Counted in whole batches, so the total can pass maxEvaluations by less than one
            // batch.
            evaluations_ += params_.batch;
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                const Outcome& o = outcomes[i];
                Island& island = islands_[from[i]];
                for (std::uint64_t h : o.samples) samples_.insert(h, o.depth);
                // The insert comes last, so only solvable sets not recognised before enter `used`.
                // It also catches one set found twice in a batch, as both were evaluated before
                // either's samples were merged.
                if (o.known || o.depth <= 0 || !used.insert({o.set.signature, o.set.least}).second) {
                    // Emptying the island makes child() feed it random boards until it is full
                    // again; the sets it found stay in the pool.
                    if (++island.barren >= params_.patience) island = Island{};
                    continue;
                }
                island.barren = 0;
                pool.push_back(o.set);
                admit(island, o.set);
            }
            if (batches % params_.checkEvery == 0 && enough(pool, evaluations_)) return true;
        }
        return false;
    }

private:
    struct Island {
        std::vector<FoundSet> members;
        int barren = 0;  // children in a row that found no new set
    };

    Pieces child(const Island& island) {
        const int n = static_cast<int>(island.members.size());
        // Until the island is full, children are random boards of 10 to 13 blocks.
        if (n < params_.population) return randomBoard(10 + rng_.below(4), rng_);
        int pick = rng_.below(n);
        // The deepest of `tournament` random members becomes the parent; on a tie the earlier pick
        // stays.
        for (int t = 1; t < params_.tournament; ++t) {
            const int other = rng_.below(n);
            if (island.members[other].depth > island.members[pick].depth) pick = other;
        }
        for (int tries = 0; tries < 20; ++tries) {
            // Unpacked anew for each try, because a failed mutate() may have altered the pieces.
            // After 20 failures a random board fills the place in the batch.
            Pieces pieces = piecesOf({island.members[pick].signature, island.members[pick].deepest});
            if (mutate(pieces, params_, rng_)) return pieces;
        }
        return randomBoard(10 + rng_.below(4), rng_);
    }

    void admit(Island& island, const FoundSet& f) {
        auto& m = island.members;
        if (static_cast<int>(m.size()) < params_.population) {
            m.push_back(f);
            return;
        }
        std::size_t easiest = 0;
        for (std::size_t i = 1; i < m.size(); ++i)
            if (m[i].depth < m[easiest].depth) easiest = i;
        // With an easiest member of depth 12, a new set of 12 replaces it and one of 11 does not.
        // Letting equals in keeps the island changing when depths stand still.
        if (f.depth >= m[easiest].depth) m[easiest] = f;
    }

public:
    // Positions of every set explored so far.
    std::size_t positions() const { return positions_.load(); }

private:
    Rng rng_;
    SearchParams params_;
    WorkerPool& workers_;
    std::atomic<std::size_t> positions_{0};
    // One per worker, indexed by the worker number, so jobs running at once do not share
    // exploration storage.
    std::vector<ConnectedSet> sets_;
    SampleMap samples_;
    std::vector<Island> islands_;
    long evaluations_ = 0;
};

// A puzzle chosen for the set: which connected set, how many moves.
struct Choice {
    FoundSet set;
    int moves = 0;
};

constexpr int kTutorialSections = 2;
// These lengths are used instead of ones drawn from the table's min and max for the two sections.
const int kTutorialMoves[kTutorialSections][5] = {{1, 2, 3, 5, 7}, {8, 8, 9, 9, 9}};
// Matched by index with kTutorialMoves; the target counts as a block, so 3 means two others.
const int kTutorialMinBlocks[kTutorialSections][5] = {{3, 3, 4, 5, 6}, {6, 6, 6, 6, 6}};

// Checks that the pool can fill every section from 2 on (hardest demands first), with the deep
// sets asked for besides (by default at least 100 sets of 40 and two of 50).
bool poolSuffices(const std::vector<FoundSet>& pool, const std::vector<LevelSpecRecord>& table,
                  const std::vector<DeepSets>& deep, std::string& report, int& sectionsFilled, int& sections) {
    // Depths and demands are both sorted from hardest to easiest and compared rank by rank, the
    // way generate() later hands the sets out. Depths 30, 22, 9 against demands 25, 20, 10 leave
    // one unfilled.
    std::vector<int> depths;
    for (const FoundSet& f : pool) depths.push_back(f.depth);
    std::sort(depths.rbegin(), depths.rend());
    std::vector<int> demands;
    for (std::size_t s = kTutorialSections; s < table.size(); ++s)
        for (int i = 0; i < table[s].num; ++i) demands.push_back(table[s].min);
    std::sort(demands.rbegin(), demands.rend());
    int short_ = 0;
    for (std::size_t i = 0; i < demands.size(); ++i)
        if (i >= depths.size() || depths[i] < demands[i]) ++short_;
    auto atLeast = [&](int d) {
        return static_cast<int>(std::count_if(depths.begin(), depths.end(), [d](int x) { return x >= d; }));
    };
    // A section is filled when the sets deep enough for it cover it and every harder section.
    sectionsFilled = sections = 0;
    for (std::size_t s = 0; s < table.size(); ++s) {
        if (table[s].num == 0) continue;
        ++sections;
        // Their boards are found before the search starts, so they count as filled from the
        // outset.
        if (s < kTutorialSections) {
            ++sectionsFilled;
            continue;
        }
        // Sets for harder sections count as spent there: with ten puzzles from 12 moves and five
        // from 20, the easier section needs 15 sets of depth 12 or more.
        int need = 0;
        for (std::size_t o = kTutorialSections; o < table.size(); ++o)
            if (table[o].min >= table[s].min) need += table[o].num;
        sectionsFilled += atLeast(table[s].min) >= need;
    }
    report = "sets " + std::to_string(pool.size()) + ", >=28: " + std::to_string(atLeast(28)) +
             ", >=37: " + std::to_string(atLeast(37)) + ", >=40: " + std::to_string(atLeast(40)) +
             ", >=50: " + std::to_string(atLeast(50)) + ", deepest " + std::to_string(depths.empty() ? 0 : depths[0]) +
             ", unfilled " + std::to_string(short_);
    bool deepEnough = true;
    for (const DeepSets& d : deep) deepEnough = deepEnough && atLeast(d.moves) >= d.count;
    // One set more for the puzzle left out after each empty section.
    const std::size_t leftOut = static_cast<std::size_t>(
        std::count_if(table.begin(), table.end(), [](const LevelSpecRecord& s) { return s.num == 0; }));
    // The extra sets matter because generate() takes them from the pool after the sections have
    // had theirs; without them it would read past the end.
    return short_ == 0 && deepEnough && depths.size() >= demands.size() + leftOut;
}

// The index of a position of an explored set at the given distance, chosen by rng.
std::size_t pickAtDistance(ConnectedSet& set, int moves, Rng& rng) {
    // Needs at least one position at that distance. makePuzzle() makes sure by checking the
    // largest distance first, since a shortest path from there passes through each smaller one.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < set.positions().size(); ++i)
        if (set.distance(i) == moves) at.push_back(i);
    return at[static_cast<std::size_t>(rng.below(static_cast<int>(at.size())))];
}

struct Puzzle {
    std::vector<std::string> rows;
    int moves = 0;
    std::string answer;
};

// Explores the set again, without a limit, and picks a position exactly `moves` away. Fails when
// the set is shallower than that, the board cannot be built, or the path has another length or
// does not end with the target. The exploration and the random stream are local, as calls run on
// several workers.
bool makePuzzle(const FoundSet& f, int moves, std::uint64_t seed, Puzzle& out) {
    ConnectedSet set;
    const Layout layout = layoutOfSignature(f.signature);
    if (!set.explore(layout, f.least, ~std::size_t{0}) || set.computeDistances() < moves) return false;
    Rng rng(seed);
    const std::size_t i = pickAtDistance(set, moves, rng);
    Board board;
    if (!Board::fromLayout(layout, set.positions()[i], board)) return false;
    const std::vector<SlideMove> path = set.descend(i);
    if (static_cast<int>(path.size()) != moves || path.back().block != 0) return false;
    out.rows = board.rows();
    out.moves = moves;
    out.answer.clear();
    // The final move is left out: a puzzle of 3 moves stores 2 records, and one of 1 move an empty
    // answer.
    for (int k = 0; k + 1 < moves; ++k) out.answer += moveRecord(board, path[k]);
    return true;
}

// Small boards for the tutorial puzzles: the fewest blocks (from a minimum) that give a set
// of the wanted length not used yet.
bool findTutorial(int moves, int minBlocks, std::uint64_t seed, std::set<std::pair<std::uint64_t, Position>>& used,
                  FoundSet& out) {
    // Gives each block count 2000 boards before allowing one block more, up to 10, so the smallest
    // boards are preferred.
    Rng rng(seed);
    ConnectedSet set;
    for (int blocks = minBlocks; blocks <= 10; ++blocks) {
        for (int tries = 0; tries < 2000; ++tries) {
            Pieces pieces{{BlockShape{}, rng.below(kSolvedTargetOffset)}};
            std::uint64_t occ = Layout({BlockShape{}}).cells(0, pieces[0].offset);
            for (int t = 0; t < 50 && static_cast<int>(pieces.size()) < blocks; ++t) {
                static const int kinds[] = {1, 2, 4, 4, 5};
                Piece pc{
                    {static_cast<std::uint8_t>(kinds[rng.below(5)]), static_cast<std::uint8_t>(rng.below(kBoardSize))},
                    0};
                pc.offset = rng.below(pc.shape.maxOffset() + 1);
                // Stricter than addRandomBlock(), which lets horizontal blocks stand left of the
                // target on this row.
                if (pc.shape.horizontal() && pc.shape.line == kExitRow) continue;
                const std::uint64_t cells = Layout({BlockShape{}, pc.shape}).cells(1, pc.offset);
                if (cells & occ) continue;
                occ |= cells;
                pieces.push_back(pc);
            }
            // Boards on which 50 draws did not place the exact number of blocks are dropped.
            if (static_cast<int>(pieces.size()) != blocks) continue;
            Position p = 0;
            const CanonicalBoard c = canonicalize(layoutOf(pieces, p), p);
            if (!set.explore(layoutOfSignature(c.signature), c.position, 200000)) continue;
            // A deeper set will do: for 5 moves a set of depth 7 is taken, and makePuzzle() later
            // picks a position 5 away.
            if (set.computeDistances() < moves) continue;
            const Position least = *std::min_element(set.positions().begin(), set.positions().end());
            if (!used.insert({c.signature, least}).second) continue;
            // The third field is just the start position here, not one at the largest distance.
            // Tutorial sets do not join the pool, so child() never breeds from it.
            out = {c.signature, least, c.position, set.maxDistance()};
            return true;
        }
    }
    return false;
}

std::string starText(int m) {
    // Integer division: 10 moves give 10 + 3 = 13 and then max(20, 15) = 20, so "10_13_20". For 1
    // move the lower bounds decide, giving "1_3_5".
    const int two = m + std::max(2, (m + 3) / 4);
    const int one = std::max(2 * m, two + 2);
    return std::to_string(m) + "_" + std::to_string(two) + "_" + std::to_string(one);
}

bool writeValue(const std::string& dir, const std::string& name, const rt::Value& v) {
    const rt::Bytes bytes = rt::amf3::encode(v);
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, so that a failure to flush the last bytes is noticed as well.
    out.close();
    if (!out) {
        std::fprintf(stderr, "puzzlegen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// On false, error holds the reason and data must not be used: it is filled late, but before the
// catalogue check that can still fail.
bool generate(const Options& options, PuzzleData& data, std::string& error) {
    const std::uint64_t seed = options.seed;
    const bool quiet = options.quiet;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&]() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };

    const std::vector<LevelSpecRecord>& table = options.table;
    if (table.size() < static_cast<std::size_t>(kTutorialSections)) {
        error = "the section table has no tutorial sections";
        return false;
    }

    // Tutorial puzzles first, from small boards.
    std::set<std::pair<std::uint64_t, Position>> used;
    std::vector<std::vector<FoundSet>> tutorial(kTutorialSections, std::vector<FoundSet>(5));
    for (int s = 0; s < kTutorialSections; ++s) {
        for (int i = 0; i < 5; ++i) {
            // Each tutorial puzzle has its own stream, so the number of tries one needs does not
            // shift the draws of the others.
            if (!findTutorial(kTutorialMoves[s][i], kTutorialMinBlocks[s][i], seedFor(seed, 999, s * 5 + i), used,
                              tutorial[s][i])) {
                error = "no tutorial board of " + std::to_string(kTutorialMoves[s][i]) + " moves";
                return false;
            }
        }
    }

    // Search until the pool can fill every section.
    const SearchParams& params = options.search;
    WorkerPool workers(std::max(1, options.threads));
    std::vector<FoundSet> pool;
    std::string report;
    long lastReport = 0;
    ProgressLine progress(quiet);
    Search search(seedFor(seed, 0, 0), params, workers);
    const bool enough = search.run(used, pool, [&](const std::vector<FoundSet>& found, long evaluations) {
        int filled = 0, sections = 0;
        const bool ok = poolSuffices(found, table, options.deep, report, filled, sections);
        if (!quiet && (ok || evaluations - lastReport >= 50000)) {
            lastReport = evaluations;
            progress.clear();
            std::fprintf(stderr, "%ld boards (%.0f s): %s\n", evaluations, elapsed(), report.c_str());
        }
        // The hardest sections fill last and slowest: the fraction weighs by boards searched
        // against the budget as well as by sections.
        const double fraction = std::max(static_cast<double>(filled) / sections,
                                         static_cast<double>(evaluations) / static_cast<double>(params.maxEvaluations));
        progress.show(fraction, "sections filled " + std::to_string(filled) + "/" + std::to_string(sections) + ", " +
                                    std::to_string(search.positions()) + " positions searched");
        return ok;
    });
    progress.clear();
    if (!enough) {
        error = "the search did not find enough hard sets: " + report;
        return false;
    }

    // Hardest demands take the hardest sets; within a section, lengths are drawn from the
    // section's range up to each set's depth and sorted.
    std::stable_sort(pool.begin(), pool.end(), [](const FoundSet& a, const FoundSet& b) { return a.depth > b.depth; });
    std::vector<int> order;
    for (std::size_t s = kTutorialSections; s < table.size(); ++s)
        if (table[s].num > 0) order.push_back(static_cast<int>(s));
    // Stable, like the sort of the pool, so sections with equal min keep table order and the
    // result does not hang on a library's handling of ties.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return table[a].min > table[b].min; });
    std::vector<std::vector<Choice>> bySection(table.size());
    std::size_t next = 0;
    Rng lengths(seedFor(seed, 1000, 0));
    for (int s : order) {
        for (int i = 0; i < table[s].num; ++i) {
            const FoundSet& f = pool[next++];
            // poolSuffices() matched depths and demands in this same order, so top is not below
            // min as long as the section's max is not.
            const int top = std::min(f.depth, table[s].max);
            // With a range of 12 to 20 and a set of depth 15, the length is drawn from 12 to 15;
            // the last section takes the full 15.
            const int m =
                s + 1 == static_cast<int>(table.size()) ? top : table[s].min + lengths.below(top - table[s].min + 1);
            bySection[s].push_back({f, m});
        }
        // Rising lengths also make choices.back() the section's hardest puzzle, which the left-out
        // puzzle below relies on.
        std::stable_sort(bySection[s].begin(), bySection[s].end(),
                         [](const Choice& a, const Choice& b) { return a.moves < b.moves; });
    }
    for (int s = 0; s < kTutorialSections; ++s)
        for (int i = 0; i < 5; ++i) bySection[s].push_back({tutorial[s][i], kTutorialMoves[s][i]});

    // Data order: sections in table order; each empty section is followed by one left-out
    // puzzle, as long as the previous section's hardest, from the sets still unused.
    std::vector<Choice> choices;
    for (std::size_t s = 0; s < table.size(); ++s) {
        if (table[s].num == 0) {
            // next carries on where the sections stopped. After a puzzle of 12 moves, a set of
            // depth 9 gives a left-out puzzle of 9.
            const FoundSet& f = pool[next++];
            const int previous = choices.empty() ? 1 : choices.back().moves;
            choices.push_back({f, std::min(f.depth, previous)});
            continue;
        }
        choices.insert(choices.end(), bySection[s].begin(), bySection[s].end());
    }

    std::vector<Puzzle> puzzles(choices.size());
    // char and not bool: vector<bool> packs its flags into shared words, which workers could not
    // write at the same time.
    std::vector<char> ok(choices.size(), 0);
    const int chunk = 64;
    // Rounded up: 130 puzzles make 3 chunks, the last holding puzzles 128 and 129. Seeds go by
    // puzzle index, so the chunk size does not affect the outcome.
    const int chunks = static_cast<int>((choices.size() + chunk - 1) / chunk);
    workers.run(chunks, [&](int c, int) {
        for (std::size_t i = static_cast<std::size_t>(c) * chunk;
             i < std::min(choices.size(), static_cast<std::size_t>(c + 1) * chunk); ++i)
            ok[i] = makePuzzle(choices[i].set, choices[i].moves, seedFor(seed, 2000, i), puzzles[i]);
    });
    // Checked in order after the run, so the first failing index is reported whatever worker met
    // it.
    for (std::size_t i = 0; i < puzzles.size(); ++i) {
        if (!ok[i]) {
            error = "puzzle " + std::to_string(i) + " could not be laid out";
            return false;
        }
    }

    data = PuzzleData{};
    for (const Puzzle& p : puzzles) {
        data.starInfoArray.push_back(starText(p.moves));
        data.movesArray.push_back(p.moves);
        data.answerDataArray.push_back(p.answer);
        data.dataArray.push_back(p.rows);
    }
    LevelCatalogue cat = makeLevelSpec(table, data.movesArray);
    int wanted = 0;
    for (const LevelSpecRecord& s : table) wanted += s.num;
    // Left-out puzzles are not in `wanted`, as their sections have num 0; the map's capacity caps
    // the number expected.
    if (cat.placed != std::min(wanted, kLevelMapCapacity)) {
        error = "the catalogue placed " + std::to_string(cat.placed) + " puzzles";
        return false;
    }
    data.levelSpec = std::move(cat.spec);
    data.levelMap = std::move(cat.map);
    return true;
}

int run(const std::string& outDir, const Options& options) {
    // The error_code form gives false for a path that cannot be read instead of throwing. The
    // folder is checked first, so a wrong path fails before the long search.
    std::error_code dirError;
    if (!std::filesystem::is_directory(outDir, dirError)) {
        std::fprintf(stderr, "puzzlegen: %s is not a folder\n", outDir.c_str());
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    PuzzleData data;
    std::string error;
    if (!generate(options, data, error)) {
        std::fprintf(stderr, "puzzlegen: %s\n", error.c_str());
        return 1;
    }
    // Stops at the first file that cannot be written; those written before it stay in the folder.
    for (const auto& [name, value] : data.toValues())
        if (!writeValue(outDir, name, value)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!options.quiet)
        std::fprintf(stderr, "wrote %zu puzzles to %s in %.0f s\n", data.dataArray.size(), outDir.c_str(), seconds);
    return 0;
}

}  // namespace generator
