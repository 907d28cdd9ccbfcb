// Feeds arbitrary bytes to the AMF3 decoder: it must decode them or throw Amf3Error.
// Whatever decodes must encode again and decode to an equal shape.
#include <cstddef>
#include <cstdint>

#include "runtime/Amf3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rt::Value v;
    try {
        v = rt::amf3::decode(data, size);
    } catch (const rt::Amf3Error&) {
        return 0;
    }
    rt::Bytes again = rt::amf3::encode(v);
    rt::Value back = rt::amf3::decode(again);
    if (back.type() != v.type() || back.size() != v.size()) __builtin_trap();
    return 0;
}
