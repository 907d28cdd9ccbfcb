/*
 * Fills the rating dialog with texts from the app's XML and handles the answer in btnClick. The
 * back key enters there as a cancel, so it is recorded and closes the dialog just as a cancel id
 * does.
 */
#include "ads/Reminder.h"

#include "ads/EvaluateAdapter.h"
#include "runtime/Browser.h"
#include "runtime/Log.h"
#include "runtime/TapGuard.h"
#include "shell/base/BackKey.h"
#include "shell/base/Effect.h"
#include "shell/base/Env.h"
#include "shell/base/Static.h"

Reminder::Reminder() : PopWindow("Reminder") {
    setName("reminder");
    // Both the window and the icon may be missing, and the dialog is still set up without them.
    if (window())
        if (rt::DisplayObject* icon = window()->getChildByName("coinIcon")) icon->setVisible(false);
    setText();
    backkey::closeDialog(*this, [this] { btnClick(CANCEL_ID); });
    // It comes up by itself, maybe under a finger busy with the game.
    rt::TapGuard().attach(*this);
}

void Reminder::setText() {
    const rt::XmlDoc& xml = Static::appXml;
    setTitle(xml.text("reminder/title"));
    setMessage(xml.text("reminder/message"));
    setOkBtn(xml.text("reminder/ok_btn"));
    setCoinState("");
}

void Reminder::btnClick(const std::string& id) {
    // Other ids are dropped here, with no click, no record and no CLOSE.
    if (id != OK_ID && id != CANCEL_ID) return;
    Effect::click();
    removeButton();
    if (id == OK_ID) {
        EvaluateAdapter::setHadShowEvaluate(true);
        rt::openInBrowser(Env::appEvaluateUrl());
    }
    rt::log::record("reminder", rt::Record{{"answer", id}});
    dispatchEvent(rt::ev::CLOSE);
}
