#include "coins/CoinOffer.h"

#include "runtime/Loop.h"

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
