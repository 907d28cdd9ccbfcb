/*
 * Sorts puzzles into sections by their number of moves and converts the result to and from runtime
 * values. makeLevelSpec walks the puzzles once, in the order given, and fills two linked tables:
 * each map record names its section and puzzle, and each section keeps the first and last map
 * index it received. The readers accept the shapes the writers produce and report bad input
 * through a false return and an error text.
 */
#include "core/LevelCatalogue.h"

#include <cmath>
#include <map>

std::vector<LevelSpecRecord> builtInLevelSpec() {
    struct Row {
        int level;
        const char* type;
        int min, max, num;
    };
    static const Row rows[] = {
        {0, "r", 1, 8, 5},     {0, "c", 8, 9, 5},       {1, "r", 10, 11, 750}, {1, "c", 12, 13, 750},
        {2, "r", 14, 15, 750}, {2, "c", 15, 16, 750},   {3, "r", 17, 18, 750}, {3, "c", 18, 19, 750},
        {4, "r", 20, 21, 850}, {4, "c", 21, 22, 850},   {5, "r", 23, 24, 750}, {5, "c", 24, 25, 750},
        {6, "r", 26, 26, 500}, {6, "c", 27, 27, 500},   {7, "r", 28, 29, 350}, {7, "c", 29, 30, 350},
        {8, "r", 0, 0, 0},     {8, "c", 31, 33, 300},   {9, "r", 0, 0, 0},     {9, "c", 34, 36, 150},
        {10, "r", 0, 0, 0},    {10, "c", 37, 100, 140},
    };
    std::vector<LevelSpecRecord> table;
    // A new section has count 0, and begin and end of -1, meaning that nothing is placed in it
    // yet.
    for (const Row& r : rows) table.push_back({r.level, r.type, r.min, r.max, r.num, 0, -1, -1});
    return table;
}

// With the built-in table, five puzzles of 1 to 8 moves fill section 0 and take map indexes 0 to
// 4. The result depends on the order of moves, as the walk never returns to an earlier section.
LevelCatalogue makeLevelSpec(const std::vector<LevelSpecRecord>& table, const std::vector<int>& moves) {
    LevelCatalogue cat;
    cat.spec = table;
    cat.map.assign(kLevelMapCapacity, LevelMapRecord{});
    // Without this return, enter would index into an empty table.
    if (cat.spec.empty()) return cat;

    std::map<std::string, int> nextModeId;
    std::size_t current = 0;
    int nextMapId = 0;
    // Counters are reset only when the walk reaches a section; those it never reaches keep the
    // values from the given table.
    auto enter = [&](std::size_t s) {
        cat.spec[s].count = 0;
        cat.spec[s].begin = -1;
        cat.spec[s].end = -1;
    };
    // Moves to the next section; false when there is none.
    auto advance = [&]() {
        if (current + 1 >= cat.spec.size()) return false;
        enter(++current);
        return true;
    };
    enter(current);
    for (std::size_t levelId = 0; levelId < moves.size(); ++levelId) {
        LevelSpecRecord& section = cat.spec[current];
        const int m = moves[levelId];
        // A puzzle below the section's min matches neither branch and gets no map record.
        if (m >= section.min && m <= section.max) {
            if (nextMapId >= kLevelMapCapacity) break;
            // emplace leaves an existing counter alone, so numbering starts at 1 for each type and
            // runs on across its sections: if the first "r" section took 1 to 5, the next one
            // starts at 6.
            auto counter = nextModeId.emplace(section.type, 1).first;
            cat.map[nextMapId] = {static_cast<int>(current), static_cast<int>(levelId), counter->second++};
            if (section.begin < 0) section.begin = nextMapId;
            section.end = nextMapId;
            ++section.count;
            ++cat.placed;
            // Checked after counting the puzzle just placed, so the section is left as soon as it
            // holds num puzzles.
            const bool full = section.count >= section.num;
            ++nextMapId;
            if (full && !advance()) break;
        } else if (m > section.max) {
            if (!advance()) break;
        }
    }
    return cat;
}

// The keys must match those levelSpecFromValue reads, which refuses a section lacking one of them.
rt::Value levelSpecToValue(const std::vector<LevelSpecRecord>& spec) {
    rt::Value out = rt::Value::newArray();
    for (const LevelSpecRecord& s : spec) {
        out.push(rt::Record{{"level", s.level},
                            {"type", s.type},
                            {"min", s.min},
                            {"max", s.max},
                            {"num", s.num},
                            {"count", s.count},
                            {"begin", s.begin},
                            {"end", s.end}});
    }
    return out;
}

rt::Value levelMapToValue(const std::vector<LevelMapRecord>& map) {
    rt::Value out = rt::Value::newArray();
    for (const LevelMapRecord& r : map) {
        // Unfilled records are written as null rather than dropped, because a record's position is
        // the map index that begin and end refer to.
        if (!r.filled()) {
            out.push(rt::Value::null());
            continue;
        }
        out.push(rt::Record{{"spec_id", r.spec_id}, {"level_id", r.level_id}, {"mode_level_id", r.mode_level_id}});
    }
    return out;
}

namespace {

bool readInt(const rt::Value& record, const char* key, int& out) {
    const rt::Value& v = record[key];
    if (!v.isNumeric()) return false;
    const double d = v.asNumber();
    // The range is tested before the cast, which would be undefined for a value outside int. NaN
    // fails the floor comparison and infinity the range; out is left untouched on failure.
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
    out = static_cast<int>(d);
    return true;
}

}  // namespace

// On a bad section, out keeps those read before it: a fault in section 3 leaves three entries.
// Callers should use out only when the result is true.
bool levelSpecFromValue(const rt::Value& v, std::vector<LevelSpecRecord>& out, std::string& error) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array of sections";
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
        const rt::Value& r = v[i];
        LevelSpecRecord s;
        // isRecord comes first so that the && chain stops before any field is read from something
        // else.
        const bool ok = r.isRecord() && readInt(r, "level", s.level) && r["type"].isText() &&
                        readInt(r, "min", s.min) && readInt(r, "max", s.max) && readInt(r, "num", s.num) &&
                        readInt(r, "count", s.count) && readInt(r, "begin", s.begin) && readInt(r, "end", s.end);
        if (!ok) {
            error = "section " + std::to_string(i) + " is not a full section record";
            return false;
        }
        s.type = r["type"].asText();
        out.push_back(s);
    }
    return true;
}

bool levelMapFromValue(const rt::Value& v, std::vector<LevelMapRecord>& out, std::string& error) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array of map records";
        return false;
    }
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const rt::Value& r = v[i];
        LevelMapRecord m;
        // An empty entry is accepted and stored as a default record, which keeps later records at
        // their index; a filled one needs all three numbers and a spec_id of at least 0.
        if (!r.isNone() && !(r.isRecord() && readInt(r, "spec_id", m.spec_id) && readInt(r, "level_id", m.level_id) &&
                             readInt(r, "mode_level_id", m.mode_level_id) && m.spec_id >= 0)) {
            error = "map record " + std::to_string(i) + " is not a map record";
            return false;
        }
        out.push_back(m);
    }
    return true;
}
