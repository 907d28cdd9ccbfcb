// The Bead bridge: the native extension "beadext", opened when the object is created. Without
// a native half every call does nothing (and requestAd, showAd answer false); a native
// failure throws rt::ExtensionError.
#pragma once

#include <memory>
#include <string>

namespace rt {
class ExtensionContext;
}

class BeadExt {
public:
    static constexpr const char* EXTENSION_ID = "beadext";

    BeadExt();
    ~BeadExt();
    BeadExt(const BeadExt&) = delete;
    BeadExt& operator=(const BeadExt&) = delete;

    void createExitInstance(const std::string& instanceId, const std::string& siteId);
    void createOptionalInstance(const std::string& instanceId, const std::string& siteId);
    bool requestAd(const std::string& instanceId);
    bool showAd(const std::string& instanceId);
    void destroyInstance(const std::string& instanceId);

    bool opened() const { return context_ != nullptr; }

private:
    std::shared_ptr<rt::ExtensionContext> context_;
};
