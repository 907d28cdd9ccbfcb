/*
 * Decides whether the stage must be drawn again and how much of it. A signature of the stage,
 * renderer, output size and visible web views is compared first, and an equal one ends the work.
 * When pixels are kept between draws, old and new draw records then give the rectangle to repaint.
 */
#include "runtime/Present.h"

#include <algorithm>

#include "runtime/Render.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

namespace rt {

StagePresenter::Signature StagePresenter::signatureOf(const Stage& stage, int w, int h) {
    Signature s;
    s.treeVersion = stage.version();
    s.maskChanges = display::maskChangeCount();
    s.color = stage.color();
    s.generation = Renderer::instance().generation();
    s.w = w;
    s.h = h;
    s.viewW = stage.viewportWidth();
    s.viewH = stage.viewportHeight();
    for (WebView* v : WebView::live()) {
        if (!v->onScreen()) continue;
        const Viewport& vp = *v->viewport();
        // Place and locations become one string, so moving a pane or changing its page alters the
        // signature.
        s.panes.push_back(std::to_string(vp.x) + ',' + std::to_string(vp.y) + ',' + std::to_string(vp.width) + ',' +
                          std::to_string(vp.height) + ' ' + v->location() + ' ' + v->requestedLocation());
    }
    return s;
}

PixelRect StagePresenter::changedArea(const std::vector<DrawRecord>& before, const std::vector<DrawRecord>& now) {
    PixelRect area;
    std::size_t n = std::max(before.size(), now.size());
    for (std::size_t i = 0; i < n; ++i) {
        const DrawRecord* b = i < before.size() ? &before[i] : nullptr;
        const DrawRecord* a = i < now.size() ? &now[i] : nullptr;
        if (a && b && *a == *b) continue;
        // The old place needs repainting where an item left, the new one where it arrived. Records
        // pair up by index, so an insertion can make later ones differ and widen the area.
        if (b) area = area.united(b->touched());
        if (a) area = area.united(a->touched());
    }
    // A scaled copy cut by the area would sample differently from a whole one.
    for (bool grown = !area.empty(); grown;) {
        // Taking in one scaled record can make the area reach another that was already passed, so
        // the scan repeats until nothing is added.
        grown = false;
        for (const DrawRecord& r : now) {
            if (!r.scaled) continue;
            PixelRect t = r.touched();
            if (t.intersection(area).empty() || area.united(t) == area) continue;
            area = area.united(t);
            grown = true;
        }
    }
    return area;
}

bool StagePresenter::drawIfChanged(const Stage& stage, int w, int h) {
    Signature now = signatureOf(stage, w, h);
    if (valid_ && now == last_) return false;
    Renderer& r = Renderer::instance();
    // With the tree version levelled, equality means nothing else changed; a resize, for one,
    // forces a full draw.
    Signature placeOnly = last_;
    placeOnly.treeVersion = now.treeVersion;
    bool inPart = keepsPixels_ && valid_ && placeOnly == now;
    // Stored even if nothing visible changed, so the next identical call stops at the signature
    // test.
    last_ = std::move(now);
    valid_ = true;
    if (!keepsPixels_) {
        r.drawStage(stage, w, h);
        lastArea_ = {0, 0, w, h};
        ++drawn_;
        return true;
    }
    std::vector<DrawRecord> records = r.stageRecords(stage, w, h);
    PixelRect area = inPart ? changedArea(records_, records).intersection({0, 0, w, h}) : PixelRect{0, 0, w, h};
    records_ = std::move(records);
    if (area.empty()) return false;  // the change shows nowhere
    // Past about half the output, one full frame costs no more.
    if (std::int64_t(area.w) * area.h * 2 > std::int64_t(w) * h) area = {0, 0, w, h};
    // At 800 by 600, a 500 by 500 area doubles to 500000, above 480000, and has become the whole
    // output; 400 by 600 doubles to exactly 480000 and stays partial.
    if (area == PixelRect{0, 0, w, h}) {
        r.drawStage(stage, w, h);
    } else {
        r.drawStageArea(stage, w, h, area);
        ++drawnInPart_;
    }
    lastArea_ = area;
    ++drawn_;
    return true;
}

}  // namespace rt
