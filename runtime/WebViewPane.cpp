/*
 * Mirrors the live web views as sprites on the current stage. At each ENTER_FRAME the listener
 * added by ensurePanes() calls syncPanes(), which turns the visible views into PaneSpecs and
 * writes the same values into a text key. Panes are rebuilt through makePane() only when that key
 * differs from the one last drawn; otherwise just the layer's place among the stage's children is
 * put right. A single static Layer remembers the sprite and its stage between calls.
 */
#include "runtime/WebViewPane.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "runtime/DisplayText.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

namespace rt::webview {
namespace {

constexpr std::uint32_t kPanel = 0xFFFFFF;
constexpr std::uint32_t kFrame = 0x24324A;
constexpr std::uint32_t kBar = 0xE9EEF4;
constexpr double kBarHeight = 16;
constexpr double kFrameWidth = 1.5;

struct Layer {
    std::shared_ptr<Sprite> sprite;
    Stage* stage = nullptr;
    // Expires with the stage, which the raw pointer beside it cannot show.
    std::weak_ptr<const void> stageAlive;
    std::string drawn;  // what the layer shows, to rebuild only on a change
};

Layer& layer() {
    static Layer l;
    return l;
}

struct PaneSpec {
    Rect place;  // design units
    std::string address;
};

std::shared_ptr<Sprite> makePane(const PaneSpec& spec) {
    auto pane = std::make_shared<Sprite>();
    pane->setName("webView");
    pane->setPosition(spec.place.x, spec.place.y);
    double w = spec.place.width, h = spec.place.height;
    auto& g = pane->graphics();
    g.beginFill(kPanel);
    g.drawRect(0, 0, w, h);
    g.endFill();
    // A pane lower than 16 units is all bar: a height of 10 gives a bar of 10.
    double bar = std::min(kBarHeight, h);
    g.beginFill(kBar);
    g.drawRect(0, 0, w, bar);
    g.endFill();
    g.lineStyle(kFrameWidth, kFrame);
    g.drawRect(0, 0, w, h);
    g.lineStyle(0);

    auto text = std::make_shared<TextField>();
    text->setName("webViewAddress");
    // The text is kept between 6 and 10 units: a bar of 16 gives 10, a bar of 8 gives 6.
    text->setSize(std::max(6.0, std::min(10.0, bar - 4)));
    text->setColor(kFrame);
    text->setBox(std::max(0.0, w - 4), bar);
    text->setPosition(2, 0);
    text->setText(spec.address);
    text->setMouseEnabled(false);
    text->setSelectable(false);
    pane->addChild(text);
    return pane;
}

}  // namespace

void syncPanes(Stage& stage) {
    Layer& l = layer();
    // Must come before the pointer comparison below: a new stage may be allocated at the old one's
    // address and would pass for it.
    if (l.stage && l.stageAlive.expired()) l = Layer{};
    double sx = stage.renderScaleX(), sy = stage.renderScaleY();
    std::vector<PaneSpec> specs;
    std::ostringstream key;
    for (WebView* v : WebView::live()) {
        if (!v->onScreen() || sx <= 0 || sy <= 0) continue;
        const Viewport& vp = *v->viewport();
        if (vp.width <= 0 || vp.height <= 0) continue;
        // Dividing by the render scale turns window pixels into design units: x 300 at scale 1.5
        // becomes 200. Until a first page has arrived, the requested address is shown.
        PaneSpec s{Rect{vp.x / sx, vp.y / sy, vp.width / sx, vp.height / sy},
                   v->location().empty() ? v->requestedLocation() : v->location()};
        // Covers each value that makePane() draws. A field added to PaneSpec has to go in here
        // too, or a change to it would not be redrawn.
        key << s.place.x << ',' << s.place.y << ',' << s.place.width << ',' << s.place.height << ','
            << s.address << '\n';
        specs.push_back(std::move(s));
    }
    if (specs.empty() && !l.sprite) return;

    if (!l.sprite || l.stage != &stage) {
        if (l.sprite && l.sprite->parent()) l.sprite->parent()->removeChild(l.sprite.get());
        l = Layer{};
        l.sprite = std::make_shared<Sprite>();
        l.sprite->setName("webViews");
        l.stage = &stage;
        l.stageAlive = stage.lifetime().token();
    }
    if (key.str() != l.drawn) {
        l.drawn = key.str();
        l.sprite->removeChildren();
        for (const auto& s : specs) l.sprite->addChild(makePane(s));
    }
    // With no panes the key is empty and the rebuild above has removed the old ones. The layer
    // leaves the stage but is kept for the next view.
    if (specs.empty()) {
        if (l.sprite->parent()) stage.removeChild(l.sprite.get());
        return;
    }
    // Above everything the game has added since.
    if (l.sprite->parent() != &stage)
        stage.addChild(l.sprite);
    else if (stage.getChildIndex(l.sprite.get()) != stage.numChildren() - 1)
        stage.setChildIndex(l.sprite.get(), stage.numChildren() - 1);
}

void ensurePanes() {
    // One listener serves the whole process, however often this is called.
    static bool added = false;
    if (added) return;
    added = true;
    Loop::instance().addEventListener(ev::ENTER_FRAME, [](Event&) {
        if (Stage* s = Stage::current()) syncPanes(*s);
    });
}

}  // namespace rt::webview
