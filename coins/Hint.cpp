/*
 * Handles the single tap on the hint offer: it either grants the hint and charges for it, opens
 * the shortage dialog, or closes.
 */
#include "coins/Hint.h"

#include "coins/PointObj.h"
#include "core/GameStorage.h"
#include "runtime/Log.h"
#include "services/Achievement.h"
#include "services/UsageAnalytics.h"
#include "shell/base/Effect.h"
#include "shell/base/Static.h"

// The cost comes from the menu held at this moment and stays fixed while the dialog is open. An
// item missing from the menu costs 0, so a balance of 0 is then enough.
Hint::Hint() : CoinOffer("Hint"), WASTE_COIN(PointObj::checkPoint("use_hint")) {
    setText();
    offerCoinExplanation(Static::accountingXml.text("hint/what_coin"));
}

void Hint::setText() { setTextsOf("hint"); }

void Hint::btnClick(const std::string& id) {
    if (!armed()) return;
    Effect::click();
    removeButton();
    GameStorage& storage = GameStorage::instance();
    if (id == OK_ID) {
        // Read before the charge, so both log records show the coins held when OK was tapped. A
        // balance equal to the cost is enough.
        const int balance = storage.getPoint();
        if (balance >= WASTE_COIN) {
            storage.setUseHint(true);
            Achievement::instance().hasBadge(Achievement::USE_HINT);
            storage.postPoint(menuID);
            UsageAnalytics::logEvent(UsageAnalytics::USE_HINT, {{"waste_coin", WASTE_COIN}});
            rt::log::record("coins", {{"op", "hintBought"}, {"cost", WASTE_COIN}, {"balance", balance}});
            dispatchEvent(rt::ev::COMPLETE);
            return;
        }
        UsageAnalytics::uiOp("game", "HintNotEnouth");
        rt::log::record("coins", {{"op", "hintShortage"}, {"cost", WASTE_COIN}, {"balance", balance}});
        openShortage();
        return;
    }
    dispatchEvent(rt::ev::CLOSE);
}
