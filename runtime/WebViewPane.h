// The drawn stand-in of the web views: every view on screen appears on the current stage as
// a framed white panel at its place with the address of its page in a bar along the top.
// The panels sit in a layer kept above everything else on the stage ("webViews"), and take
// the presses that land on them, as a native pane over the display would.
#pragma once

namespace rt {

class Stage;

namespace webview {

// Brings the panels on the stage up to date with the views; runs at the start of every
// display frame once a web view exists, and may be called before drawing.
void syncPanes(Stage& stage);
// Starts the per-frame update (called when the first web view is made).
void ensurePanes();

}  // namespace webview
}  // namespace rt
