// The update check of every start: loads the version spec for this platform and package and,
// when the published version is newer than the running one, prepares the update dialog for
// the start-up to show before the home screen. A failed check ends without a dialog.
#pragma once

#include <memory>
#include <string>

class UpdateDialog;
class VersionInfoLoader;

class CheckVersion {
public:
    // Shown when the published version has no message for the device's language and none in English.
    static constexpr const char* NEUTRAL_MESSAGE = "A new version is available.";

    // Starts the check at once.
    CheckVersion();
    ~CheckVersion();

    bool isFinish = false;
    bool hasDialog = false;
    std::shared_ptr<UpdateDialog> dialog;

    const std::string& platform() const { return platform_; }
    const std::string& runningVersion() const { return running_; }

private:
    void finish(const std::string& outcome);

    std::string platform_;
    std::string packageId_;
    std::string running_;
    std::unique_ptr<VersionInfoLoader> loader_;
};
