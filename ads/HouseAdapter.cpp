#include "ads/HouseAdapter.h"

#include "ads/AdShell.h"
#include "runtime/Loop.h"
#include "runtime/Stage.h"

rt::DisplayObjectContainer* HouseAdapter::root() { return AdShell::instance().stage; }

double HouseAdapter::rootWidth() {
    rt::DisplayObjectContainer* r = root();
    if (auto* s = dynamic_cast<rt::Stage*>(r)) return s->stageWidth();
    return r ? r->width() : rt::Stage::kDesignWidth;
}

double HouseAdapter::rootHeight() {
    rt::DisplayObjectContainer* r = root();
    if (auto* s = dynamic_cast<rt::Stage*>(r)) return s->stageHeight();
    return r ? r->height() : rt::Stage::kDesignHeight;
}

void HouseAdapter::releaseLater(std::shared_ptr<void> screen) {
    if (screen) rt::setTimeout([screen = std::move(screen)] {}, 0);
}
