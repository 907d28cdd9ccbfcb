/*
 * Puts one Reminder at a time on the display root and reports its end to the mediation as a closed
 * MIDDLE ad. showReminder creates it and keeps it in reminder_, and its CLOSE event leads to
 * onClosed, which takes it down and sends the report. The persisted answer is handled apart from
 * this, by two static methods that open the store on each call.
 */
#include "ads/EvaluateAdapter.h"

#include <exception>

#include "ads/AdEvent.h"
#include "ads/AdItem.h"
#include "ads/Reminder.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"

namespace {
bool constructing = false;
}

EvaluateAdapter& EvaluateAdapter::instance() {
    static EvaluateAdapter* const one = [] {
        constructing = true;
        auto* a = new EvaluateAdapter();
        constructing = false;
        return rt::Singletons::made(a, &EvaluateAdapter::resetForTest);
    }();
    return *one;
}

EvaluateAdapter::EvaluateAdapter() : HouseAdapter("EvaluateAdapter", constructing) {}

bool EvaluateAdapter::hadShowEvaluate() { return rt::Store::open(STORE).get(STORE_KEY).asBool(false); }

void EvaluateAdapter::setHadShowEvaluate(bool on) {
    rt::Store& store = rt::Store::open(STORE);
    store.set(STORE_KEY, on);
    store.flush();
}

void EvaluateAdapter::showInterstitial(const std::string&) { showReminder(); }

void EvaluateAdapter::showReminder() {
    if (reminder_) return;
    try {
        rt::DisplayObjectContainer* display = root();
        if (!display) throw std::runtime_error("no display root");
        auto reminder = std::make_shared<Reminder>();
        reminder->setWidth(rootWidth());
        reminder->setHeight(rootHeight());
        closeId_ = reminder->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { onClosed(); });
        // Kept before the reminder goes on display, so that onClosed finds it even if CLOSE comes
        // during addChild.
        reminder_ = reminder;
        display->addChild(reminder);
    } catch (const std::exception& e) {
        rt::log::warn(std::string("EvaluateAdapter: ") + e.what());
        reminder_.reset();
        // A reminder that could not be shown is reported as closed too, so the mediation is not
        // left waiting for its end.
        AdEvent closed(AdEvent::onInterstitialClosed, AdItem::AD_TYPE_MIDDLE);
        dispatchEvent(closed);
    }
}

void EvaluateAdapter::onClosed() {
    // Emptying reminder_ first makes a repeated CLOSE do nothing and lets a listener of the event
    // below ask for a new reminder.
    std::shared_ptr<Reminder> reminder = std::move(reminder_);
    if (!reminder) return;
    reminder->removeEventListener(closeId_);
    if (reminder->parent()) reminder->parent()->removeChild(reminder.get());
    // This runs inside the reminder's own CLOSE event, so the last reference must not go here.
    releaseLater(reminder);
    AdEvent closed(AdEvent::onInterstitialClosed, AdItem::AD_TYPE_MIDDLE);
    dispatchEvent(closed);
}

void EvaluateAdapter::resetForTest() {
    if (reminder_) {
        reminder_->removeEventListener(closeId_);
        if (reminder_->parent()) reminder_->parent()->removeChild(reminder_.get());
    }
    reminder_.reset();
}
