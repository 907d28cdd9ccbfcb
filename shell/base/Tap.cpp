/*
 * Attaches a click handler to the button itself or to its parent, and remembers that emitter with
 * its lifetime token. The token lets remove() run after the emitter is gone, and clearing the
 * fields makes a second remove() harmless.
 */
#include "shell/base/Tap.h"

Tap Tap::listen(rt::DisplayObject* button, std::function<void()> fn, const rt::Lifetime& owner) {
    Tap t;
    if (!button) return t;
    if (button->isInteractive() || !button->parent()) {
        t.from_ = button;
        t.id_ = button->addEventListener(
            rt::ev::CLICK, [fn](rt::Event&) { fn(); }, owner);
    } else {
        t.from_ = button->parent();
        rt::DisplayObject* from = t.from_;
        // The container can outlive the button, so the handler tests this token before it touches
        // the raw button pointer.
        std::weak_ptr<const void> buttonAlive = button->lifetime().token();
        t.id_ = t.from_->addEventListener(
            rt::ev::CLICK,
            [from, button, buttonAlive, fn](rt::Event& e) {
                auto* m = e.as<rt::MouseEvent>();
                // A click on something laid over the picture (a child of its own) is not its.
                if (!m || buttonAlive.expired() || e.target() != from) return;
                if (button->visibleOnStage() && button->hitTestPoint(m->stageX, m->stageY)) fn();
            },
            owner);
    }
    // Taken from the emitter, not the button, since remove() calls into the emitter.
    t.fromAlive_ = t.from_->lifetime().token();
    return t;
}

void Tap::remove() {
    if (from_ && id_ && !fromAlive_.expired()) from_->removeEventListener(id_);
    from_ = nullptr;
    id_ = 0;
}
