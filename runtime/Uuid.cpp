/*
 * Builds UUID text from two 64-bit draws, taken from a seeded generator when one is set and from
 * the random device otherwise.
 */
#include "runtime/Uuid.h"

#include <memory>
#include <random>

namespace rt {
namespace {

// A null pointer means no seed is set; random64() tests it on every draw.
std::unique_ptr<std::mt19937_64>& seeded() {
    static std::unique_ptr<std::mt19937_64> gen;
    return gen;
}

std::uint64_t random64() {
    if (seeded()) return (*seeded())();
    static std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

}  // namespace

std::string newUuid() {
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t r = random64();
        // Taking bytes by shifts, lowest first, makes a seeded sequence independent of the
        // machine's byte order.
        for (int j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    // 0xFF becomes 0xBF: the digit is always 8, 9, a or b.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

void setUuidSeed(std::uint64_t seed) { seeded() = std::make_unique<std::mt19937_64>(seed); }

void clearUuidSeed() { seeded().reset(); }

}  // namespace rt
