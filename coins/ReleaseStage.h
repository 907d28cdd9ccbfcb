// The unlock offer of the puzzle list: a puzzle not yet reached opens for WASTE_COIN coins.
// OK with enough coins pays and ends with COMPLETE; OK with too few opens the shortage
// dialog, whose close ends this one with CLOSE; cancel ends it with CLOSE. It reacts to one
// tap only. The balance line and the coin button open the coin explanation.
#pragma once

#include <memory>
#include <string>

#include "coins/CoinOffer.h"

class ReleaseStage : public CoinOffer {
public:
    ReleaseStage();

    // The cost, taken once when the dialog is made (checkPoint of the menu item); 0 when the
    // wallet's menu has no such item, and then the offer must not be made.
    const int WASTE_COIN;
    const std::string menuID = "unlock_stage";

    void btnClick(const std::string& id) override;
    void setText() override;
};
