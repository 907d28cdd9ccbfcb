// The Bead bridge: the native extension "beadext", opened when the object is created. Without
// a native half every call does nothing (and requestAd, showAd answer false); a native
// failure throws rt::ExtensionError. Bead's one report is the status "closed" (level: the
// instance) when the player has dismissed a shown ad.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rt {
class ExtensionContext;
}

class BeadExt {
public:
    static constexpr const char* EXTENSION_ID = "beadext";
    static constexpr const char* CLOSED_STATUS = "closed";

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

    // Called with the instance id when Bead reports a shown ad dismissed.
    std::function<void(const std::string& instanceId)> onClosed;

private:
    std::shared_ptr<rt::ExtensionContext> context_;
};
