/*
 * Builds the common frame of the coin dialogs: it loads the layout, or draws a plain one, then
 * looks up the named parts and connects the buttons. Taps on the ok and cancel buttons go through
 * btnClick(), which throws here along with setText(), so a usable dialog has to supply its own.
 * The coin button and the balance line can open an explanation popup above everything else. Any
 * part may be absent from a layout, so the methods test their pointers before use.
 */
#include "coins/PopWindow.h"

#include <memory>
#include <stdexcept>

#include "coins/PopCoinWindow.h"
#include "runtime/Device.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "runtime/Stage.h"
#include "shell/base/Effect.h"

namespace {

std::shared_ptr<rt::TextField> plainText(const char* name, double x, double y, double w, double h, double size,
                                         bool bold, rt::TextField::Align align) {
    auto t = std::make_shared<rt::TextField>();
    t->setName(name);
    t->setPosition(x, y);
    t->setBox(w, h);
    t->setSize(size);
    t->setBold(bold);
    t->setColor(0x24324A);
    t->setAlign(align);
    // Texts ignore the mouse by default; offerCoinExplanation() turns it on again for the balance
    // line.
    t->setMouseEnabled(false);
    return t;
}

std::shared_ptr<rt::Sprite> plainButton(const char* name, double x, double y, double w, double h, std::uint32_t color,
                                        const char* label) {
    auto b = std::make_shared<rt::Sprite>();
    b->setName(name);
    b->setPosition(x, y);
    b->graphics().beginFill(color);
    b->graphics().drawRoundRect(0, 0, w, h, h);
    b->graphics().endFill();
    // The 22 high label is centred vertically: a 48 high button puts it at (48 - 22) / 2 = 13. Its
    // name is the one caption() looks for.
    auto t = plainText("btnTxt", 0, (h - 22) / 2, w, 22, 16, true, rt::TextField::Align::Center);
    t->setColor(0xFFFFFF);
    t->setText(label);
    b->addChild(t);
    b->setButtonMode(true);
    b->setMouseChildren(false);
    return b;
}

// The dialog drawn with shapes alone, for an install whose layout file is damaged.
std::unique_ptr<rt::Sprite> plainDrawing() {
    // The part names must match those build() looks up, since the same lookup serves both
    // drawings. The dimmed area is added first so that it lies behind the window.
    auto root = std::make_unique<rt::Sprite>();
    auto dim = std::make_shared<rt::Shape>();
    dim->setName("dim");
    dim->graphics().beginFill(0x000000, 0.5);
    dim->graphics().drawRect(0, 0, 320, 480);
    dim->graphics().endFill();
    root->addChild(dim);
    auto window = std::make_shared<rt::Sprite>();
    window->setName("window");
    window->setPosition(12, 74);
    window->graphics().beginFill(0xFFFFFF);
    window->graphics().drawRoundRect(0, 0, 296, 336, 24);
    window->graphics().endFill();
    window->addChild(plainText("title", 44, 24, 208, 30, 20, true, rt::TextField::Align::Center));
    window->addChild(plainButton("cancelBtn", 252, 14, 36, 36, 0x24324A, "X"));
    auto message = plainText("message", 28, 64, 240, 110, 14, false, rt::TextField::Align::Center);
    message->setMultiline(true);
    message->setWordWrap(true);
    window->addChild(message);
    window->addChild(plainText("coinState", 28, 182, 240, 22, 15, true, rt::TextField::Align::Left));
    window->addChild(plainButton("coinBtn", 28, 214, 240, 48, 0x24324A, ""));
    window->addChild(plainButton("okBtn", 28, 270, 240, 48, 0xE4572E, ""));
    root->addChild(window);
    return root;
}

}  // namespace

PopWindow::PopWindow() { throw std::logic_error("this class is abstract class"); }

PopWindow::PopWindow(const char* dialogName) {
    build(dialogName);
    // Stays hidden until offerCoinExplanation() shows it.
    if (coinBtn_) coinBtn_->setVisible(false);
    pressLook(okBtn_);
    pressLook(coinBtn_);
    arm();
}

PopWindow::~PopWindow() = default;

