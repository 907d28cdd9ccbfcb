/*
 * Turns each notice request into one closing event, whether the dialog was answered, cancelled or
 * could not be put up. closeId_ is nonzero while the adapter is listening to a dialog, and
 * detach() sets it back to 0. The dialog object outlives that and is reused if isDialog() still
 * holds.
 */
#include "ads/LocalNotifAdapter.h"

#include <exception>

#include "ads/AdEvent.h"
#include "ads/AdItem.h"
#include "ads/LocalNotifDialog.h"
#include "runtime/Singletons.h"

namespace {
// True only while instance() runs the constructor, which passes it to the base as viaAccessor.
bool constructing = false;
}

LocalNotifAdapter& LocalNotifAdapter::instance() {
    static LocalNotifAdapter* const one = [] {
        constructing = true;
        auto* a = new LocalNotifAdapter();
        constructing = false;
        return rt::Singletons::made(a, &LocalNotifAdapter::resetForTest);
    }();
    return *one;
}

LocalNotifAdapter::LocalNotifAdapter() : HouseAdapter("LocalNotifAdapter", constructing) {}

void LocalNotifAdapter::showInterstitial(const std::string&) {
    // Both listeners are already on, so the dialog's one ending will answer this request as well.
    if (dialog_ && dialog_->isDialog() && closeId_) return;
    try {
        rt::DisplayObjectContainer* display = root();
        if (!display) throw std::runtime_error("no display root");
        // This also replaces a dialog that is still loading; detach() silences it first, so its
        // late cancel cannot end the new request.
        if (!dialog_ || !dialog_->isDialog()) {
            detach();
            dialog_ = std::make_shared<LocalNotifDialog>(rootWidth(), rootHeight());
        }
        display->addChild(dialog_.get());
        if (!closeId_) {
            closeId_ = dialog_->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { onEnded(); });
            cancelId_ = dialog_->addEventListener(rt::ev::CANCEL, [this](rt::Event&) { onEnded(); });
        }
        dialog_->startLoadDialog();
    } catch (const std::exception& e) {
        // A missing root or a throwing dialog is reported as closed, so the requester still gets
        // its ending.
        rt::log::warn(std::string("LocalNotifAdapter: ") + e.what());
        detach();
        AdEvent closed(AdEvent::onInterstitialClosed, AdItem::AD_TYPE_MIDDLE);
        dispatchEvent(closed);
    }
}

// Stops listening to the dialog and takes it off the display; the dialog itself is kept.
void LocalNotifAdapter::detach() {
    if (!dialog_) return;
    dialog_->removeEventListener(closeId_);
    dialog_->removeEventListener(cancelId_);
    closeId_ = cancelId_ = 0;
    if (dialog_->parent()) {
        // detach() often runs inside the dialog's own event, and a new request may replace dialog_
        // before that event returns; this extra reference keeps the old one alive.
        releaseLater(dialog_);
        dialog_->parent()->removeChild(dialog_.get());
    }
}

void LocalNotifAdapter::onEnded() {
    // Detaching comes before the event: a listener that asks again at once would otherwise find
    // closeId_ set and could be turned away by the early return.
    detach();
    AdEvent closed(AdEvent::onInterstitialClosed, AdItem::AD_TYPE_MIDDLE);
    dispatchEvent(closed);
}

void LocalNotifAdapter::resetForTest() {
    detach();
    dialog_.reset();
}
