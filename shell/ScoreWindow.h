// The window that explains the score: a title, the rule in words and the factor of each
// level (the generic table's "Scorewindow" texts) and a cancel button, which announces
// cancel once.
#pragma once

#include "runtime/Display.h"
#include "runtime/Xml.h"
#include "shell/base/Tap.h"

class ScoreWindow : public rt::Sprite {
public:
    // Loads the layout; throws (naming the file) when it cannot be read.
    ScoreWindow();

    // The generic table: the background load's, or the file itself while that is not in.
    static rt::XmlDoc genericTable();

private:
    void onCancel();

    Tap cancelTap_;
};
