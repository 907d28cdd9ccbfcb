// Drawing of the simulated native overlays (the ad networks' views, the system dialogs):
// framed panels, labels and pill buttons on the current stage, kept above everything the app
// adds later, as native views over the app's view are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/Display.h"

namespace rt::sim::panels {

// A centred, word-wrapped text of that width, as tall as its lines; it takes no presses.
std::shared_ptr<DisplayObject> label(const std::string& text, double size, bool bold, std::uint32_t color,
                                     double width);
// A pill button of that name; onTap runs on a click.
std::shared_ptr<Sprite> button(const std::string& name, const std::string& text, std::uint32_t fill, double x, double y,
                               double w, std::function<void()> onTap);
// A full-stage layer dimmed at `dim` that swallows presses.
std::shared_ptr<Sprite> dimmedLayer(const std::string& name, double dim);
// A white rounded panel with a network badge (coloured strip with the network's name).
std::shared_ptr<Sprite> card(const std::string& name, const std::string& network, std::uint32_t badge, double x,
                             double y, double w, double h);
// Puts the overlay on the current stage, in one layer kept above the app's content; a banner
// goes under the full-screen overlays. A full-screen overlay takes no tap in its first 500 ms
// and none whose press began before it came up. False when there is no stage.
bool putOnTop(const std::shared_ptr<DisplayObject>& overlay, bool banner = false);
// While the overlay is on the stage, the back key goes to it (as it goes to a native view over
// the app) and runs action instead of reaching the app.
void takeBackKey(const std::shared_ptr<DisplayObject>& overlay, std::function<void()> action);
// Takes it off its parent; kept alive to the next loop step (a tap on it may still be under way).
void takeDown(const std::shared_ptr<DisplayObject>& overlay);

}  // namespace rt::sim::panels
