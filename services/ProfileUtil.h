// Client of the maker's profile service: creates the player's profile for a user id.
#pragma once

#include <string>

#include "runtime/Events.h"
#include "runtime/Value.h"

struct ProfileEvent : rt::Event {
    ProfileEvent(std::string type, rt::Value result) : rt::Event(std::move(type)), result(std::move(result)) {}
    rt::Value result;  // the whole decoded reply
};

struct ProfileErrorEvent : rt::Event {
    ProfileErrorEvent(std::string type, std::string text, int code, rt::Value response = {})
        : rt::Event(std::move(type)), text(std::move(text)), code(code), response(std::move(response)) {}
    std::string text;
    int code;
    rt::Value response;  // the decoded reply, for code 3
};

class ProfileUtil : public rt::EventDispatcher {
public:
    static constexpr const char* CREATE_MY_PROFILE_COMPLETE = "CREATE_MY_PROFILE_COMPLETE";
    static constexpr const char* CREATE_MY_PROFILE_ERROR = "CREATE_MY_PROFILE_ERROR";
    static constexpr int ERROR_TRANSPORT = 1;  // the platform's error text
    static constexpr int ERROR_PARSE = 2;      // the JSON decoder's message
    static constexpr int ERROR_API = 3;        // "API Error"

    explicit ProfileUtil(std::string guid) : guid(std::move(guid)) {}

    std::string guid;
    std::string apiUrlPrefix;

    // POST of apiUrlPrefix + "/user/create/" + the user id (percent-encoded) with the profile
    // record as its JSON body; ends in one CREATE_MY_PROFILE_COMPLETE or _ERROR.
    void createMyProfile(const rt::Value& profile);

private:
    rt::Lifetime lifetime_;
};
