// Random (version 4) UUIDs as lower-case text, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
#pragma once

#include <cstdint>
#include <string>

namespace rt {

std::string newUuid();

// Makes the following UUIDs a fixed sequence for the seed (tests, replays).
void setUuidSeed(std::uint64_t seed);
// Back to std::random_device.
void clearUuidSeed();

}  // namespace rt
