// The hint dialog: offers the step-by-step guide for WASTE_COIN coins. OK with enough coins
// pays and ends with COMPLETE; OK with too few opens the shortage dialog, whose close ends
// this one with CLOSE; cancel ends it with CLOSE. It reacts to one tap only. The balance
// line and the coin button open the coin explanation on top of everything.
#pragma once

#include <memory>
#include <string>

#include "coins/PopCoinWindow.h"
#include "coins/CoinOffer.h"

class Hint : public CoinOffer {
public:
    Hint();

    // The cost, taken once when the dialog is made (checkPoint of the menu item).
    const int WASTE_COIN;
    const std::string menuID = "use_hint";

    void btnClick(const std::string& id) override;
    void setText() override;
};
