// The back key for a dialog on screen: while the dialog is on the stage and visible, the key closes it
// and nothing else happens with the same press (no step back, no exit ad). When dialogs lie
// over one another, the one shown last takes the key.
#pragma once

#include <functional>

#include "runtime/Display.h"

namespace backkey {

// Subscribes for the dialog's lifetime; onBack runs for each press while it is on the stage.
void closeDialog(rt::DisplayObject& dialog, std::function<void()> onBack);

}  // namespace backkey
