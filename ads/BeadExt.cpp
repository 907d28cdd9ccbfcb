/*
 * Passes each call on to a native extension context and turns the context's status events into the
 * onClosed callback. The constructor opens the context, every method tests it for null before use,
 * and the destructor disposes of it.
 */
#include "ads/BeadExt.h"

#include "runtime/NativeExtension.h"

BeadExt::BeadExt() : context_(rt::ExtensionContext::createExtensionContext(EXTENSION_ID, "")) {
    if (!context_) return;
    context_->addEventListener(rt::ev::STATUS, [this](rt::Event& e) {
        auto* status = e.as<rt::StatusEvent>();
        // onClosed is looked up when the event arrives, so the owner may set it after
        // construction; while it is empty the report is dropped.
        if (status && status->code == CLOSED_STATUS && onClosed) onClosed(status->level);
    });
}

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
