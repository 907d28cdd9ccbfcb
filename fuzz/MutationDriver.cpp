// Runs a fuzz target without libFuzzer: every file given (or found in the folders given),
// then damaged copies of them (bytes changed, flipped, dropped, inserted, the tail cut), from a
// fixed seed so that every run is the same. A fault shows as a crash or a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run(const Bytes& b) { LLVMFuzzerTestOneInput(b.empty() ? nullptr : b.data(), b.size()); }

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int rounds = 300;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-rounds=", 0) == 0) {
            rounds = std::atoi(arg.c_str() + 8);
            continue;
        }
        if (fs::is_directory(arg)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(arg))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) seeds.push_back(readAll(f));
        } else {
            seeds.push_back(readAll(arg));
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: %s [-rounds=N] FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    run({});
    for (const Bytes& s : seeds) run(s);
    std::mt19937 rng(20261224);
    for (int round = 0; round < rounds; ++round) {
        for (const Bytes& seed : seeds) {
            Bytes b = seed;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const std::size_t at = rng() % b.size();
                switch (rng() % 5) {
                    case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
                    case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                    case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                    case 3:
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                        break;
                    case 4: b.resize(at); break;
                }
            }
            run(b);
        }
    }
    std::printf("%zu seeds, %d rounds of damaged copies: no fault\n", seeds.size(), rounds);
    return 0;
}
