/*
 * Builds a tappable sprite that fetches its own picture when it reaches the stage.
 */
#include "ads/CloseButton.h"

#include <memory>

#include "runtime/Files.h"
#include "runtime/Log.h"

CloseButton::CloseButton() {
    setName("closeButton");
    setButtonMode(true);
    setMouseChildren(false);
    addEventListener(rt::ev::ADDED_TO_STAGE, [this](rt::Event&) { loadPicture(); });
}

void CloseButton::loadPicture() {
    if (loaded_) return;
    // Set before the file check, so a button put on stage again neither adds a second picture nor
    // repeats the warning.
    loaded_ = true;
    if (!rt::files::appFileExists(PICTURE)) {
        rt::log::warn(std::string("flip wall: ") + PICTURE + " is missing; the close button stays empty");
        return;
    }
    addChild(std::make_shared<rt::Picture>(PICTURE, 0, 0));
}
