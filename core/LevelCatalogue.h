// The level catalogue: the section table, the catalogue map and the builder that derives both
// from the puzzles' minimum move counts. The data tools and LevelManager share this code, so
// the shipped catalogue files are exactly what the app would build.
#pragma once

#include <string>
#include <vector>

#include "runtime/Value.h"

constexpr const char* LEVEL_MODE_RELAX = "r";
constexpr const char* LEVEL_MODE_CHALLENGE = "c";
constexpr int kLevelMapCapacity = 10000;

// One section: the puzzles of one difficulty level in one mode.
struct LevelSpecRecord {
    int level = 0;
    std::string type;  // "r" or "c"
    int min = 0;
    int max = 0;
    int num = 0;
    int count = 0;
    int begin = -1;
    int end = -1;
    bool operator==(const LevelSpecRecord&) const = default;
};

// One catalogue entry; an unfilled slot has spec_id -1.
struct LevelMapRecord {
    int spec_id = -1;
    int level_id = -1;
    int mode_level_id = -1;
    bool filled() const { return spec_id >= 0; }
    bool operator==(const LevelMapRecord&) const = default;
};

struct LevelCatalogue {
    std::vector<LevelSpecRecord> spec;
    std::vector<LevelMapRecord> map;  // kLevelMapCapacity slots
    int placed = 0;                   // puzzles that found a section
};

// The 22 sections of the design, before the catalogue is built.
std::vector<LevelSpecRecord> builtInLevelSpec();

// Walks the puzzles in level-id order and places each in the current section when its minimum
// move count lies in the section's range, moving on when a section is full or a count lies
// above its range.
LevelCatalogue makeLevelSpec(const std::vector<LevelSpecRecord>& table, const std::vector<int>& moves);

// The forms held by "levelspec.dat" and "levelmap.dat" (unfilled map slots are null).
rt::Value levelSpecToValue(const std::vector<LevelSpecRecord>& spec);
rt::Value levelMapToValue(const std::vector<LevelMapRecord>& map);
// Read back; false with a reason when the value does not have that form.
bool levelSpecFromValue(const rt::Value& v, std::vector<LevelSpecRecord>& out, std::string& error);
bool levelMapFromValue(const rt::Value& v, std::vector<LevelMapRecord>& out, std::string& error);
