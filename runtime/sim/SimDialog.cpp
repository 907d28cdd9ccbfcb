/*
 * Shows two-button alerts on the stage and keeps a list of those still unanswered. Showing one
 * assigns an id, logs it, draws it if there is a current stage and appends it to the list. A tap
 * and a scripted answer both end in answer(), which removes the entry, takes the drawing down,
 * logs the close and then calls the callback. Clearing skips the log and the callback.
 */
#include "runtime/sim/SimDialog.h"

#include <memory>

#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"
#include "runtime/sim/AdPanels.h"

namespace rt::sim {
namespace {

struct Open {
    NativeDialog dialog;
    std::function<void(int)> closed;
    // Weak, so the list does not keep the drawing alive; it stays empty when there was no stage to
    // draw on.
    std::weak_ptr<DisplayObject> drawn;
};

std::vector<Open>& open() {
    // Allocated once and not destroyed, so the list stays usable during static destruction at
    // exit.
    static auto* list = new std::vector<Open>;
    return *list;
}

int& lastId() {
    // Incremented before use, so the first id is 1. Clearing the dialogs does not restart the
    // count, which keeps a late tap from matching a newer dialog.
    static int id = 0;
    return id;
}

void answer(int id, int button);

// Taken off the stage; kept alive to the next loop step, as a tap on one of its buttons may
// still be on the way out.
void takeDown(const std::weak_ptr<DisplayObject>& drawn) {
    auto d = drawn.lock();
    if (!d) return;
    if (d->parent()) d->parent()->removeChild(d.get());
    setTimeout([d] {}, 0);
}

std::shared_ptr<Sprite> button(const std::string& name, const std::string& text, std::uint32_t fill, double x, double y,
                               int id, int which) {
    auto b = std::make_shared<Sprite>();
    b->setName(name);
    b->setPosition(x, y);
    b->graphics().beginFill(fill);
    b->graphics().drawRoundRect(0, 0, 110, 40, 40);
    b->graphics().endFill();
    b->setButtonMode(true);
    auto t = panels::label(text, 16, true, 0xFFFFFF, 110);
    t->setY((40 - t->height()) / 2);
    b->addChild(t);
    // Captures the id, not the dialog, so a second tap after the answer finds no entry and does
    // nothing.
    b->addEventListener(ev::CLICK, [id, which](Event&) { answer(id, which); });
    return b;
}

// A dimmed layer and a white panel with the title, the message and the two buttons.
std::shared_ptr<Sprite> draw(const NativeDialog& d) {
    auto root = std::make_shared<Sprite>();
    root->setName("nativeDialog");
    root->graphics().beginFill(0x000000, 0.5);
    root->graphics().drawRect(0, 0, Stage::kDesignWidth, Stage::kDesignHeight);
    root->graphics().endFill();

    auto title = panels::label(d.title, 18, true, 0x24324A, 240);
    auto message = panels::label(d.message, 14, false, 0x24324A, 240);
    // Top margin, title, gap, message, gap, 40-high buttons, bottom margin. With a title 20 high
    // and a message 40 high this gives 156, and the buttons start at 100.
    double panelH = 16 + title->height() + 8 + message->height() + 16 + 40 + 16;
    double panelY = (Stage::kDesignHeight - panelH) / 2;
    auto panel = std::make_shared<Sprite>();
    panel->setPosition(30, panelY);
    panel->graphics().beginFill(0xFFFFFF);
    panel->graphics().drawRoundRect(0, 0, 260, panelH, 24);
    panel->graphics().endFill();
    title->setPosition(10, 16);
    message->setPosition(10, 16 + title->height() + 8);
    double by = panelH - 16 - 40;
    panel->addChild(title);
    panel->addChild(message);
    // Across the 260-wide panel the buttons cover 13 to 123 and 137 to 247, leaving 13 at each
    // side and 14 between them.
    panel->addChild(button("nativeDialogCancel", d.cancelLabel, 0x24324A, 13, by, d.id, kDialogCancel));
    panel->addChild(button("nativeDialogOk", d.okLabel, 0xE4572E, 137, by, d.id, kDialogOk));
    root->addChild(panel);
    // A system alert stays above whatever the app adds later.
    Sprite* self = root.get();
    // The listener holds a raw pointer because a shared one, stored in the sprite's own listener,
    // would keep the sprite alive for good.
    root->addEventListener(ev::ENTER_FRAME, [self](Event&) {
        auto* parent = self->parent();
        if (parent && parent->getChildIndex(self) != parent->numChildren() - 1)
            parent->setChildIndex(self, parent->numChildren() - 1);
    });
    return root;
}

void answer(int id, int button) {
    auto& list = open();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->dialog.id != id) continue;
        // The entry is moved out and erased before the callback runs, since the callback may show
        // or answer another dialog and so change the list. The loop's iterator is not used after
        // that.
        Open o = std::move(*it);
        list.erase(it);
        takeDown(o.drawn);
        log::record("native.dialog", Record{{"event", "close"}, {"id", id}, {"button", button}});
        if (o.closed) o.closed(button);
        return;
    }
}

}  // namespace

int showNativeDialog(NativeDialog dialog, std::function<void(int button)> closed) {
    // Overwrites whatever id the caller put in the dialog.
    dialog.id = ++lastId();
    log::record("native.dialog", Record{{"event", "show"},
                                        {"id", dialog.id},
                                        {"title", dialog.title},
                                        {"message", dialog.message},
                                        {"ok", dialog.okLabel},
                                        {"cancel", dialog.cancelLabel}});
    Open o{dialog, std::move(closed), {}};
    // Without a stage the dialog is still logged and listed, so answerNativeDialog() can answer
    // it.
    if (Stage* stage = Stage::current()) {
        auto drawn = draw(dialog);
        o.drawn = drawn;
        stage->addChild(drawn);
    }
    open().push_back(std::move(o));
    return dialog.id;
}

std::vector<NativeDialog> openNativeDialogs() {
    std::vector<NativeDialog> out;
    for (const auto& o : open()) out.push_back(o.dialog);
    return out;
}

bool answerNativeDialog(int button) {
    if (open().empty()) return false;
    answer(open().front().dialog.id, button);
    return true;
}

void clearNativeDialogs() {
    // Empties the shared list first, then takes down the drawings from the local copy. The
    // callbacks are destroyed uncalled.
    auto list = std::move(open());
    open().clear();
    for (auto& o : list) takeDown(o.drawn);
}

}  // namespace rt::sim
