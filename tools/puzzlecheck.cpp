// Checks a level data folder from scratch with the solver and prints one line of figures.
// Exit status 0 only when everything holds.
//
// Usage: puzzlecheck DIR [--threads N] [--own-table] [--quiet] (--help)
// --own-table takes the section design from the folder's levelspec.dat instead of the
// built-in table (for small test sets). On a terminal a progress line shows the puzzles
// solved and the positions searched (not with --quiet).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Board.h"
#include "core/LevelCatalogue.h"
#include "core/PuzzleData.h"
#include "core/Solver.h"
#include "runtime/Files.h"
#include "tools/CommandLine.h"
#include "tools/ProgressLine.h"
#include "tools/pool/WorkerPool.h"

namespace {

// Takes the problems from all worker threads, prints the first kShown and counts the rest
// silently, so that a badly broken folder does not flood the terminal. The lock covers the count
// and the printing, which keeps messages whole.
class Problems {
public:
    explicit Problems(ProgressLine& progress) : progress_(progress) {}
    void add(const std::string& file, const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the test, so the total at the end includes the problems not shown: the
        // 20th is printed, the 21st only counted.
        if (++count_ > kShown) return;
        progress_.clear();  // a problem takes a line of its own
        std::fprintf(stderr, "puzzlecheck: %s: %s\n", file.c_str(), what.c_str());
    }
    // Reads without the lock, so call it only when no worker can still add; main() does so after
    // the last batch.
    int count() const { return count_; }

private:
    static constexpr int kShown = 20;
    ProgressLine& progress_;
    std::mutex mutex_;
    int count_ = 0;
};

std::string puzzleName(std::size_t i) { return "puzzle " + std::to_string(i); }

// Mask of the cells between the target, two cells long, and the right edge of the exit row. Offset
// 1 covers columns 1 and 2, so the mask starts at column 3; with the target against the edge it is
// 0.
std::uint64_t exitPathOf(int targetOffset) {
    std::uint64_t m = 0;
    for (int c = targetOffset + 2; c < kBoardSize; ++c) m |= std::uint64_t{1} << cellBit(kExitRow, c);
    return m;
}

// The design fields (level, mode, range, size) of a section table, as the builder takes them.
std::vector<LevelSpecRecord> designOf(const std::vector<LevelSpecRecord>& spec) {
    std::vector<LevelSpecRecord> table;
    // The last three fields get fixed values instead of the folder's, so the stored results cannot
    // leak into the catalogue they are compared with.
    for (const LevelSpecRecord& s : spec) table.push_back({s.level, s.type, s.min, s.max, s.num, 0, -1, -1});
    return table;
}

// Builds the catalogue again from the section design and the move counts alone, then compares the
// stored section table and map with it record by record.
void checkCatalogue(const PuzzleData& d, const std::vector<LevelSpecRecord>& table, Problems& problems) {
    const std::size_t total = d.dataArray.size();
    const LevelCatalogue built =
        makeLevelSpec(table, std::vector<int>(d.movesArray.begin(), d.movesArray.begin() + total));
    // With --own-table the design is made from this same table, one record for each, so the sizes
    // can differ only against the built-in design.
    if (d.levelSpec.size() != table.size()) {
        problems.add(FNAME_LEVELSPEC, "holds " + std::to_string(d.levelSpec.size()) + " sections instead of " +
                                          std::to_string(table.size()));
    } else {
        for (std::size_t s = 0; s < table.size(); ++s) {
            if (!(d.levelSpec[s] == built.spec[s]))
                problems.add(FNAME_LEVELSPEC,
                             "section " + std::to_string(s) + " differs from the catalogue built from moves.dat");
            // Tested apart from the comparison above, as a stored section can agree with the
            // rebuilt one while both hold too few puzzles.
            if (built.spec[s].count != table[s].num)
                problems.add(FNAME_MOVES, "section " + std::to_string(s) + " gets " +
                                              std::to_string(built.spec[s].count) + " puzzles instead of " +
                                              std::to_string(table[s].num));
        }
    }
    if (d.levelMap.size() != built.map.size()) {
        problems.add(FNAME_LEVELMAP, "holds " + std::to_string(d.levelMap.size()) + " slots instead of " +
                                         std::to_string(built.map.size()));
        // Maps of different lengths do not line up, so comparing their slots would only add noise.
        return;
    }
    for (std::size_t i = 0; i < built.map.size(); ++i) {
        if (!(d.levelMap[i] == built.map[i])) {
            problems.add(FNAME_LEVELMAP,
                         "map record " + std::to_string(i) + " differs from the catalogue built from moves.dat");
            // One message is enough: a single shifted record could make all the later ones differ
            // too.
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    // hardware_concurrency() may return 0 when the number of cores is unknown; the check then runs
    // on one thread.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool fileTable = false;
    bool quiet = false;
    CLI::App app{
        "Checks a level data folder from scratch with the solver and prints one line of figures.\n"
        "Exit status 0 only when everything holds.",
        "puzzlecheck"};
    app.get_formatter()->column_width(36);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a repeated option: the last holds
    app.add_option("DIR", dir, "the level data folder")->required();
    app.add_option("--threads", threads, "worker threads, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    // Without the override, --own-table=false is refused instead of being taken as a value.
    app.add_flag("--own-table", fileTable, "the section design of the folder's levelspec.dat, not the built-in one")
        ->disable_flag_override();
    app.add_flag("--quiet", quiet, "no progress line")->disable_flag_override();
    if (auto status = tools::parseCommandLine(app, argc, argv, "puzzlecheck")) return *status;

    PuzzleData d;
    try {
        d = PuzzleData::read([&](const std::string& name) { return rt::files::readFile(dir + "/" + name); });
    } catch (const PuzzleDataError& e) {
        std::fprintf(stderr, "puzzlecheck: %s: %s\n", e.file().c_str(), e.reason().c_str());
        return 1;
    }

    // Declared before problems, which keeps a reference to it, and so destroyed after it.
    ProgressLine progress(quiet);
    Problems problems(progress);
    const std::size_t total = d.dataArray.size();
    if (d.starInfoArray.size() != total) problems.add(FNAME_STARINFO, "length differs from patern.dat");
    if (d.movesArray.size() != total) problems.add(FNAME_MOVES, "length differs from patern.dat");
    if (d.answerDataArray.size() != total) problems.add(FNAME_ANSWER, "length differs from patern.dat");

    std::vector<Board> boards(total);
    for (std::size_t i = 0; i < total; ++i) {
        std::string error;
        Board::parse(d.dataArray[i], boards[i], error);  // checked by the read
        int a = 0, b = 0, c = 0;
        parseStarText(d.starInfoArray[i], a, b, c);
        // The first star figure is the most moves that still earn three stars. With a minimum of
        // 12, a figure of 12 passes, but 11 could never be reached.
        if (a < d.movesArray[i])
            problems.add(FNAME_STARINFO, puzzleName(i) + " gives three stars only below its minimum of " +
                                             std::to_string(d.movesArray[i]) + " moves");
    }

    // Minimum move counts and stored solutions.
    std::atomic<std::size_t> expanded{0};
    std::atomic<std::size_t> solved{0};
    // Puzzles go out in chunks, so that one solver serves up to 32 of them and is never shared
    // between threads. The job count rounds up: 70 puzzles make (70 + 31) / 32 = 3 jobs, the last
    // with puzzles 64 to 69.
    const int chunk = 32;
    WorkerPool workers(threads);
    workers.run(static_cast<int>((total + chunk - 1) / chunk), [&](int c, int) {
        Solver solver;
        for (std::size_t i = static_cast<std::size_t>(c) * chunk;
             i < std::min(total, static_cast<std::size_t>(c + 1) * chunk); ++i) {
            const Board& board = boards[i];
            const int m = d.movesArray[i];
            const Solver::Result r = solver.solve(board.layout, board.start);
            expanded += solver.expanded();
            // The value of the increment itself is kept, since reading solved again could give a
            // count already raised by another thread.
            const std::size_t done = ++solved;
            // Dividing by total + 1 keeps the line short of complete, because other checks follow:
            // the last of 100 puzzles shows 100/101.
            progress.show(static_cast<double>(done) / static_cast<double>(total + 1),
                          "puzzles solved " + std::to_string(done) + "/" + std::to_string(total) + ", " +
                              std::to_string(expanded.load()) + " positions searched");
            // The stored count must be the exact minimum, so one that is too high fails just like
            // one that is too low.
            if (r.moves != m)
                problems.add(FNAME_MOVES, puzzleName(i) + " is given " + std::to_string(m) +
                                              " moves, the solver needs " +
                                              (r.moves < 0 ? std::string("no solution") : std::to_string(r.moves)));
            const std::string& answer = d.answerDataArray[i];
            // Each record takes 4 characters, and the final slide out of the exit counts as a move
            // but is not stored: 12 moves need 11 records, 44 characters. A wrong length skips the
            // replay, which steps by whole records.
            if (answer.size() != 4 * static_cast<std::size_t>(m - 1)) {
                problems.add(FNAME_ANSWER, puzzleName(i) + " has " + std::to_string(answer.size() / 4) +
                                               " records for " + std::to_string(m) + " moves");
                continue;
            }
            // The replay moves this copy along record by record. It stops at the first illegal
            // one, since the records after it would be judged from a wrong position.
            Position p = board.start;
            bool legal = true;
            for (std::size_t k = 0; legal && k < answer.size(); k += 4) {
                if (!applyMoveRecord(board, answer.substr(k, 4), p)) {
                    problems.add(FNAME_ANSWER, puzzleName(i) + " record " + std::to_string(k / 4) + " \"" +
                                                   answer.substr(k, 4) + "\" is not a legal move");
                    legal = false;
                }
            }
            // Piece 0 is the target. After the stored records it must still be short of the solved
            // offset with every cell on its way out empty, so that the one move left finishes the
            // puzzle.
            const int target = Layout::offset(p, 0);
            if (legal && (target >= kSolvedTargetOffset || (board.layout.occupancy(p) & exitPathOf(target))))
                problems.add(FNAME_ANSWER, puzzleName(i) + " solution does not leave the target free to slide out");
        }
    });

    progress.clear();
    checkCatalogue(d, fileTable ? designOf(d.levelSpec) : builtInLevelSpec(), problems);

    // Repeated positions and shared connected sets: only boards of one signature can meet.
    std::map<std::uint64_t, std::vector<std::size_t>> bySignature;
    std::vector<CanonicalBoard> canonical(total);
    std::set<CanonicalBoard> seen;
    for (std::size_t i = 0; i < total; ++i) {
        canonical[i] = canonicalize(boards[i].layout, boards[i].start);
        // The first puzzle with a position stays unreported, and each later one with the same
        // canonical form is named.
        if (!seen.insert(canonical[i]).second)
            problems.add(FNAME_PATERN, puzzleName(i) + " repeats an earlier position");
        bySignature[canonical[i].signature].push_back(i);
    }
    // Gives the groups an index for the worker jobs. The pointers stay valid because the map is
    // not changed any more, and a group of one has nothing to be compared with.
    std::vector<const std::vector<std::size_t>*> groups;
    for (const auto& g : bySignature)
        if (g.second.size() > 1) groups.push_back(&g.second);
    workers.run(static_cast<int>(groups.size()), [&](int g, int) {
        const std::vector<std::size_t>& members = *groups[g];
        // Equal signatures mean one layout, so that of the first member serves the whole group and
        // only the positions differ.
        const Layout layout = layoutOfSignature(canonical[members[0]].signature);
        // Marks members already found in an earlier member's set. Moves can be undone, so such a
        // member would only give the same set again and needs no exploring of its own.
        std::vector<char> covered(members.size(), 0);
        ConnectedSet set;
        for (std::size_t a = 0; a < members.size(); ++a) {
            if (covered[a]) continue;
            set.explore(layout, canonical[members[a]].position, ~std::size_t{0});
            // Starts after a, as the pairs with earlier members are settled. If the first of three
            // members reaches the third, only the second is still explored, and the third is
            // reported once.
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                if (covered[b] || set.indexOf(canonical[members[b]].position) == PositionTable::kNone) continue;
                covered[b] = 1;
                problems.add(FNAME_PATERN, puzzleName(members[b]) + " can be reached from " + puzzleName(members[a]));
            }
        }
    });

    int most = 0, hard = 0;
    for (std::size_t i = 0; i < total; ++i) {
        most = std::max(most, d.movesArray[i]);
        // The comparison adds 1 or 0, so this counts the puzzles of 37 moves or more.
        hard += d.movesArray[i] >= 37;
    }
    int catalogue = 0;
    // Counts the filled slots of the stored map, not of the rebuilt one.
    for (const LevelMapRecord& m : d.levelMap) catalogue += m.filled();
    // The figures go to standard output even when problems were found; the problems and their
    // total go to standard error.
    std::printf(
        "%zu puzzles, %d in the catalogue, most moves %d, %d puzzles of 37 moves or more, %zu positions searched\n",
        total, catalogue, most, hard, expanded.load());
    if (problems.count() > 0) {
        std::fprintf(stderr, "puzzlecheck: %d problems\n", problems.count());
        return 1;
    }
    return 0;
}
