/*
 * Turns a puzzle and a board position into one line of text. The caller gives the puzzle through
 * setPuzzle and then the position through update, which redraws; setPuzzle alone changes only the
 * visibility. A tap flips a flag that all instances share and goes through the same refresh.
 */
#include "shell/MovesToGoCounter.h"

#include "core/LevelManager.h"
#include "runtime/Log.h"
#include "shell/base/Static.h"

bool& MovesToGoCounter::showing() {
    static bool on = false;
    return on;
}

MovesToGoCounter::MovesToGoCounter(rt::Sprite& layer, const rt::TextField* placeLike, const rt::Lifetime& owner) {
    label_ = std::make_shared<rt::TextField>();
    label_->setName(LABEL_NAME);
    if (placeLike) {
        label_->setPosition(placeLike->x(), placeLike->y());
        label_->setWidth(placeLike->width());
        label_->setHeight(placeLike->height());
        label_->setSize(placeLike->size());
        label_->setColor(placeLike->color());
        label_->setAlign(placeLike->align());
    }
    label_->setVisible(false);
    layer.addChild(label_);
    tap_ = Tap::listen(
        label_.get(), [this] { toggle(); }, owner);
}

void MovesToGoCounter::setPuzzle(int level, bool relax) {
    level_ = level;
    relax_ = relax;
    label_->setVisible(relax);
}

void MovesToGoCounter::update(const KindGrid& grid) {
    grid_ = grid;
    refresh();
}

void MovesToGoCounter::toggle() {
    showing() = !showing();
    refresh();
}

void MovesToGoCounter::refresh() {
    // Reset first, so that both early returns leave shown() at -1.
    shown_ = -1;
    if (!relax_) return;
    const rt::XmlDoc& table = Static::appXml;
    if (!showing()) {
        label_->setText(table.text("frame3/game/moves_to_go_show"));
        return;
    }
    const auto& data = LevelManager::instance().dataArray();
    static const std::vector<std::string> none;
    // A level outside the data gets the empty list, which is static so that the reference stays
    // valid.
    const std::vector<std::string>& rows = level_ >= 0 && level_ < int(data.size()) ? data[level_] : none;
    // The table is loaded again only when the rows differ from the last ones, even if that load
    // failed; tabled_ lets an empty first puzzle load once too.
    if (!tabled_ || rows != tabledRows_) {
        tabled_ = true;
        tabledRows_ = rows;
        if (!table_.load(rows)) rt::log::warn("moves to go: no table for puzzle " + std::to_string(level_));
    }
    shown_ = table_.fromGrid(grid_);
    // A negative distance is written as dashes, 7 as the label text, a colon and 7.
    label_->setText(table.text("frame3/game/moves_to_go") + ":" + (shown_ >= 0 ? std::to_string(shown_) : "---"));
}
