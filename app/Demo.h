// The scene the host shows until the game takes its place: a block to drag within its rail,
// a text in four scripts and a counting timer.
#pragma once

namespace rt {
class Stage;
}

void startDemo(rt::Stage& stage);
