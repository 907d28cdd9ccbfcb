// The sound on/off button: a two-picture clip (1 sound on, 2 sound off) bound to the app's
// overall volume. The on/off state is shared by every binding for the rest of the process;
// a press (not a release) switches it.
#pragma once

#include <memory>

#include "runtime/Display.h"
#include "runtime/Events.h"

class Music {
public:
    static constexpr int SOUND_ON = 1;
    static constexpr int SOUND_OFF = 2;

    // Binds the button: hand cursor, the picture and the volume of the current state, and
    // a press handler that switches to the other state.
    explicit Music(rt::Clip* button);
    ~Music() = default;
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    static bool isMusic();
    // Leaving the app: silent if the sound is on. Coming back: full volume if it is on.
    static void onStop();
    static void onActive();
    // Takes this binding's press handler off the button.
    void removeMuteEvent();

    // The state back to "on" (a new process).
    static void resetForTest();

private:
    void install(int state);
    rt::Clip* button() const;

    rt::Clip* button_;
    std::weak_ptr<const void> buttonAlive_;
    rt::ListenerId handler_ = 0;
    rt::Lifetime lifetime_;
};
