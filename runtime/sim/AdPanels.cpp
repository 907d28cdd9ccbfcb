/*
 * Builds the simulated native overlays from display objects and keeps them above the app's
 * content. Callers put together a dimmed layer, a card, labels and buttons, then hand the finished
 * layer to putOnTop, which places it in one shared container on the current stage. takeBackKey
 * ties the back key to an overlay already built, and takeDown ends the overlay. The container is
 * held through a weak pointer, so a new stage gets a new one.
 */
#include "runtime/sim/AdPanels.h"

#include "runtime/AppLife.h"
#include "runtime/DisplayText.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "runtime/TapGuard.h"

namespace rt::sim::panels {

std::shared_ptr<DisplayObject> label(const std::string& text, double size, bool bold, std::uint32_t color,
                                     double width) {
    auto t = std::make_shared<TextField>();
    t->setSize(size);
    t->setBold(bold);
    t->setColor(color);
    t->setAlign(TextField::Align::Center);
    t->setMultiline(true);
    t->setWordWrap(true);
    // The width must be set before the text is measured, since it decides where lines wrap; the 20
    // is only a provisional height.
    t->setBox(width, 20);
    t->setText(text);
    // The measured height plus a gutter above and below makes the box just fit its lines.
    t->setBox(width, t->textHeight() + 2 * TextField::kGutter);
    t->setMouseEnabled(false);
    return t;
}

std::shared_ptr<Sprite> button(const std::string& name, const std::string& text, std::uint32_t fill, double x, double y,
                               double w, std::function<void()> onTap) {
    auto b = std::make_shared<Sprite>();
    b->setName(name);
    b->setPosition(x, y);
    b->graphics().beginFill(fill);
    b->graphics().drawRoundRect(0, 0, w, 40, 40);
    b->graphics().endFill();
    b->setButtonMode(true);
    auto t = label(text, 16, true, 0xFFFFFF, w);
    t->setY((40 - t->height()) / 2);
    b->addChild(t);
    b->addEventListener(ev::CLICK, [onTap = std::move(onTap)](Event& e) {
        // Keeps the click from bubbling to the card around the button, whose own listener would
        // count it as a tap on the ad.
        e.stopPropagation();
        if (onTap) onTap();
    });
    return b;
}

std::shared_ptr<Sprite> dimmedLayer(const std::string& name, double dim) {
    auto root = std::make_shared<Sprite>();
    root->setName(name);
    root->graphics().beginFill(0x000000, dim);
    root->graphics().drawRect(0, 0, Stage::kDesignWidth, Stage::kDesignHeight);
    root->graphics().endFill();
    return root;
}

std::shared_ptr<Sprite> card(const std::string& name, const std::string& network, std::uint32_t badge, double x,
                             double y, double w, double h) {
    auto c = std::make_shared<Sprite>();
    c->setName(name);
    c->setPosition(x, y);
    c->graphics().lineStyle(2, 0x24324A);
    c->graphics().beginFill(0xFFFFFF);
    c->graphics().drawRoundRect(0, 0, w, h, 24);
    c->graphics().endFill();
    auto strip = std::make_shared<Shape>();
    strip->graphics().beginFill(badge);
    strip->graphics().drawRoundRect(8, 8, 64, 20, 20);
    strip->graphics().endFill();
    c->addChild(strip);
    auto tag = label(network, 11, true, 0xFFFFFF, 64);
    tag->setPosition(8, 8 + (20 - tag->height()) / 2);
    c->addChild(tag);
    auto ad = label("AD", 10, true, 0x8A8F99, 30);
    ad->setPosition(w - 38, 10);
    c->addChild(ad);
    return c;
}

namespace {

// The layer of the native overlays on the current stage, made on first need.
DisplayObjectContainer* nativeLayer() {
    // Weak, so the stage alone owns the layer and this static never keeps one alive after its
    // stage.
    static std::weak_ptr<DisplayObject> held;
    Stage* stage = Stage::current();
    if (!stage) return nullptr;
    auto layer = std::dynamic_pointer_cast<Sprite>(held.lock());
    if (layer && layer->stage() == stage) return layer.get();
    layer = std::make_shared<Sprite>();
    layer->setName("nativeAds");
    Sprite* self = layer.get();
    // Content the app adds later would cover the layer, so each frame moves it back to the end of
    // its parent's list. The raw self avoids a cycle of the layer owning itself through its own
    // listener.
    layer->addEventListener(ev::ENTER_FRAME, [self](Event&) {
        auto* parent = self->parent();
        if (parent && parent->getChildIndex(self) != parent->numChildren() - 1)
            parent->setChildIndex(self, parent->numChildren() - 1);
    });
    stage->addChild(layer);
    held = layer;
    return self;
}

}  // namespace

bool putOnTop(const std::shared_ptr<DisplayObject>& overlay, bool banner) {
    DisplayObjectContainer* layer = nativeLayer();
    if (!layer || !overlay) return false;
    if (banner) {
        layer->addChildAt(overlay, 0);
    } else {
        layer->addChild(overlay);
        // A full-screen ad that comes up under a finger takes none of its taps.
        TapGuard().attach(*overlay);
    }
    // Raises the layer at once instead of waiting for its next frame event.
    if (auto* parent = layer->parent()) parent->setChildIndex(layer, parent->numChildren() - 1);
    return true;
}

void takeBackKey(const std::shared_ptr<DisplayObject>& overlay, std::function<void()> action) {
    if (!overlay) return;
    ListenOptions o;
    // Runs ahead of the app's own key listeners. The owner token ties the listener to the
    // overlay's lifetime, on which the raw self below depends.
    o.priority = 1000000;
    o.owner = overlay->lifetime().token();
    DisplayObject* self = overlay.get();
    AppLife::instance().addEventListener(
        ev::KEY_DOWN,
        [self, action = std::move(action)](Event& e) {
            auto* key = e.as<KeyboardEvent>();
            // An overlay that is off the stage but still alive lets the key through to the app.
            if (!key || key->keyCode != AppLife::KEY_BACK || !self->stage()) return;
            e.preventDefault();
            e.stopImmediatePropagation();
            action();
        },
        o);
}

void takeDown(const std::shared_ptr<DisplayObject>& overlay) {
    if (!overlay) return;
    if (overlay->parent()) overlay->parent()->removeChild(overlay.get());
    // A copy of its own, because the caller may reset the pointer it passed as soon as this
    // returns.
    auto keep = overlay;
    setTimeout([keep] {}, 0);
}

}  // namespace rt::sim::panels
