/*
 * Works out the platform, package and running version, then hands them to a VersionInfoLoader
 * whose two events end the check. All of it starts in the constructor, and the result is left in
 * public fields: the owner waits for isFinish and then looks at hasDialog and dialog. Each handled
 * outcome, exceptions included, goes through finish().
 */
#include "services/CheckVersion.h"

#include <cctype>
#include <exception>

#include "runtime/AppDescriptor.h"
#include "runtime/AppLife.h"
#include "runtime/Device.h"
#include "runtime/Log.h"
#include "services/UpdateDialog.h"
#include "services/VersionInfoLoader.h"
#include "shell/base/Env.h"

CheckVersion::CheckVersion() {
    std::string code = rt::device::profile().runtimeVersion.substr(0, 3);
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Whatever is not "ios" counts as Android, an empty runtime version included.
    platform_ = code == "ios" ? "ios" : "android";
    try {
        const rt::app::AppDescriptor& d = rt::app::descriptor();
        packageId_ = d.id;
        running_ = d.version;
    } catch (const std::exception&) {
        packageId_ = rt::AppLife::instance().applicationId();
        running_ = rt::AppLife::instance().versionNumber();
    }
    try {
        loader_ = std::make_unique<VersionInfoLoader>();
        loader_->company = Env::COMPANY_VERSION_LOADER;
        loader_->platform = platform_;
        loader_->packageId = packageId_;
        // Both listeners are added before load(), so an outcome reported while load() is still
        // running is heard too.
        loader_->addEventListener(VersionInfoLoaderEvent::COMPLETE, [this](rt::Event& e) {
            auto* done = e.as<VersionInfoLoaderEvent>();
            if (!done) return;
            const VersionInfo& info = done->info.versionInfo;
            if (!info.isNewerThan(running_)) {
                finish("current");
                return;
            }
            std::string message = info.message();
            if (message.empty()) message = NEUTRAL_MESSAGE;
            try {
                dialog = std::make_shared<UpdateDialog>(message, info.detailUri);
                // Set once the dialog exists: if its constructor throws, hasDialog stays false and
                // the check still finishes.
                hasDialog = true;
                finish("newer " + info.versionName);
            } catch (const std::exception& ex) {
                finish(std::string("no dialog: ") + ex.what());
            }
        });
        loader_->addEventListener(VersionInfoLoaderEvent::FAILURE, [this](rt::Event& e) {
            auto* failed = e.as<VersionInfoLoaderEvent>();
            finish(failed ? failed->info.reason : "failure");
        });
        loader_->load();
    } catch (const std::exception& e) {
        finish(e.what());
    }
}

// Defined here, where VersionInfoLoader is a complete type; the header only declares its name, and
// unique_ptr needs the full type to delete it.
CheckVersion::~CheckVersion() = default;

void CheckVersion::finish(const std::string& outcome) {
    isFinish = true;
    rt::log::record("update", rt::Record{{"event", "finish"}, {"outcome", outcome}, {"hasDialog", hasDialog}});
}
