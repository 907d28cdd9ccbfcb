/*
 * Runs the two exchanges with the service, each ending in a logged Result handed to done. A backup
 * passes through afterUpload, which waits for the wallet's upload, before sendBackup posts the
 * snapshot; a restore posts at once and applies the reply to key, progress and wallet in its
 * callback. Both need a network and a uid, and both set the prefix and headers of the shared api_
 * just before the call. Timed steps hold a weak pointer to alive_ and do nothing once the client
 * is destroyed.
 */
#include "coins/ProgressTransferClient.h"

#include <utility>

#include "coins/DeviceKey.h"
#include "coins/PointObj.h"
#include "core/GameStorage.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/NetworkInfo.h"

namespace {

using Failure = ProgressTransferClient::Failure;

// Where the platform cannot report its network, the device counts as online and the request itself
// shows whether the service answers.
bool online() {
    rt::NetworkInfo& net = rt::NetworkInfo::instance();
    return !net.isSupported() || net.anyActive();
}

// What went wrong with a request that had no answer, or with one the service refused.
Failure failureOfError(const std::string& error) {
    // This error does not tell which side failed, so the network state decides: Offline with no
    // active network, otherwise Service.
    if (error == "load_error") return online() ? Failure::Service : Failure::Offline;
    return ProgressTransferClient::failureOf(error);
}

}  // namespace

ProgressTransferClient::ProgressTransferClient(std::string apiUrl) : apiUrl_(std::move(apiUrl)) {}

// Compares whole messages, so a reworded one falls through to Service; the "too many" case matches
// the beginning and accepts any ending.
ProgressTransferClient::Failure ProgressTransferClient::failureOf(const std::string& message) {
    if (message == "this transfer code has been used") return Failure::SpentCode;
    if (message == "this transfer code has expired") return Failure::ExpiredCode;
    if (message == "unknown transfer code") return Failure::UnknownCode;
    if (message == "a transfer code is 12 letters and digits") return Failure::BadCode;
    if (message.rfind("too many", 0) == 0) return Failure::TooMany;
    if (message == "request body too large") return Failure::TooLarge;
    if (message == "this uid belongs to another device" || message == "a device key is required")
        return Failure::Refused;
    return Failure::Service;
}

// Answering through a zero timeout lets the caller finish first: TransferWindow starts its backup
// inside its own constructor.
void ProgressTransferClient::refuseLater(const char* kind, Failure failure, Done done) {
    Result r;
    r.failure = failure;
    rt::log::record(kind, rt::Record{{"ok", false}, {"failure", static_cast<int>(r.failure)}});
    std::weak_ptr<char> alive = alive_;
    rt::setTimeout(
        [done, r, alive] {
            if (!alive.expired()) done(r);
        },
        0);
}

void ProgressTransferClient::backup(Done done) {
    const std::string uid = GameStorage::instance().uid();
    // With neither a network nor a uid, Offline is the failure reported.
    if (!online() || uid.empty()) {
        refuseLater("progressBackup", online() ? Failure::NoUid : Failure::Offline, done);
        return;
    }
    // The coins earned here go up first, so that the service holds them when the restore
    // moves the balance; the backup goes on when that batch has ended, however it ended.
    if (auto util = PointObj::pointUtil; util && util->pendingLogs().size() > 0 && util->uploadInFlight() == 0)
        util->sendConsumeLogs();
    // The uid is captured here, so after a wait the request still goes out for the uid that was
    // checked above.
    afterUpload(kUploadPolls, [this, uid, done] { sendBackup(uid, done); });
}

// Looks again every 100 ms, up to 100 times, so a hanging upload holds the backup back for about
// 10 seconds and no longer. With nothing in flight, next runs at once, inside this call.
void ProgressTransferClient::afterUpload(int pollsLeft, std::function<void()> next) {
    auto util = PointObj::pointUtil;
    if (!util || util->uploadInFlight() == 0 || pollsLeft <= 0) {
        next();
        return;
    }
    std::weak_ptr<char> alive = alive_;
    rt::setTimeout(
        [this, alive, pollsLeft, next] {
            if (!alive.expired()) afterUpload(pollsLeft - 1, next);
        },
        kUploadPollMs);
}

void ProgressTransferClient::sendBackup(const std::string& uid, Done done) {
    rt::Value body = rt::Value::newRecord();
    body["uid"] = uid;
    // The snapshot is taken after the wait, so progress made in the meantime is included.
    body["progress"] = progress_transfer::snapshot();
    api_.apiUrlPrefix = apiUrl_;
    api_.headers = device_key::headers(uid);
    api_.callApi(BACKUP_PATH, body, [done](const rt::Value& reply, const std::optional<std::string>& error) {
        Result r;
        if (error) {
            r.failure = failureOfError(*error);
        } else {
            // A reply without an error but with an empty code gives the player nothing to enter,
            // so it counts as a Service failure.
            r.code = reply["response"]["code"].asText();
            if (r.code.empty()) r.failure = Failure::Service;
        }
        rt::log::record("progressBackup",
                        rt::Record{{"ok", r.failure == Failure::None}, {"failure", static_cast<int>(r.failure)}});
        done(r);
    });
}

void ProgressTransferClient::restore(const std::string& code, Done done) {
    const std::string uid = GameStorage::instance().uid();
    if (!online() || uid.empty()) {
        refuseLater("progressRestore", online() ? Failure::NoUid : Failure::Offline, done);
        return;
    }
    rt::Value body = rt::Value::newRecord();
    body["uid"] = uid;
    body["code"] = code;
    api_.apiUrlPrefix = apiUrl_;
    // Read before sending and kept for the callback, which passes it to take beside the key from
    // the reply.
    const std::string key = device_key::forUid(uid);
    api_.headers = device_key::headers(uid);
    api_.callApi(RESTORE_PATH, body, [done, uid, key](const rt::Value& reply, const std::optional<std::string>& error) {
        Result r;
        if (error) {
            // On an error no key is taken, nothing is merged and the wallet is not touched.
            r.failure = failureOfError(*error);
        } else {
            const rt::Value& response = reply["response"];
            device_key::take(uid, key, response["deviceKey"]);
            r.merged = progress_transfer::merge(response["progress"]);
            r.movedCoins = response["moved"].asInt();
            // The service's balance now holds the moved coins; the wallet takes it by the
            // version rule, and a refresh settles what this device still had pending.
            if (PointObj::pointUtil)
                PointObj::pointUtil->updateServerPoint(response["point"].asInt(), response["pointVersion"].asInt());
            PointObj::refreshPoint();
        }
        rt::log::record("progressRestore", rt::Record{{"ok", r.failure == Failure::None},
                                                      {"failure", static_cast<int>(r.failure)},
                                                      {"betterRecords", r.merged.betterRecords},
                                                      {"solved", r.merged.solved},
                                                      {"savedGameTaken", r.merged.savedGameTaken},
                                                      {"movedCoins", r.movedCoins}});
        done(r);
    });
}
