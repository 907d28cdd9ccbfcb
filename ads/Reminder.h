// The rating reminder: a dialog asking the player to rate the game. OK records the
// acceptance (hadShowEvaluate of EvaluateAdapter) and opens the rating page in the browser;
// cancel only closes. Either ends with CLOSE.
#pragma once

#include <string>

#include "coins/PopWindow.h"

class Reminder : public PopWindow {
public:
    Reminder();

    void btnClick(const std::string& id) override;
    void setText() override;
};
