// Puts the stage on a window only when what it shows has changed, so that a still screen costs
// neither drawing nor presenting; on an output that keeps its pixels between frames only the
// bounding rectangle of what changed is drawn again. Counts the frames it drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Render.h"

namespace rt {

class Stage;

class StagePresenter {
public:
    // Draws the stage over the renderer's w x h output when anything it shows has changed since
    // the last draw here, or after invalidate(); true when it drew (the frame wants presenting).
    bool drawIfChanged(const Stage& stage, int w, int h);
    // The output lost what was drawn (exposed, resized, another renderer): the next call draws.
    void invalidate() { valid_ = false; }
    // Whether the output keeps what was drawn until it is drawn over (a window surface drawn in
    // software does; a GPU back buffer does not): then changes are drawn in part.
    void setOutputKeepsPixels(bool on) { keepsPixels_ = on; }
    std::uint64_t framesDrawn() const { return drawn_; }
    // Frames drawn in part, and the area the last frame drew (the whole output for a full one).
    std::uint64_t framesDrawnInPart() const { return drawnInPart_; }
    const PixelRect& lastArea() const { return lastArea_; }

private:
    // Everything a drawn frame depends on: the tree's version, masks kept off the stage, the
    // web-view panes over the display, the renderer and the output size.
    struct Signature {
        std::uint64_t treeVersion = 0, maskChanges = 0;
        std::uint32_t color = 0;
        int generation = 0, w = 0, h = 0, viewW = 0, viewH = 0;
        std::vector<std::string> panes;
        bool operator==(const Signature&) const = default;
    };
    static Signature signatureOf(const Stage& stage, int w, int h);

    // The rectangle over every place where the two frames' records differ, grown to hold
    // every scaled copy it touches whole.
    static PixelRect changedArea(const std::vector<DrawRecord>& before, const std::vector<DrawRecord>& now);

    bool valid_ = false;
    bool keepsPixels_ = false;
    Signature last_;
    std::vector<DrawRecord> records_;
    std::uint64_t drawn_ = 0, drawnInPart_ = 0;
    PixelRect lastArea_;
};

}  // namespace rt
