// Writes the six level data files of the whole puzzle set from a seed: the same bytes for the
// same seed, whatever the number of threads (the generator is tools/generator/). On a terminal a
// progress line shows the sections filled so far (not with --quiet).
//
// Usage: puzzlegen OUT_DIR [--seed N] [--threads N] [--quiet] (--help)
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/CommandLine.h"
#include "tools/generator/Generator.h"

int main(int argc, char** argv) {
    std::string outDir;
    std::uint64_t seed = 1;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool quiet = false;
    CLI::App app{
        "Writes the six level data files of the whole puzzle set from a seed: the same bytes for the\n"
        "same seed, whatever the number of threads.",
        "puzzlegen"};
    app.get_formatter()->column_width(36);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a repeated option: the last holds
    app.add_option("OUT_DIR", outDir, "the folder the files go to")->required();
    app.add_option("--seed", seed, "of the whole set")->type_name("N");
    app.add_option("--threads", threads, "worker threads, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    app.add_flag("--quiet", quiet, "no progress line")->disable_flag_override();
    if (auto status = tools::parseCommandLine(app, argc, argv, "puzzlegen")) return *status;
    generator::Options options;
    options.seed = seed;
    options.threads = threads;
    options.quiet = quiet;
    return generator::run(outDir, options);
}