void PopWindow::build(const char* dialogName) {
    // The children are moved into this dialog before the loaded root is destroyed at the end of
    // this method. The dialog's name is used only in the warning.
    std::unique_ptr<rt::Sprite> drawing;
    try {
        drawing = rt::loadLayout(LAYOUT);
    } catch (const std::exception& e) {
        rt::log::warn(std::string(dialogName) + ": " + e.what() + "; drawn plain");
        drawing = plainDrawing();
    }
    while (drawing->numChildren() > 0) addChild(drawing->removeChildAt(0));
    window_ = childAs<rt::Sprite>("window");
    // A layout without a "window" part has its parts looked up directly on the dialog.
    rt::DisplayObjectContainer* parts = window_ ? static_cast<rt::DisplayObjectContainer*>(window_) : this;
    title_ = parts->childAs<rt::TextField>("title");
    message_ = parts->childAs<rt::TextField>("message");
    coinState_ = parts->childAs<rt::TextField>("coinState");
    okBtn_ = parts->getChildByName("okBtn");
    cancelBtn_ = parts->getChildByName("cancelBtn");
    coinBtn_ = parts->getChildByName("coinBtn");
}

void PopWindow::arm() {
    // Listening twice would run btnClick() twice for one tap. removeButton() clears the flag, so
    // the buttons can be armed again later.
    if (armed_) return;
    armed_ = true;
    okTap_ = Tap::listen(
        okBtn_, [this] { btnClick(OK_ID); }, lifetime());
    cancelTap_ = Tap::listen(
        cancelBtn_, [this] { btnClick(CANCEL_ID); }, lifetime());
}

void PopWindow::removeButton() {
    // Only the ok and cancel taps end here; the press look and the coin explanation keep their
    // listeners.
    armed_ = false;
    okTap_.remove();
    cancelTap_.remove();
}

void PopWindow::btnClick(const std::string&) { throw std::logic_error("shold override btnClick method"); }
void PopWindow::setText() { throw std::logic_error("shold override setText method"); }

rt::TextField* PopWindow::caption(rt::DisplayObject* button) {
    // The cast gives null for a null button as well as for one that is no container, so callers
    // need only test the result.
    auto* c = dynamic_cast<rt::DisplayObjectContainer*>(button);
    return c ? c->childAs<rt::TextField>("btnTxt") : nullptr;
}

void PopWindow::setTitle(const std::string& text) {
    if (title_) title_->setText(text);
}
void PopWindow::setMessage(const std::string& text) {
    if (message_) message_->setText(text);
}
void PopWindow::setCoinState(const std::string& text) {
    if (coinState_) coinState_->setText(text);
}
void PopWindow::setOkBtn(const std::string& text) {
    if (auto* t = caption(okBtn_)) t->setText(text);
}

void PopWindow::hideOkBtn() {
    if (okBtn_) okBtn_->setVisible(false);
}

void PopWindow::pressLook(rt::DisplayObject* button) {
    auto* c = dynamic_cast<rt::DisplayObjectContainer*>(button);
    auto* face = c ? c->childAs<rt::Clip>("face") : nullptr;
    // Buttons of the plain drawing have no "face" and get no listeners.
    if (!face) return;
    // Builds one handler per frame: 2 while pressed, 1 at rest. Rolling out also returns to 1, as
    // the release may then happen outside the button.
    auto show = [face](int frame) { return [face, frame](rt::Event&) { face->gotoAndStop(frame); }; };
    button->addEventListener(rt::ev::MOUSE_DOWN, show(2));
    button->addEventListener(rt::ev::MOUSE_UP, show(1));
    button->addEventListener(rt::ev::ROLL_OUT, show(1));
    button->addEventListener(rt::ev::CLICK, show(1));
}

void PopWindow::offerCoinExplanation(const std::string& text) {
    if (auto* b = coinBtn_) {
        if (auto* t = caption(b)) t->setText(text);
        b->setVisible(true);
        // Each call adds further listeners, so call this once per dialog.
        b->addEventListener(rt::ev::CLICK, [this](rt::Event&) { openPopCoin(); });
    }
    if (auto* line = coinState_) {
        line->setSelectable(false);
        line->setMouseEnabled(true);
        line->setButtonMode(true);
        line->addEventListener(rt::ev::CLICK, [this](rt::Event&) { openPopCoin(); });
    }
}

void PopWindow::openPopCoin() {
    // A closed popup has no parent, so a new one may open even if something still holds the old
    // one.
    if (auto open = popCoin_.lock(); open && open->parent()) return;
    Effect::click();
    auto popup = std::make_shared<PopCoinWindow>(rt::device::profile().language);
    // Only a weak reference is kept: the display list owns the popup, and closing it can free it
    // while this dialog stays open.
    popCoin_ = popup;
    // At the top of everything on screen: the stage, or this dialog's topmost ancestor.
    rt::DisplayObjectContainer* top = stage();
    if (!top) {
        rt::DisplayObjectContainer* up = this;
        while (up->parent()) up = up->parent();
        top = up;
    }
    top->addChild(popup);
}
