/*
 * Requests a JSON spec, checks that it answers for the wanted platform and package, and reports
 * the outcome as one event. Both load calls end in loadVersionInfoAtURL, whose two listeners feed
 * onLoaded; from there each path dispatches either COMPLETE or FAILURE. The fields must be set
 * before loading, and platform and packageId must stay unchanged until the answer arrives, since
 * they are compared again then.
 */
#include "services/VersionInfoLoader.h"

#include "shell/base/Env.h"

#include <stdexcept>

#include "runtime/Device.h"
#include "runtime/Json.h"
#include "runtime/Url.h"
#include "shell/base/GetJsonString.h"

VersionInfoLoader::VersionInfoLoader() = default;
VersionInfoLoader::~VersionInfoLoader() = default;

std::string VersionInfoLoader::effectivePlatform() const {
    if (!platform.empty()) return platform;
    return rt::device::profile().os.find("iPhone") != std::string::npos ? "ios" : "android";
}

std::string VersionInfoLoader::defaultUrl() const {
    return Env::MAKER_SCHEME + "://version." + company + "/version/" + rt::url::encode(effectivePlatform()) + "/" +
           rt::url::encode(packageId) + "/spec.json";
}

void VersionInfoLoader::load() {
    // Checked before the address is built; with company and packageId both empty, this message is
    // the one thrown.
    if (company.empty()) throw std::invalid_argument("company must be set");
    loadVersionInfoAtURL(defaultUrl());
}

void VersionInfoLoader::loadVersionInfoAtURL(const std::string& url) {
    if (packageId.empty()) throw std::invalid_argument("packageId must be given explicitly");
    // Assigning the member destroys a request still held from an earlier load, so just the newest
    // is kept.
    fetch_ = std::make_unique<GetJsonString>(url);
    fetch_->addEventListener(rt::ev::COMPLETE, [this](rt::Event&) { onLoaded(true); });
    fetch_->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { onLoaded(false); });
    fetch_->startLoadJson();
}

void VersionInfoLoader::fail(const char* reason) {
    VersionInfoLoaderEvent e(VersionInfoLoaderEvent::FAILURE, {VersionInfo(), reason});
    dispatchEvent(e);
}

void VersionInfoLoader::onLoaded(bool ok) {
    // With the member emptied first, a listener of the events below can start another load without
    // destroying this request halfway through the handler.
    std::unique_ptr<GetJsonString> done = std::move(fetch_);  // released when this handler ends
    if (!ok) {
        fail(REASON_ERROR_EVENT);
        return;
    }
    rt::Value spec;
    try {
        spec = rt::json::parse(done->getJsonString());
    } catch (const rt::JsonError&) {
        fail(REASON_ERROR);
        return;
    }
    const rt::Value& s = spec;
    // An answer of another shape (not an object, a version name that is not a text) is refused
    // like one for another app.
    if (!s.isRecord() || s.size() == 0 || s["platform"].asText() != effectivePlatform() ||
        s["package"].asText() != packageId || !s["versionName"].isText()) {
        fail(REASON_BAD_RESPONSE);
        return;
    }
    VersionInfoLoaderEvent e(VersionInfoLoaderEvent::COMPLETE, {VersionInfo::fromSpec(s), ""});
    dispatchEvent(e);
}
