// The system's two-button alert, as the simulated native halves show it: drawn over
// everything on the current stage, answered by a tap on a button or by a script or test.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rt::sim {

struct NativeDialog {
    int id = 0;
    std::string title, message, okLabel, cancelLabel;
};

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// Shows the dialog (logged as {"kind":"native.dialog","event":"show",...}); `closed` gets the
// button (kDialogOk or kDialogCancel) once. Returns the dialog's id.
int showNativeDialog(NativeDialog dialog, std::function<void(int button)> closed);
// Open dialogs, oldest first.
std::vector<NativeDialog> openNativeDialogs();
// Answers the oldest open dialog; false when none is open.
bool answerNativeDialog(int button);
// Drops every open dialog without an answer (tests).
void clearNativeDialogs();

}  // namespace rt::sim
