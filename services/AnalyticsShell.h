// Page views to the page-view analytics service. Without support on the device, or before
// get_instance, every post does nothing; no failure of the service reaches the caller.
#pragma once

#include <memory>
#include <string>

#include "shell/base/Env.h"

namespace rt {
class DisplayObject;
class ExtensionContext;
}  // namespace rt

class AnalyticsShell {
public:
    static constexpr const char* BOOT_APP = "/BOOT_APP";
    static constexpr const char* HOME = "/HOME";
    static constexpr const char* RELAX_SEL = "/RELAX_SEL";
    static constexpr const char* CHALLENGE_SEL = "/CHALLENGE_SEL";
    static constexpr const char* CONTINUE_SEL = "/CONTINUE_SEL";
    static constexpr const char* LEVEL_SEL = "/LEVEL_SEL";
    static constexpr const char* GROUP_SEL = "/GROUP_SEL";
    static constexpr const char* PUZZLE_SEL = "/PUZZLE_SEL";
    static constexpr const char* START_GAME = "/START_GAME";
    static constexpr const char* HINT_SEL = "/HINT_SEL";
    static constexpr const char* HINT_USED = "/HINT_USED";
    static constexpr const char* RESULT = "/RESULT";
    static constexpr const char* SCORE_RANKING = "/SCORE_RANKING";
    static constexpr const char* BADGE = "/BADGE";

    static constexpr bool DEBUG_MODE = false;
    // Constants, not copies made while the program starts: Env's ids are constants too.
    static constexpr const char* IOS_ID = Env::TRACK_IOS_ID;
    static constexpr const char* AND_ID = Env::TRACK_AND_ID;
    // "ios" on iOS, "and" on Android: the runtime version's first three letters, lower-cased.
    static std::string OS();

    // Takes the service and its tracker for this platform's id, when the device supports it.
    static void get_instance(rt::DisplayObject* display);
    static void post(const std::string& pageName);
    static bool hasTracker() { return !tracker_.empty(); }

    // For tests: back to no tracker.
    static void reset();

private:
    static std::shared_ptr<rt::ExtensionContext> service_;
    static std::string tracker_;
};
