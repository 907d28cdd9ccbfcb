// Base of the three scenes of the main controller. A scene is made each time it is
// entered and dropped when it is left: enter() runs its entry defaults when it has been
// put on the display, setup() runs at the end of its first display frame, leave() runs
// before it is taken off.
#pragma once

#include "runtime/Display.h"

class MainController;

enum class SceneId { Home = 1, Selection = 2, Game = 3 };

const char* sceneName(SceneId id);

class Scene : public rt::Sprite {
public:
    Scene(MainController& main, SceneId id) : main_(main), id_(id) {}

    SceneId id() const { return id_; }
    MainController& main() const { return main_; }

    virtual void enter() {}
    virtual void setup() {}
    virtual void leave() {}

private:
    MainController& main_;
    SceneId id_;
};
