// The home whose every button press first plays the click sound.
#pragma once

#include "shell/HomeWithBadge.h"

class HomeWithShop : public HomeWithBadge {
protected:
    void onPress() override;
};
