/*
 * Keeps one key per uid in a single record of the point store and builds the request header from
 * it. A reply's key goes through take, which checks it against the key held now before writing.
 */
#include "coins/DeviceKey.h"

#include "coins/PointUtil.h"
#include "runtime/Log.h"
#include "runtime/Store.h"

namespace device_key {

namespace {

constexpr const char* kKeys = "deviceKeys";

rt::Store& store() { return rt::Store::open(PointUtil::SO_NAME); }

}  // namespace

std::string forUid(const std::string& uid) {
    const rt::Value& keys = store().get(kKeys);
    if (!keys.isRecord()) return "";
    return keys[uid].asText();
}

rt::HttpHeaders headers(const std::string& uid) {
    std::string key = forUid(uid);
    if (key.empty()) return {};
    return {{"Authorization", "Device " + key}};
}

void take(const std::string& uid, const std::string& sentKey, const rt::Value& key) {
    if (uid.empty() || !key.isText() || key.asText().empty() || key.asText().size() > 256) return;
    // Two requests sent without a key both carry "" here: the first reply's key is stored, the
    // second no longer matches and is dropped.
    if (forUid(uid) != sentKey) return;
    rt::Value keys = store().get(kKeys);
    if (!keys.isRecord()) keys = rt::Value::newRecord();
    keys[uid] = key.asText();
    store().set(kKeys, keys);
    bool written = store().flush();
    rt::log::record("coins",
                    rt::Record{{"op", "deviceKey"}, {"uid", uid}, {"key", masked(key.asText())}, {"written", written}});
}

std::string masked(const std::string& key) {
    if (key.size() <= 4) return "****";
    // A key of 32 characters starting with "abcd" becomes "abcd…(32)".
    return key.substr(0, 4) + "\u2026(" + std::to_string(key.size()) + ")";
}

}  // namespace device_key
