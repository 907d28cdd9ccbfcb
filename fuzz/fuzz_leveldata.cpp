// The six level data files from one input (split at the marker "\n--\n"): the load takes them
// whole or fails with a PuzzleDataError naming one of them, and a set it takes replays.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/PuzzleData.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const names[] = {FNAME_STARINFO, FNAME_MOVES,     FNAME_ANSWER,
                                        FNAME_PATERN,   FNAME_LEVELSPEC, FNAME_LEVELMAP};
    static const std::string marker = "\n--\n";
    const std::string all = fuzz::text(data, size);
    std::map<std::string, rt::Bytes> files;
    std::size_t from = 0;
    for (const char* name : names) {
        if (from > all.size()) break;
        std::size_t to = all.find(marker, from);
        if (to == std::string::npos) to = all.size();
        files[name] =
            rt::Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
        from = to + marker.size();
    }
    try {
        const PuzzleData d = PuzzleData::read([&](const std::string& name) {
            auto it = files.find(name);
            if (it == files.end()) throw rt::FileError(name, "No such file or directory");
            return it->second;
        });
        std::string error;
        PuzzleData::checkSolutions(d, error);
        // What was taken holds together: every per-puzzle array covers the puzzles.
        const std::size_t total = d.dataArray.size();
        if (d.movesArray.size() < total || d.answerDataArray.size() < total || d.starInfoArray.size() < total)
            __builtin_trap();
    } catch (const PuzzleDataError& e) {
        bool named = false;
        for (const char* name : names) named = named || e.file() == name;
        if (!named) __builtin_trap();
    }
    return 0;
}
