/*
 * Builds the notice view from a layout and turns its taps into a stored tick or a final answer.
 * The constructor fills the labels and connects the check box to toggleCheck, and both buttons and
 * the back key to answer. The first answer removes the layout and dispatches CLOSE, on which
 * LocalNotifDialog takes the view down. The layout's parts are looked up by name, and a missing
 * label or check box is tolerated.
 */
#include "ads/LocalNotifSprite.h"

#include <memory>

#include "ads/LocalNotifDialog.h"
#include "runtime/Browser.h"
#include "runtime/DisplayText.h"
#include "runtime/Layout.h"
#include "runtime/Loop.h"
#include "runtime/Store.h"
#include "runtime/TapGuard.h"
#include "shell/base/BackKey.h"
#include "shell/base/Effect.h"
#include "shell/base/Tap.h"

namespace {

void setLabel(rt::Sprite& layout, const char* name, const std::string& text) {
    // The label no longer takes the mouse, so a tap on the words is not caught by the text field.
    if (auto* field = layout.childAs<rt::TextField>(name)) {
        field->setText(text);
        field->setMouseEnabled(false);
    }
}

// Frame 2 while a two-frame button is held down.
void pressLook(rt::DisplayObject* button) {
    // A null button, another kind of object or a clip with one frame is left as it is.
    auto* clip = dynamic_cast<rt::Clip*>(button);
    if (!clip || clip->totalFrames() < 2) return;
    auto show = [clip](int frame) { return [clip, frame](rt::Event&) { clip->gotoAndStop(frame); }; };
    clip->addEventListener(rt::ev::MOUSE_DOWN, show(2));
    clip->addEventListener(rt::ev::MOUSE_UP, show(1));
    // A finger that slides off before release must also bring back frame 1.
    clip->addEventListener(rt::ev::ROLL_OUT, show(1));
}

}  // namespace

LocalNotifSprite::LocalNotifSprite(const rt::Value& notice, const rt::XmlDoc& strings) {
    setName("localNotifSprite");
    std::shared_ptr<rt::Sprite> layout(rt::loadLayout(LAYOUT));
    layout->setName("Dialog");
    layout_ = addChild(layout);

    bool android = notice["platform"].asText() == "android";
    uri_ = notice["uri"].asText();
    // LocalNotifDialog has tested that okButton is text on Android only, so it is read only there.
    setLabel(*layout_, "okText", android ? notice["okButton"].asText() : std::string("OK"));
    setLabel(*layout_, "cancelText", android ? strings.text("message/cancel") : std::string("CANCEL"));
    setLabel(*layout_, "checkText", strings.text("message/box"));
    setLabel(*layout_, "mainText", notice["message"].asText() + "\n" + strings.text("message/title"));

    check_ = layout_->childAs<rt::Clip>("check");
    // Unticked fits the store: the dialog is not loaded while isCheck is 1.
    if (check_) check_->gotoAndStop(1);
    rt::DisplayObject* ok = layout_->getChildByName("okButton");
    rt::DisplayObject* cancel = layout_->getChildByName("cancelButton");
    pressLook(ok);
    pressLook(cancel);
    Tap::listen(
        check_, [this] { toggleCheck(); }, lifetime());
    Tap::listen(
        ok, [this] { answer(true); }, lifetime());
    Tap::listen(
        cancel, [this] { answer(false); }, lifetime());
    backkey::closeDialog(*this, [this] { answer(false); });
    // It comes up by itself, maybe under a finger busy with the game.
    rt::TapGuard().attach(*this);
}

void LocalNotifSprite::toggleCheck() {
    if (answered_) return;
    Effect::click();
    ticked_ = !ticked_;
    // Frame 2 is the ticked look. The choice is flushed at once but first matters at the next
    // load; this notice stays open.
    if (check_) check_->gotoAndStop(ticked_ ? 2 : 1);
    rt::Store& store = rt::Store::open(LocalNotifDialog::STORE);
    store.set("isCheck", ticked_ ? 1 : 0);
    store.flush();
}

void LocalNotifSprite::answer(bool ok) {
    if (answered_) return;
    // Set before anything else, so a second tap or the back key cannot open the browser or
    // dispatch CLOSE again.
    answered_ = true;
    Effect::click();
    if (ok) rt::openInBrowser(uri_);
    // The CLOSE listener gives up its reference to this view, so one is held here until the method
    // ends.
    auto keep = weak_from_this().lock();
    std::shared_ptr<rt::DisplayObject> removed = removeChild(layout_);
    layout_ = nullptr;
    check_ = nullptr;
    if (removed) rt::setTimeout([removed] {}, 0);  // its buttons are still dispatching this tap
    dispatchEvent(rt::ev::CLOSE);
}
