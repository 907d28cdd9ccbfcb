// An icon banner a list can carry at its top: the placed children "outline" and
// "dammyMen" and, once the banner is on a stage, an icon strip of kind "home" over it.
#pragma once

#include <memory>

#include "runtime/Display.h"

class IconStrip;

class HomeBanner : public rt::Sprite {
public:
    static constexpr double BANNER_HEIGHT = 100;

    HomeBanner();
    ~HomeBanner() override;

    IconStrip* iconStrip() const { return strip_.get(); }

private:
    void onAdded();

    std::unique_ptr<IconStrip> strip_;
};
