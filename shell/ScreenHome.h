// The holder of the home screen: background, the home's scroller (made from the placed
// "scrollPan" with its placeholder "bg0") and "dammyMen", the icon strip's place.
#pragma once

#include <memory>

#include "runtime/Display.h"
#include "shell/StartupServices.h"

class BaseHome;
class ScrollPanMc;

class ScreenHome : public rt::Sprite {
public:
    // Loads the layout; throws (naming the file) when it cannot be read.
    ScreenHome();

    // Takes the home: measures the scroller as placed, hides its placeholder, hands the
    // home the icon strip's place and puts it into the scroller, which then starts.
    void setHome(std::shared_ptr<BaseHome> home);
    BaseHome* home() const { return home_.get(); }
    ScrollPanMc* scrollPan() const { return scrollPan_; }
    rt::DisplayObject* dammyMen() const { return getChildByName("dammyMen"); }

    // The holder with a new HomeWithAdmob, as the main controller uses it.
    static std::unique_ptr<HomeScreenHandle> create();

private:
    ScrollPanMc* scrollPan_ = nullptr;
    std::shared_ptr<BaseHome> home_;
};
