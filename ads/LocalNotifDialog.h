// The notice dialog: fetches the notice specification from the maker's notice server and
// shows it when it is newer than the last one answered and meant for this platform and this
// application, unless the player has switched notices off.
//
// Events: COMPLETE when a notice is shown, CANCEL when there is none to show (the reason is
// only logged), CLOSE when the player has answered it (its sequence is then stored).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Value.h"
#include "runtime/Xml.h"

class GetJsonString;
class LocalNotifSprite;
class StringXml;

class LocalNotifDialog : public rt::Sprite {
public:
    static constexpr const char* STORE = "LocalNotification_Storage";

    // Failure reasons, in the order they are checked.
    static constexpr const char* PUSHED_CHECKBOX = "PUSHED_CHECKBOX";
    static constexpr const char* NOT_AND_IOS = "NOT_AND_IOS";
    static constexpr const char* XML_ERROR = "XML_ERROR";
    static constexpr const char* JSON_ERROR = "JSON_ERROR";
    static constexpr const char* CANT_GET_JSON_OBJECT = "CANT_GET_JSON_OBJECT";
    static constexpr const char* JSON_DATA_NULL = "JSON_DATA_NULL";
    static constexpr const char* SEQUENCE_ERROR = "SEQUENCE_ERROR";
    static constexpr const char* PLATFORM_ERROR = "PLATFORM_ERROR";
    static constexpr const char* PACKAGE_ERROR = "PACKAGE_ERROR";

    // The size of the display root the view is scaled to.
    LocalNotifDialog(double width, double height);
    ~LocalNotifDialog() override;

    // One load from the start; what was loading before is dropped.
    void startLoadDialog();

    bool isDialog() const { return isDialog_; }
    bool isLoaded() const { return isLoaded_; }
    // "android", "ios", or empty when neither.
    const std::string& platform() const { return platform_; }
    // Why the last load gave nothing; empty otherwise.
    const std::string& failReason() const { return failReason_; }
    LocalNotifSprite* view() const { return view_.get(); }

    // The notice server's address for a platform, package, stored sequence and locale.
    static std::string noticeUrl(const std::string& platform, const std::string& package, double sequence,
                                 const std::string& locale);

private:
    void onStrings();
    void onAnswer(const std::string& text);
    void show();
    void onViewClosed();
    void fail(const char* reason);

    double width_, height_;
    std::string platform_;
    std::int64_t isCheck_ = 0;
    double sequence_ = 0;
    rt::XmlDoc strings_;
    rt::Value notice_;
    bool isDialog_ = false;
    bool isLoaded_ = false;
    std::string failReason_;
    std::unique_ptr<StringXml> stringLoader_;
    std::unique_ptr<GetJsonString> noticeLoader_;
    std::shared_ptr<LocalNotifSprite> view_;
    std::uint64_t epoch_ = 0;  // moves on at every load, so that stale answers are dropped
};
