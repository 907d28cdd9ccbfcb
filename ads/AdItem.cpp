/*
 * Builds a mediation entry and tracks its load status, with a failure count that lets the chooser
 * pass over an item until it loads or turns idle.
 */
#include "ads/AdItem.h"

#include <chrono>

AdItem::AdItem(IAdapter* adapter, std::string name, int weight, rt::Value keys, std::string signKey, std::string adType,
               int maxShowCount)
    : name(std::move(name)),
      platform(adapter),
      appKey(std::move(keys)),
      type(std::move(adType)),
      signKey(std::move(signKey)),
      rate(weight),
      maxShowCount(maxShowCount) {}

void AdItem::setStat(const std::string& s) {
    stat_ = s;
    statTime_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // "loading" leaves the count alone, so failed, loading, failed makes 2.
    if (s == AD_STAT_FAILED) ++failTry_;
    else if (s == AD_STAT_LOADED || s == AD_STAT_IDLE) failTry_ = 0;
}

bool AdItem::work(const std::string& what, const std::string& action) { return what.find(action) != std::string::npos; }
