// Puts the stage on a window only when what it shows has changed, so that a still screen costs
// neither drawing nor presenting. Counts the frames it drew, for the host's figures and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt {

class Stage;

class StagePresenter {
public:
    // Draws the stage over the renderer's w x h output when anything it shows has changed since
    // the last draw here, or after invalidate(); true when it drew (the frame wants presenting).
    bool drawIfChanged(const Stage& stage, int w, int h);
    // The output lost what was drawn (exposed, resized, another renderer): the next call draws.
    void invalidate() { valid_ = false; }
    std::uint64_t framesDrawn() const { return drawn_; }

private:
    // Everything a drawn frame depends on: the tree's version, masks kept off the stage, the
    // web-view panes over the display, the renderer and the output size.
    struct Signature {
        std::uint64_t treeVersion = 0, maskChanges = 0;
        int generation = 0, w = 0, h = 0, viewW = 0, viewH = 0;
        std::vector<std::string> panes;
        bool operator==(const Signature&) const = default;
    };
    static Signature signatureOf(const Stage& stage, int w, int h);

    bool valid_ = false;
    Signature last_;
    std::uint64_t drawn_ = 0;
};

}  // namespace rt
