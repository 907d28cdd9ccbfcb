// The puzzle-set generator behind `puzzlegen`: from a seed it makes the whole level data (every
// puzzle with its stars, moves and stored solution, the section table and the catalogue map),
// the same bytes for the same seed and options whatever the number of threads.
//
// Search: an evolution of boards on several islands (a child is its parent with one block
// added, removed or moved; it replaces the easiest board of its island when its connected set
// is at least as deep). Every connected set met is explored whole and, by one backward search
// from its solved positions, gives every position's distance to the exit; each set can give one
// puzzle of any length up to its deepest position. Boards are evaluated in batches on worker
// threads and merged in batch order, which keeps the output independent of the thread count.
// The search stops as soon as the sets found can fill every section of the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/LevelCatalogue.h"
#include "core/PuzzleData.h"

namespace generator {

struct SearchParams {
    int islands = 8;
    int population = 300;  // boards kept for breeding on each island
    int patience = 3000;   // children in a row without a new set before an island restarts
    int tournament = 3;    // members compared to pick a parent
    int batch = 256;       // boards evaluated between two updates of the population
    int checkEvery = 16;   // batches between two checks of the pool
    long maxEvaluations = 3000000;
    int minBlocks = 8, maxBlocks = 15;
    std::size_t setLimit = 150000;  // larger sets are given up
};

// At least `count` sets of `moves` or more, on top of what the sections ask.
struct DeepSets {
    int moves = 0;
    int count = 0;
};

struct Options {
    std::uint64_t seed = 1;
    int threads = 1;
    bool quiet = false;  // no progress on standard error
    // The section design; its first two sections are the tutorial's, five puzzles each.
    std::vector<LevelSpecRecord> table = builtInLevelSpec();
    SearchParams search;
    std::vector<DeepSets> deep = {{40, 100}, {50, 2}};
};

// Makes the puzzle set; false with the reason when the search or a layout fails.
bool generate(const Options& options, PuzzleData& out, std::string& error);

// The tool: generates and writes the six files into outDir, with its messages on standard
// error. Returns the exit status.
int run(const std::string& outDir, const Options& options);

}  // namespace generator
