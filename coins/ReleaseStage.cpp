/*
 * Sells the unlocking of a puzzle: the cost is fetched at construction, and btnClick turns the
 * first tap into a payment with COMPLETE, the shortage dialog, or CLOSE.
 */
#include "coins/ReleaseStage.h"

#include "coins/PointObj.h"
#include "core/GameStorage.h"
#include "runtime/Log.h"
#include "shell/base/Effect.h"
#include "shell/base/Static.h"

ReleaseStage::ReleaseStage() : CoinOffer("ReleaseStage"), WASTE_COIN(PointObj::checkPoint("unlock_stage")) {
    setText();
    // The explanation tells what the coins buy: a puzzle not yet reached among them.
    offerCoinExplanation(Static::accountingXml.text("hint/what_coin"));
}

void ReleaseStage::setText() { setTextsOf("release_stage"); }

void ReleaseStage::btnClick(const std::string& id) {
    // The buttons are disarmed below before anything is paid, so a second tap stops here and
    // cannot pay again.
    if (!armed()) return;
    Effect::click();
    removeButton();
    GameStorage& storage = GameStorage::instance();
    if (id == OK_ID) {
        const int balance = storage.getPoint();
        // At a cost of 50, a balance of 50 pays and 49 leads to the shortage dialog. A cost of 0
        // never unlocks.
        if (WASTE_COIN > 0 && balance >= WASTE_COIN) {
            storage.postPoint(menuID);
            rt::log::record("coins", {{"op", "stageUnlocked"}, {"cost", WASTE_COIN}, {"balance", balance}});
            dispatchEvent(rt::ev::COMPLETE);
            return;
        }
        rt::log::record("coins", {{"op", "unlockShortage"}, {"cost", WASTE_COIN}, {"balance", balance}});
        openShortage();
        return;
    }
    dispatchEvent(rt::ev::CLOSE);
}
