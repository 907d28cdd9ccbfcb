/*
 * Leads the player through a stored solution, one arrow at a time. openStepByStepMode builds the
 * step list, doStepByStepMode starts the settle pause, and onFrame then lets playStep attach the
 * current step's arrow. onBlockAction judges each move and advances currentAns_; the next frame
 * sees that demoObj_ shows an older step and replaces it. After the last stored step the final
 * block gets an arrow to the right and judging stops.
 */
#include "core/Guide.h"

#include <algorithm>
#include <cmath>

namespace {

std::string clip(const std::string& s, std::size_t from, std::size_t count) {
    // substr throws when the start lies past the end, so a short answer yields empty fields
    // instead.
    return from < s.size() ? s.substr(from, count) : std::string();
}

bool isHorizontalStep(const std::string& d) { return d == "l" || d == "r"; }
bool isVerticalStep(const std::string& d) { return d == "u" || d == "d"; }

}  // namespace

// With minMoves 3, "70r241d1" gives block 70 right by 2, then block 41 down by 1. The last move is
// not stored; playStep supplies it.
std::vector<AnsPair> createAnsPair(const std::string& answer, int minMoves) {
    std::vector<AnsPair> steps;
    if (minMoves <= 1) return steps;
    // Past the text every step is empty and can never be completed, so one such step
    // stands for all of them.
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(minMoves) - 1, (answer.size() + 3) / 4 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        AnsPair step;
        step.blockId = clip(answer, 4 * i, 2);
        step.direction = clip(answer, 4 * i + 2, 1);
        std::string digit = clip(answer, 4 * i + 3, 1);
        // A missing or non-digit distance counts as 0.
        step.distance = (!digit.empty() && digit[0] >= '0' && digit[0] <= '9') ? digit[0] - '0' : 0;
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string arrowImagePath(const std::string& direction) {
    if (direction == "u") return "rdata/img/up.png";
    if (direction == "d") return "rdata/img/down.png";
    if (direction == "l") return "rdata/img/left.png";
    if (direction == "r") return "rdata/img/right.png";
    return "";
}

void Guide::openStepByStepMode(const std::string& answer, int minMoves, FindBlock findBlock) {
    refreshCount_ = 0;
    currentAns_ = 0;
    ansPairArray_ = createAnsPair(answer, minMoves);
    findBlock_ = std::move(findBlock);
}

// Leaves currentAns_ alone, so a run from step 0 needs openStepByStepMode first. The fresh DemoObj
// has ans -1, which makes playStep look the step up.
void Guide::doStepByStepMode() {
    if (phase_ == Phase::Idle) pulseCount_ = 0;
    phase_ = Phase::Settling;
    refreshCount_ = 0;
    demoObj_ = DemoObj{};
}

Guide::FrameResult Guide::onFrame() {
    FrameResult result;
    if (phase_ == Phase::Settling) {
        // The 11th frame ends the pause and only reports the start; the first arrow comes on the
        // frame after.
        if (++refreshCount_ > GUIDE_SETTLE_FRAMES) {
            phase_ = Phase::Guiding;
            result.beginStepByStep = true;
        }
    } else if (phase_ == Phase::Guiding) {
        playStep(result);
    }
    return result;
}

void Guide::playStep(FrameResult& result) {
    // Called on each guiding frame, but the block is looked up just once per step, so x0 and y0
    // keep the cell where the step began.
    if (demoObj_.ans != currentAns_) {
        demoObj_.icon.clear();
        demoObj_.ans = currentAns_;
        if (currentAns_ < stepCount()) {
            const AnsPair& step = ansPairArray_[currentAns_];
            demoObj_.block_id = step.blockId;
            demoObj_.direction = step.direction;
            demoObj_.distance = step.distance;
        } else {
            demoObj_.block_id = FINAL_STEP_BLOCK;
            demoObj_.direction = "r";
            demoObj_.distance = 0;
        }
        demoObj_.block.clear();
        std::optional<GuidePosition> found;
        // Calling an empty std::function would throw, hence the test.
        if (findBlock_ && !demoObj_.block_id.empty()) found = findBlock_(demoObj_.block_id);
        if (found) {
            demoObj_.block = demoObj_.block_id;
            result.guidedBlock = demoObj_.block;
            if (!arrowImagePath(demoObj_.direction).empty()) demoObj_.icon = demoObj_.direction;
            demoObj_.x0 = static_cast<int>(std::floor((found->x - startX) / blockWidth + 0.5));
            demoObj_.y0 = static_cast<int>(std::floor((found->y - startY) / blockHeight + 0.5));
        }
    }
    if (currentAns_ >= stepCount()) phase_ = Phase::Final;
}

// Uses the step's own direction, not the icon, which may have been turned round. From column 1,
// "r" by 2 gives 3, however many moves the player takes.
std::optional<int> Guide::expectedEnd() const {
    if (demoObj_.block.empty()) return std::nullopt;
    const std::string& d = demoObj_.direction;
    if (d == "l") return demoObj_.x0 - demoObj_.distance;
    if (d == "r") return demoObj_.x0 + demoObj_.distance;
    if (d == "u") return demoObj_.y0 - demoObj_.distance;
    if (d == "d") return demoObj_.y0 + demoObj_.distance;
    return std::nullopt;
}

Guide::Judgement Guide::onBlockAction(const MoveRecord& record) {
    if (!isOn() || record.act != "move") return Judgement::Ignored;
    if (currentAns_ >= stepCount()) return Judgement::Ignored;
    // Only the block carrying the step's arrow counts; once a step is done it carries none.
    if (demoObj_.icon.empty() || record.block != demoObj_.block) return Judgement::Ignored;
    std::optional<int> expected = expectedEnd();
    if (!expected) return Judgement::Ignored;
    // A move across the step's axis (only with a damaged answer) says nothing about it.
    bool horizontal = record.direction == "x";
    if (horizontal ? !isHorizontalStep(demoObj_.direction) : !isVerticalStep(demoObj_.direction))
        return Judgement::Ignored;

    if (record.end == *expected) {
        demoObj_.icon.clear();
        ++currentAns_;
        return Judgement::StepDone;
    }
    // With 3 expected, landing on 4 turns the arrow left; a later move ending on 3 still completes
    // the step.
    if (horizontal) demoObj_.icon = record.end > *expected ? "l" : "r";
    else demoObj_.icon = record.end > *expected ? "u" : "d";
    return Judgement::Repointed;
}

double Guide::onStepByStepTimer() {
    if (isOn()) ++pulseCount_;
    return arrowScale();
}

void Guide::closeStepByStepMode() {
    phase_ = Phase::Idle;
    pulseCount_ = 0;
    demoObj_.icon.clear();
    demoObj_.block.clear();
}

Guide::Mark Guide::mark() const { return {phase_, currentAns_, demoObj_}; }

// Bringing back demoObj_ together with currentAns_ keeps the old x0 and y0, so the step's expected
// end stays the same. A mark taken during the settle pause is refused as well.
bool Guide::restore(const Mark& mark) {
    if (!isOn() || mark.phase == Phase::Idle || mark.phase == Phase::Settling) return false;
    phase_ = mark.phase;
    currentAns_ = mark.currentAns;
    demoObj_ = mark.demoObj;
    return true;
}
