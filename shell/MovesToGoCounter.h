// The relax mode's "moves to go" line on the game screen, in the place the best count has
// in challenge mode. It starts as "Show moves to go"; a tap on it shows the moves left from
// the position on the board (the solver's distance table of the puzzle, made on first
// need), another tap hides them again. The choice holds for the rest of the session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Grid.h"
#include "core/Shortest.h"
#include "runtime/DisplayText.h"
#include "runtime/Xml.h"
#include "shell/base/Tap.h"

class MovesToGoCounter {
public:
    static constexpr const char* LABEL_NAME = "movesToGoTxt";

    // Adds the line to `layer`, laid out like `placeLike` (the best count's line).
    MovesToGoCounter(rt::Sprite& layer, const rt::TextField* placeLike, const rt::Lifetime& owner);

    // The puzzle on the board and whether the line applies (relax mode); then the position.
    void setPuzzle(int level, bool relax);
    void update(const KindGrid& grid);

    rt::TextField* label() const { return label_.get(); }
    // The number shown; -1 when none is.
    int shown() const { return shown_; }
    static bool& showing();

private:
    void toggle();
    void refresh();

    std::shared_ptr<rt::TextField> label_;
    Tap tap_;
    MovesToGo table_;
    int level_ = -1;
    std::vector<std::string> tabledRows_;  // the puzzle of the table
    bool tabled_ = false;
    bool relax_ = false;
    KindGrid grid_{};
    int shown_ = -1;
};
