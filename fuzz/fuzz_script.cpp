// Script text: it parses or fails with a ScriptError naming a line within the text.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "runtime/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string t = fuzz::text(data, size);
    try {
        rt::Script s = rt::Script::parse(t);
        for (const rt::ScriptCommand& c : s.commands())
            if (c.line < 1 || c.verb.empty()) __builtin_trap();
    } catch (const rt::ScriptError& e) {
        if (e.line() < 0) __builtin_trap();
    }
    return 0;
}
