/*
 * Fills the dialog from the coin table when it is built, so the balance shown is the one of that
 * moment.
 */
#include "coins/Warning.h"

#include "core/GameStorage.h"
#include "shell/base/Effect.h"
#include "shell/base/Static.h"

Warning::Warning() : PopWindow("Warning") { setText(); }

void Warning::setText() {
    const rt::XmlDoc& xml = Static::accountingXml;
    setTitle(xml.text("warning/title"));
    setMessage(xml.text("warning/message"));
    setCoinState(xml.text("warning/coin_state") + ":" + std::to_string(GameStorage::instance().getPoint()));
}

void Warning::btnClick(const std::string& id) {
    // Other ids leave the dialog armed and open.
    if (id != CANCEL_ID) return;
    Effect::click();
    removeButton();
    dispatchEvent(rt::ev::CLOSE);
}
