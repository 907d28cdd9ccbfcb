#include "services/ProfileUtil.h"

#include <utility>

#include "coins/DeviceKey.h"
#include "runtime/Http.h"
#include "runtime/Json.h"
#include "runtime/Url.h"
#include "services/ServiceRequest.h"

namespace {

// A success envelope: meta.status 200, and a response (when there is one) that is an
// object whose uid (when there is one) is a text. Anything else is the service's error.
bool wellShaped(const rt::Value& reply) {
    const rt::Value& status = reply["meta"]["status"];
    if (!reply.isRecord() || !status.isNumeric() || status.asNumber() != 200) return false;
    const rt::Value& response = reply["response"];
    if (response.isNone()) return true;
    if (!response.isRecord()) return false;
    const rt::Value& uid = response["uid"];
    return uid.isNone() || uid.isText();
}

}  // namespace

void ProfileUtil::createMyProfile(const rt::Value& profile) {
    std::string url = apiUrlPrefix + "/user/create/" + rt::url::encode(guid);
    const std::string key = device_key::forUid(guid);
    ServiceRequest::postJson(
        url, rt::json::stringify(profile), rt::HttpRequest::kDefaultIdleTimeoutMs,
        [this, uid = guid, key](const ServiceOutcome& o) {
            if (!o.ok) {
                ProfileErrorEvent e(CREATE_MY_PROFILE_ERROR, o.error, ERROR_TRANSPORT);
                dispatchEvent(e);
                return;
            }
            rt::Value reply;
            try {
                reply = rt::json::parse(o.body);
            } catch (const rt::JsonError& err) {
                ProfileErrorEvent e(CREATE_MY_PROFILE_ERROR, err.what(), ERROR_PARSE);
                dispatchEvent(e);
                return;
            }
            if (!wellShaped(reply)) {
                ProfileErrorEvent e(CREATE_MY_PROFILE_ERROR, "API Error", ERROR_API, reply);
                dispatchEvent(e);
                return;
            }
            // The key is the asking uid's, also when the reply names another uid.
            device_key::take(uid, key, std::as_const(reply)["response"]["deviceKey"]);
            ProfileEvent e(CREATE_MY_PROFILE_COMPLETE, reply);
            dispatchEvent(e);
        },
        lifetime_.token(), device_key::headers(guid));
}
