/*
 * Builds a vertical run of bitmap buttons and reports which one was clicked. Entries are reduced
 * to pixel data, and addButton wraps each in a sprite, places it by its index and attaches a click
 * handler. The row height is passed to the attached ScrollPan, and that object's move count
 * decides in onClick whether a press counts as a selection. The vectors buttons_ and handlers_ run
 * in parallel, so they must grow and be cleared together.
 */
#include "shell/ButtonList.h"

#include "runtime/DisplayBitmap.h"
#include "shell/HomeBanner.h"
#include "shell/ScrollPan.h"
#include "shell/Util.h"

namespace {

// A snapshot of an entry. An entry that is already an unscaled bitmap gives its own pixels,
// which is what drawing it again would give; the list never writes into them.
std::shared_ptr<rt::BitmapData> snapshotOf(const rt::DisplayObject& entry) {
    if (auto* bm = dynamic_cast<const rt::Bitmap*>(&entry)) {
        const auto& data = bm->bitmapData();
        if (data && bm->scaleX() == 1 && bm->scaleY() == 1 && bm->alpha() == 1) return data;
    }
    return Util::getDisplayObjectImage(entry)->bitmapData();
}

}  // namespace

ButtonList::ButtonList() { setName("buttonList"); }

std::shared_ptr<rt::BitmapData> ButtonList::defaultPicture() {
    auto data = rt::BitmapData::fromImage(DEFAULT_BUTTON_IMAGE, int(DEFAULT_BUTTON_W), int(DEFAULT_BUTTON_H));
    // If the image cannot be had, a blank picture of the same size keeps the row height unchanged.
    return data ? data : std::make_shared<rt::BitmapData>(int(DEFAULT_BUTTON_W), int(DEFAULT_BUTTON_H), true, 0);
}

void ButtonList::setScrollPan(ScrollPan* pan) {
    scrollPan_ = pan;
    // The token lets scrollPan() return null once the scroller is destroyed, instead of a dangling
    // pointer.
    scrollPanAlive_ = pan ? pan->lifetime().token() : std::weak_ptr<const void>{};
    // Whichever comes first, buttons or scroller, the height still arrives; 0 means no buttons
    // have set it yet.
    if (pan && item_h_ > 0) pan->setItem_h(item_h_);
}

ScrollPan* ButtonList::scrollPan() const { return scrollPanAlive_.expired() ? nullptr : scrollPan_; }

void ButtonList::insertButtonV2(const std::vector<std::shared_ptr<rt::DisplayObject>>& displayObjArray, double x,
                                double dy) {
    item_h_ = DEFAULT_ITEM_HEIGHT + dy;
    // The first entry sets the scroll step for the whole list; if it is null the step is 64 + dy,
    // so 69 by default.
    if (!displayObjArray.empty() && displayObjArray.front()) item_h_ = displayObjArray.front()->height() + dy;
    if (ScrollPan* pan = scrollPan()) pan->setItem_h(item_h_);
    std::shared_ptr<rt::BitmapData> fallback;
    for (std::size_t i = 0; i < displayObjArray.size(); ++i) {
        std::shared_ptr<rt::BitmapData> picture;
        if (displayObjArray[i]) {
            picture = snapshotOf(*displayObjArray[i]);
        } else {
            // The default picture is made once, on the first null entry, and cloned for each
            // button that needs it.
            if (!fallback) fallback = defaultPicture();
            picture = fallback->clone();
        }
        addButton(std::move(picture), x, dy, int(i));
    }
}

void ButtonList::insertButton(int num, double x, double dy, const rt::DisplayObject* displayObject) {
    // Copied because dispose empties buttons_ but leaves the sprites as children, which are
    // removed next.
    std::vector<rt::Sprite*> old = buttons_;
    dispose();
    for (rt::Sprite* b : old) removeChild(b);
    std::shared_ptr<rt::BitmapData> picture = displayObject ? snapshotOf(*displayObject) : defaultPicture();
    item_h_ = picture->height() + dy;
    if (ScrollPan* pan = scrollPan()) pan->setItem_h(item_h_);
    for (int i = 0; i < num; ++i) addButton(picture->clone(), x, dy, i);
}

void ButtonList::addButton(std::shared_ptr<rt::BitmapData> picture, double x, double dy, int index) {
    auto button = std::make_shared<rt::Sprite>();
    button->setName("button" + std::to_string(index));
    button->addChild(std::make_shared<rt::Bitmap>(std::move(picture), true));
    button->setButtonMode(true);
    button->setUseHandCursor(true);
    // The height is that of the bitmap added above, so this must come after it. With a height of
    // 64 and dy 5, button 2 sits at 138.
    button->setPosition(x, index * (dy + button->height()));
    rt::Sprite* raw = addChild(button);
    buttons_.push_back(raw);
    handlers_.push_back(raw->addEventListener(
        rt::ev::CLICK, [this, raw](rt::Event&) { onClick(raw); }, lifetime()));
}

HomeBanner* ButtonList::insertHomeBanner(double x, double) {
    auto banner = std::make_shared<HomeBanner>();
    banner->setX(x);
    homeBanner_ = addChild(banner);
    return homeBanner_;
}

void ButtonList::setIdSelected(int i) {
    idSelected_ = i;
    rt::Event e(ButtonSelectedEvent);
    e.data = rt::Value(std::int64_t(i));
    dispatchEvent(e);
}

void ButtonList::onClick(rt::Sprite* button) {
    ScrollPan* pan = scrollPan();
    if (pan && pan->moveCnt >= ScrollPan::MIN_MOVE_CNT) return;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i] != button) continue;
        // Toggles between 1 and 0.5; the threshold between them avoids an exact comparison. The
        // index is announced either way.
        button->setAlpha(button->alpha() > 0.75 ? 0.5 : 1);
        setIdSelected(int(i));
        return;
    }
}

void ButtonList::dispose() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->removeEventListener(handlers_[i]);
    buttons_.clear();
    handlers_.clear();
}
