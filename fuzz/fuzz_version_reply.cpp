// The update check's reply: whatever the version service answers, the check ends, with the
// update dialog only for a newer version.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "services/CheckVersion.h"
#include "services/UpdateDialog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ServiceWorld world(fuzz::platformOf(data, size));
    world.answerAllWith(data, size);
    {
        CheckVersion check;
        fuzz::settle();
        if (!check.isFinish || check.hasDialog != (check.dialog != nullptr)) __builtin_trap();
    }
    return 0;
}
