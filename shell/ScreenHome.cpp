/*
 * Assembles the home screen in two steps and hands it out behind an interface. The holder first
 * loads its artwork and swaps the placed scroller for a working one; setHome then puts the home
 * into that scroller and starts it. The adapter class makes both objects and passes the
 * interface's calls on to the home.
 */
#include "shell/ScreenHome.h"

#include <stdexcept>

#include "runtime/Layout.h"
#include "shell/HomeWithAdmob.h"
#include "shell/ScrollPanMc.h"

namespace {

constexpr const char* kLayout = "assets/ui/home_holder.xml";

class HomeScreen : public HomeScreenHandle {
public:
    HomeScreen() : holder_(std::make_shared<ScreenHome>()), home_(std::make_shared<HomeWithAdmob>()) {
        holder_->setHome(home_);
    }
    std::shared_ptr<rt::DisplayObject> holder() override { return holder_; }
    rt::EventDispatcher& home() override { return *home_; }
    void init() override { home_->init(); }
    void setHomeBtn() override { home_->setHomeBtn(); }
    void removeWebIcons() override { home_->removeWebIcons(); }
    rt::DisplayObject* muteButton() override { return home_->getChildByName("mute_mc"); }

private:
    std::shared_ptr<ScreenHome> holder_;
    std::shared_ptr<HomeWithAdmob> home_;
};

}  // namespace

ScreenHome::ScreenHome() {
    setName("home_scrn");
    std::unique_ptr<rt::Sprite> art = rt::loadLayout(kLayout);
    while (art->numChildren() > 0) addChildAt(art->removeChildAt(0), numChildren());
    auto* placed = dynamic_cast<rt::Sprite*>(getChildByName("scrollPan"));
    // Checked before the swap, which reads the position and the children of this sprite.
    if (!placed) throw std::runtime_error(std::string(kLayout) + ": the scroller \"scrollPan\" is missing");
    auto pan = std::make_shared<ScrollPanMc>();
    pan->setPosition(placed->x(), placed->y());
    // Children leave from index 0 and arrive at i, so the stacking order stays the same.
    for (int i = 0; placed->numChildren() > 0; ++i) pan->addChildAt(placed->removeChildAt(0), i);
    // Read before the removal, so that the new scroller takes the same depth among the holder's
    // children.
    int index = getChildIndex(placed);
    removeChild(placed);
    addChildAt(pan, index);
    scrollPan_ = pan.get();
}

void ScreenHome::setHome(std::shared_ptr<BaseHome> home) {
    home_ = std::move(home);
    // The size has to be taken before the home goes in, because init below gets the scroller's
    // size as it was laid out.
    double w0 = scrollPan_->width();
    double h0 = scrollPan_->height();
    if (rt::DisplayObject* bg0 = scrollPan_->bg0()) bg0->setVisible(false);
    home_->setDammyMen(dammyMen());
    scrollPan_->setMc(home_);
    scrollPan_->init(0, 0, w0, h0, 0);
    scrollPan_->begin();
}

std::unique_ptr<HomeScreenHandle> ScreenHome::create() { return std::make_unique<HomeScreen>(); }
