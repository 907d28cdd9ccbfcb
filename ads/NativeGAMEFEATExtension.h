// The native GameFeat bridge over the extension "GAMEFEATExtension" (native function "showAd";
// status code "closeGameFeat" when the wall closes). Throws when the bridge cannot be opened.
#pragma once

#include <memory>
#include <string>

#include "ads/GameFeatExtension.h"

namespace rt {
class ExtensionContext;
}

class NativeGAMEFEATExtension : public GameFeatExtension {
public:
    static constexpr const char* EXTENSION_ID = "GAMEFEATExtension";
    static constexpr const char* CLOSE_CODE = "closeGameFeat";

    NativeGAMEFEATExtension();
    ~NativeGAMEFEATExtension() override;

    bool showAd(const std::string& siteId = "") override;

private:
    std::shared_ptr<rt::ExtensionContext> context_;
};
