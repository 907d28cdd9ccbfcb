// The notice dialog's reply: whatever the notice service answers, the dialog ends loaded,
// either shown or refused with one of its reasons.
#include <cstddef>
#include <cstdint>

#include "ads/LocalNotifDialog.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpRuntime();
    static rt::Harness harness;
    rt::DeviceProfile p = rt::device::profileFor(fuzz::platformOf(data, size));
    p.language = "en";
    rt::device::setProfile(p);
    rt::Store::open(LocalNotifDialog::STORE).clear();
    auto http = rt::FakeHttpTransport::install();
    std::string body = fuzz::text(data, size);
    http->route("http", 200, body);
    {
        auto dialog = std::make_shared<LocalNotifDialog>(320, 480);
        harness.stage().addChild(dialog);
        dialog->startLoadDialog();
        harness.wait(50);
        if (!dialog->isLoaded() || dialog->isDialog() == !dialog->failReason().empty()) __builtin_trap();
        harness.stage().removeChildren();
    }
    rt::http::setTransport(nullptr);
    harness.wait(1);
    return 0;
}
