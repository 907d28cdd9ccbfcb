/*
 * Counts requests per address within whole minutes of the steady clock, dropping all counts
 * together when the minute number changes, and holds one set of such counters for the process.
 */
#include "server/Quota.h"

#include <chrono>

#include "server/Options.h"

namespace {

// Addresses counted in one minute; beyond that every new address is refused until the next.
constexpr std::size_t kMaxAddresses = 65536;

}  // namespace

bool AddressQuota::take(const std::string& address) {
    if (perMinute_ <= 0) return true;
    using namespace std::chrono;
    std::int64_t minute = duration_cast<minutes>(steady_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(mutex_);
    if (minute != minute_) {
        used_.clear();
        minute_ = minute;
    }
    auto it = used_.find(address);
    if (it == used_.end()) {
        if (used_.size() >= kMaxAddresses) return false;
        it = used_.emplace(address, 0).first;
    }
    if (it->second >= perMinute_) return false;
    ++it->second;
    return true;
}

Quotas& quotas(const Options& options) {
    // Built on the first call only, so the limits in the options passed then hold for every later
    // call.
    static Quotas q{AddressQuota(options.maxNewUsers), AddressQuota(options.maxRegistrations),
                    AddressQuota(options.maxBackups), AddressQuota(options.maxRestores)};
    return q;
}
