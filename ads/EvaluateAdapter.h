// The rating reminder as an ad of the mediation ("evaluate/interstitial", MIDDLE): shows a
// Reminder over everything and reports onInterstitialClosed (MIDDLE) when it closes.
// hadShowEvaluate, kept in the store "reminder", turns true once the player accepted it.
#pragma once

#include <memory>
#include <string>

#include "ads/HouseAdapter.h"

class Reminder;

class EvaluateAdapter : public HouseAdapter {
public:
    static constexpr const char* STORE = "reminder";
    static constexpr const char* STORE_KEY = "saved";

    static EvaluateAdapter& instance();
    EvaluateAdapter();

    bool supportedInterstitial() const override { return true; }
    // Shows the reminder, whatever the type.
    void showInterstitial(const std::string& adType = "") override;

    // Persisted: read from the store (false when absent); written and flushed at once.
    static bool hadShowEvaluate();
    static void setHadShowEvaluate(bool on);

    // A reminder already on screen serves the request too.
    void showReminder();
    Reminder* reminder() const { return reminder_.get(); }

    // Drops the reminder on screen without an event (tests).
    void resetForTest();

private:
    void onClosed();

    std::shared_ptr<Reminder> reminder_;
    rt::ListenerId closeId_ = 0;
};
