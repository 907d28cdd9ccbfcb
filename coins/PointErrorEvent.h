// Failure event of the point client: a menu fetch or a charge that did not succeed.
#pragma once

#include <string>

#include "runtime/Events.h"
#include "runtime/Value.h"

class PointErrorEvent : public rt::Event {
public:
    static constexpr const char* GET_MENU_LIST_ERROR = "GET_MENU_LIST_ERROR";
    static constexpr const char* CHARGE_POINT_ERROR = "CHARGE_POINT_ERROR";

    // Codes of a refused charge.
    static constexpr int CODE_MENU_FAILED = 1;
    static constexpr int CODE_MENU_NOT_FOUND = 2;
    static constexpr int CODE_NOT_ENOUGH = 3;

    PointErrorEvent(std::string type, std::string text, int code = 0)
        : rt::Event(std::move(type)), text(std::move(text)), code(code) {}

    std::string text;
    int code;
    rt::Value log;  // {menuId, resourceId} of a charge
};
