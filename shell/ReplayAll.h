// The whole shipped puzzle set played headless through the game scene, each puzzle by its
// stored solution (ScriptedPlay), with a line of figures at the end: how many cleared with
// exactly the minimum move count and the time taken.
#pragma once

#include <ostream>

namespace rt {
class Stage;
}

class ReplayAll {
public:
    // Runs on the given stage with its own main controller (stand-in services) and returns
    // the number of puzzles that did not clear in their minimum move count (0 when all did;
    // the whole set counts as failed when it cannot be loaded). Only for the virtual clock.
    static int run(rt::Stage& stage, std::ostream& out);
};
