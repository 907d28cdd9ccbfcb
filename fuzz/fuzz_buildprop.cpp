// The system's build properties file: whatever it holds, reading it never throws and a file
// with text counts as found.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "services/CheckAndroidProp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string file = (fuzz::scratch() / "build.prop").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    rt::files::remapSystemPath(CheckAndroidProp::PROP_FILE, file);
    CheckAndroidProp props;
    if (props.isSuccess() != (size > 0)) __builtin_trap();
    (void)CheckAndroidProp::convertStringToArray(fuzz::text(data, size));
    return 0;
}
