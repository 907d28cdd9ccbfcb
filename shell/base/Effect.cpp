/*
 * All three sounds are loaded together on first use and kept until the program ends, so without
 * init() the first play also bears the loading time.
 */
#include "shell/base/Effect.h"

#include <memory>

#include "runtime/Sound.h"

namespace {

struct Sounds {
    std::shared_ptr<rt::Sound> moved, click, clear;
};

Sounds& sounds() {
    static Sounds s{rt::Sound::load("assets/sound/move.wav"), rt::Sound::load("assets/sound/click.wav"),
                    rt::Sound::load("assets/sound/clear.wav")};
    return s;
}

}  // namespace

void Effect::init() { sounds(); }
void Effect::moved() { sounds().moved->play(); }
void Effect::click() { sounds().click->play(); }
void Effect::clear() { sounds().clear->play(); }
