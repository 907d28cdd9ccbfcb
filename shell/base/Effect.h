// The three sound effects: a block moved, a button pressed, a puzzle cleared. Each plays
// from its start; a call while the same sound still plays starts a second playback.
#pragma once

class Effect {
public:
    static void moved();
    static void click();
    static void clear();
    // Makes the three sounds (done by the first play otherwise).
    static void init();
};
