#include "shell/base/BackKey.h"

#include "runtime/AppLife.h"

namespace backkey {
namespace {
// Above the ad shell's key handling, below the overlays of the native ad networks (which lie
// over the app's whole view).
constexpr int kFirstPriority = 1000;
constexpr int kLastPriority = 900000;
}  // namespace

void closeDialog(rt::DisplayObject& dialog, std::function<void()> onBack) {
    static int next = kFirstPriority;
    if (next < kLastPriority) ++next;
    rt::ListenOptions o;
    o.priority = next;
    o.owner = dialog.lifetime().token();
    rt::DisplayObject* self = &dialog;
    rt::AppLife::instance().addEventListener(
        rt::ev::KEY_DOWN,
        [self, onBack = std::move(onBack)](rt::Event& e) {
            auto* key = e.as<rt::KeyboardEvent>();
            if (!key || key->keyCode != rt::AppLife::KEY_BACK || !self->stage() || !self->visible()) return;
            e.preventDefault();
            e.stopImmediatePropagation();
            onBack();
        },
        o);
}

}  // namespace backkey
