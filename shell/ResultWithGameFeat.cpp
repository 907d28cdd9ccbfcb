/*
 * Adds one button to the result screen and keeps it in step with the base's own: each override
 * runs the base step first, then arms, removes or answers this button.
 */
#include "shell/ResultWithGameFeat.h"

#include <exception>

#include "runtime/Log.h"
#include "shell/ScreenServices.h"

namespace {
constexpr const char* kGameFeatButton = "gameFeatBtn";
}

// The base has armed its own buttons; this level's step of setButton follows.
ResultWithGameFeat::ResultWithGameFeat() { gameFeatTap_ = armButton(kGameFeatButton); }

void ResultWithGameFeat::setButton() {
    BaseResult::setButton();
    gameFeatTap_ = armButton(kGameFeatButton);
}

void ResultWithGameFeat::removeButtonEvent() {
    BaseResult::removeButtonEvent();
    gameFeatTap_.remove();
}

void ResultWithGameFeat::clickBtn(const std::string& id) {
    BaseResult::clickBtn(id);
    if (id != kGameFeatButton) return;
    // A standard exception from the offer wall ends here as a log line and does not leave the tap
    // handling.
    try {
        ScreenServices::current().showGameFeat();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("offer wall: ") + e.what());
    }
}
