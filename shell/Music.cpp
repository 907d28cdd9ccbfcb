#include "shell/Music.h"

#include "runtime/Sound.h"

namespace {

int& sharedState() {
    static int state = Music::SOUND_ON;
    return state;
}

}  // namespace

Music::Music(rt::Clip* button) : button_(button) {
    if (!button_) return;
    buttonAlive_ = button_->lifetime().token();
    button_->setButtonMode(true);
    button_->setUseHandCursor(true);
    install(sharedState());
}

bool Music::isMusic() { return sharedState() == SOUND_ON; }

void Music::onStop() {
    if (isMusic()) rt::SoundMixer::setVolume(0);
}

void Music::onActive() {
    if (isMusic()) rt::SoundMixer::setVolume(1);
}

void Music::resetForTest() { sharedState() = SOUND_ON; }

rt::Clip* Music::button() const { return buttonAlive_.expired() ? nullptr : button_; }

// Shows the state and arms the press for the other one. Each binding sets the state it
// was armed for, so several bindings on one button act as one.
void Music::install(int state) {
    rt::Clip* b = button();
    if (!b) return;
    if (handler_) b->removeEventListener(handler_);
    sharedState() = state;
    b->gotoAndStop(state);
    rt::SoundMixer::setVolume(state == SOUND_ON ? 1 : 0);
    int next = state == SOUND_ON ? SOUND_OFF : SOUND_ON;
    handler_ = b->addEventListener(
        rt::ev::MOUSE_DOWN, [this, next](rt::Event&) { install(next); }, lifetime_);
}

void Music::removeMuteEvent() {
    if (rt::Clip* b = button(); b && handler_) b->removeEventListener(handler_);
    handler_ = 0;
}
