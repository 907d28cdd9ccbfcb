/*
 * Runs the shortage dialog on top of a coin offer and fills the offer's texts. The dialog's CLOSE
 * leads to warningClosed, which takes it down and then ends the offer with its own CLOSE.
 */
#include "coins/CoinOffer.h"

#include "core/GameStorage.h"
#include "runtime/Loop.h"
#include "shell/base/Static.h"

void CoinOffer::openShortage() {
    warning = std::make_shared<Warning>();
    warning->hideOkBtn();
    warning->addEventListener(
        rt::ev::CLOSE, [this](rt::Event&) { warningClosed(); }, lifetime());
    addChild(warning);
}

void CoinOffer::warningClosed() {
    // The shortage dialog goes at once; it stays alive until its own handler has returned.
    std::shared_ptr<Warning> closing = std::move(warning);
    if (closing) removeChild(closing.get());
    rt::setTimeout([closing] {}, 0);
    dispatchEvent(rt::ev::CLOSE);
}

void CoinOffer::setTextsOf(const std::string& section) {
    const rt::XmlDoc& xml = Static::accountingXml;
    setTitle(xml.text(section + "/title"));
    setMessage(xml.text(section + "/message"));
    // With the table text "Coins" and a balance of 40 the line reads "Coins:40".
    setCoinState(xml.text(section + "/coin_state") + ":" + std::to_string(GameStorage::instance().getPoint()));
    setOkBtn(xml.text(section + "/ok_btn"));
}
