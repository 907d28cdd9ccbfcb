/*
 * Builds an error panel that ends up with both text fields even when the layout cannot be used.
 * The constructor moves the layout's children into itself and looks the fields up by name; if
 * either is absent, a panel drawn in code takes over. The texts are set last, so both ways end
 * with the same wording.
 */
#include "shell/NetworkReminder.h"

#include <stdexcept>

#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "shell/base/Static.h"

NetworkReminder::NetworkReminder() {
    setName("networkReminder");
    try {
        // Taking child 0 each time shortens the layout until it is empty and keeps the children's
        // order.
        std::unique_ptr<rt::Sprite> layout = rt::loadLayout(LAYOUT);
        while (layout->numChildren() > 0) addChild(layout->removeChildAt(0));
    } catch (const std::exception& e) {
        rt::log::warn(std::string("network panel: ") + e.what());
        // Drops whatever was moved before the failure, so the lookups below find nothing and the
        // plain panel is built.
        removeChildren();
    }
    titleTxt = findAs<rt::TextField>("titleTxt");
    messageTxt = findAs<rt::TextField>("messageTxt");
    if (!titleTxt || !messageTxt) buildPlainPanel();
    titleTxt->setText(Static::appXml.text("network_reminder/title"));
    messageTxt->setText(Static::appXml.text("network_reminder/message"));
}

// Without its layout the panel is still shown, plainly: the message matters, not the look.
void NetworkReminder::buildPlainPanel() {
    // Needed for a layout that loaded but lacks one field: its remains go, and both pointers are
    // set anew below.
    removeChildren();
    auto window = std::make_shared<rt::Sprite>();
    window->setName("networkErrorWindow");
    window->setPosition(20, 150);
    window->graphics().beginFill(0xFFFFFF);
    window->graphics().drawRoundRect(0, 0, 280, 170, 24);
    auto title = std::make_shared<rt::TextField>();
    title->setName("titleTxt");
    title->setPosition(20, 30);
    // At x 20 and 240 wide, the text leaves 20 free on each side of the 280 wide window.
    title->setBox(240, 26);
    title->setSize(18);
    title->setBold(true);
    title->setColor(0x24324A);
    title->setAlign(rt::TextField::Align::Center);
    auto message = std::make_shared<rt::TextField>();
    message->setName("messageTxt");
    message->setPosition(20, 70);
    message->setBox(240, 80);
    message->setSize(14);
    message->setColor(0x24324A);
    message->setMultiline(true);
    message->setWordWrap(true);
    message->setAlign(rt::TextField::Align::Center);
    titleTxt = window->addChild(title);
    messageTxt = window->addChild(message);
    addChild(window);
}
