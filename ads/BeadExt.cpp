#include "ads/BeadExt.h"

#include "runtime/NativeExtension.h"

BeadExt::BeadExt() : context_(rt::ExtensionContext::createExtensionContext(EXTENSION_ID, "")) {}

BeadExt::~BeadExt() {
    if (context_) context_->dispose();
}

void BeadExt::createExitInstance(const std::string& instanceId, const std::string& siteId) {
    if (context_) context_->call("CreateExitInstance", {instanceId, siteId});
}

void BeadExt::createOptionalInstance(const std::string& instanceId, const std::string& siteId) {
    if (context_) context_->call("CreateOptionalInstance", {instanceId, siteId});
}

bool BeadExt::requestAd(const std::string& instanceId) {
    return context_ && context_->call("RequestAd", {instanceId}).asBool();
}

bool BeadExt::showAd(const std::string& instanceId) {
    return context_ && context_->call("ShowAd", {instanceId}).asBool();
}

void BeadExt::destroyInstance(const std::string& instanceId) {
    if (context_) context_->call("DestroyInstance", {instanceId});
}
