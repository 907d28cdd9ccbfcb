// Screen layouts: a text builds a display tree or fails with a LayoutError naming the file
// (a picture it names that cannot be read is a FileError).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "runtime/Layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpRuntime();
    try {
        std::unique_ptr<rt::Sprite> root = rt::parseLayout(fuzz::text(data, size), "assets/ui/fuzz.xml");
        if (!root) __builtin_trap();
    } catch (const rt::LayoutError&) {
    } catch (const rt::FileError&) {}
    return 0;
}
