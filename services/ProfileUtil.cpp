/*
 * Posts a profile and turns the reply into exactly one kind of event, checking in a fixed order:
 * transport, JSON, then the envelope and its status. The callback uses this object, so its
 * lifetime token goes along with the request.
 */
#include "services/ProfileUtil.h"

#include "runtime/Http.h"
#include "runtime/Json.h"
#include "runtime/Url.h"
#include "services/ServiceRequest.h"

void ProfileUtil::createMyProfile(const rt::Value& profile) {
    // apiUrlPrefix starts out empty and has to be set before the call. Encoding keeps a "/" in the
    // user id from adding a path segment: "a/b" becomes "a%2Fb".
    std::string url = apiUrlPrefix + "/user/create/" + rt::url::encode(guid);
    ServiceRequest::postJson(
        url, rt::json::stringify(profile), rt::HttpRequest::kDefaultIdleTimeoutMs,
        [this](const ServiceOutcome& o) {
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
            // Any shape but an envelope with status 200 (and a record or nothing as its
            // response) is the service's error.
            const bool envelope = reply.isRecord() && reply["meta"].isRecord() &&
                                  (reply["response"].isRecord() || reply["response"].isNone());
            const rt::Value& status = envelope ? reply["meta"]["status"] : rt::Value::undefined();
            // The type is tested before the number is read. Any status other than 200 is an error,
            // 201 included.
            if (!envelope || !status.isNumeric() || status.asNumber() != 200) {
                // This error alone carries the decoded reply, so a listener can look up what the
                // service answered.
                ProfileErrorEvent e(CREATE_MY_PROFILE_ERROR, "API Error", ERROR_API, reply);
                dispatchEvent(e);
                return;
            }
            ProfileEvent e(CREATE_MY_PROFILE_COMPLETE, reply);
            dispatchEvent(e);
        },
        lifetime_.token());
}
