// Fetches the version spec that the maker publishes per platform and package, and checks
// that it is the one asked for.
#pragma once

#include <memory>
#include <string>

#include "runtime/Events.h"
#include "services/VersionInfo.h"

class GetJsonString;

struct VersionInfoLoaderEvent : rt::Event {
    static constexpr const char* COMPLETE = "COMPLETE";
    static constexpr const char* FAILURE = "FAILURE";
    struct Info {
        VersionInfo versionInfo;  // COMPLETE
        std::string reason;       // FAILURE: "error event", "error" or "bad response"
    };
    VersionInfoLoaderEvent(std::string type, Info info) : rt::Event(std::move(type)), info(std::move(info)) {}
    Info info;
};

class VersionInfoLoader : public rt::EventDispatcher {
public:
    static constexpr const char* REASON_ERROR_EVENT = "error event";
    static constexpr const char* REASON_ERROR = "error";
    static constexpr const char* REASON_BAD_RESPONSE = "bad response";

    VersionInfoLoader();
    ~VersionInfoLoader() override;

    // The domain the version server's host is formed from.
    std::string company;
    // "ios" or "android"; empty: "ios" when the system description contains "iPhone".
    std::string platform;
    std::string packageId;

    std::string effectivePlatform() const;
    // http://version.<company>/version/<platform>/<package id>/spec.json (both encoded).
    std::string defaultUrl() const;

    // Throws std::invalid_argument "company must be set" or "packageId must be given explicitly".
    void load();
    // Throws std::invalid_argument "packageId must be given explicitly".
    void loadVersionInfoAtURL(const std::string& url);

private:
    void onLoaded(bool ok);
    void fail(const char* reason);

    std::unique_ptr<GetJsonString> fetch_;
};
