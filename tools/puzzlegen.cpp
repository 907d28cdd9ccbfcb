// Writes the six level data files of the whole puzzle set from a seed: the same bytes for the
// same seed, whatever the number of threads (the generator is tools/generator/). On a terminal a
// progress line shows the sections filled so far (not with --quiet).
//
// Usage: puzzlegen OUT_DIR [--seed N] [--threads N] [--quiet]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/generator/Generator.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: puzzlegen OUT_DIR [--seed N] [--threads N] [--quiet]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    std::uint64_t seed = 1;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--seed" || arg == "--threads") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0') return usage();
            if (arg == "--seed") seed = v;
            else threads = static_cast<int>(std::max(1ULL, v));
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (!arg.empty() && arg[0] != '-' && outDir.empty()) {
            outDir = arg;
        } else {
            return usage();
        }
    }
    if (outDir.empty()) return usage();
    generator::Options options;
    options.seed = seed;
    options.threads = threads;
    options.quiet = quiet;
    return generator::run(outDir, options);
}
