/*
 * Builds the update dialog from the shared dialog layout and ends it with CLOSE. The constructor
 * hides the parts it does not need, places the message and wires both buttons; onOk() and
 * onCancel() then share the armed_ flag, so whichever comes first wins. Parts absent from the
 * layout are skipped rather than treated as errors.
 */
#include "services/UpdateDialog.h"

#include <algorithm>

#include "runtime/Browser.h"
#include "runtime/DisplayText.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "shell/base/Effect.h"

namespace {

constexpr double kMessageTop = 24;      // the panel's top margin (no title)
constexpr double kMessageBottom = 262;  // just above the OK button

}  // namespace

UpdateDialog::UpdateDialog(const std::string& message, const std::string& detailUri)
    : message_(message), detailUri_(detailUri) {
    setName("updateDialog");
    auto* layout = addChild(rt::loadLayout(LAYOUT));
    auto* window = layout->findAs<rt::DisplayObjectContainer>("window");

    // No title and no balance line; only the OK button at the bottom.
    for (const char* hidden : {"title", "coinIcon", "coinState", "coinBtn"})
        if (auto* o = layout->findByName(hidden)) o->setVisible(false);

    if (auto* text = layout->findAs<rt::TextField>("message")) {
        text->setAlign(rt::TextField::Align::Center);
        text->setMultiline(true);
        text->setWordWrap(true);
        text->setText(message);
        double h = text->textHeight() + 2 * rt::TextField::kGutter;
        text->setHeight(h);
        // Centres the text between the two margins, but never above the top one. A height of 100
        // gives 24 + (238 - 100) / 2 = 93; a height of 300 would give -7, so 24 is used and the
        // text runs past the bottom margin.
        text->setY(std::max(kMessageTop, kMessageTop + (kMessageBottom - kMessageTop - h) / 2));
    }
    if (window) {
        okBtn_ = window->getChildByName("okBtn");
        cancelBtn_ = window->getChildByName("cancelBtn");
    }
    if (auto* ok = dynamic_cast<rt::DisplayObjectContainer*>(okBtn_))
        if (auto* label = ok->findAs<rt::TextField>("btnTxt")) label->setText("OK");
    if (okBtn_) okBtn_->addEventListener(rt::ev::CLICK, [this](rt::Event&) { onOk(); });
    // The close button is a picture, which takes no presses of its own: its window hears them.
    if (window && cancelBtn_) {
        window->addEventListener(rt::ev::CLICK, [this](rt::Event& e) {
            auto* m = e.as<rt::MouseEvent>();
            // The window hears clicks on its whole area, so the press must fall on the visible
            // close picture, tested in stage coordinates.
            if (m && cancelBtn_->visibleOnStage() && cancelBtn_->hitTestPoint(m->stageX, m->stageY)) onCancel();
        });
    }
}

void UpdateDialog::disarm() {
    // The flag is what stops the close button, since the window's listener stays attached;
    // switching off the mouse covers only OK.
    armed_ = false;
    if (okBtn_) okBtn_->setMouseEnabled(false);
}

void UpdateDialog::onOk() {
    if (!armed_) return;
    Effect::click();
    disarm();
    rt::log::record("update", rt::Record{{"event", "dialog"}, {"button", "ok"}});
    rt::openInBrowser(detailUri_);
    // Dispatched last, after the dialog's own fields have been used, since a listener may remove
    // the dialog.
    dispatchEvent(rt::ev::CLOSE);
}

void UpdateDialog::onCancel() {
    if (!armed_) return;
    Effect::click();
    disarm();
    rt::log::record("update", rt::Record{{"event", "dialog"}, {"button", "cancel"}});
    dispatchEvent(rt::ev::CLOSE);
}
