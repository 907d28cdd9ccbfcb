#include "runtime/Present.h"

#include "runtime/Render.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

namespace rt {

StagePresenter::Signature StagePresenter::signatureOf(const Stage& stage, int w, int h) {
    Signature s;
    s.treeVersion = stage.version();
    s.maskChanges = display::maskChangeCount();
    s.generation = Renderer::instance().generation();
    s.w = w;
    s.h = h;
    s.viewW = stage.viewportWidth();
    s.viewH = stage.viewportHeight();
    for (WebView* v : WebView::live()) {
        if (!v->onScreen()) continue;
        const Viewport& vp = *v->viewport();
        s.panes.push_back(std::to_string(vp.x) + ',' + std::to_string(vp.y) + ',' + std::to_string(vp.width) + ',' +
                          std::to_string(vp.height) + ' ' + v->location() + ' ' + v->requestedLocation());
    }
    return s;
}

bool StagePresenter::drawIfChanged(const Stage& stage, int w, int h) {
    Signature now = signatureOf(stage, w, h);
    if (valid_ && now == last_) return false;
    Renderer::instance().drawStage(stage, w, h);
    last_ = std::move(now);
    valid_ = true;
    ++drawn_;
    return true;
}

}  // namespace rt
