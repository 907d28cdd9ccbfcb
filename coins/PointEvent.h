// Result event of the point client: a menu answer (menu, point, fromCache) or an applied
// charge (point, log).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/Events.h"
#include "runtime/Value.h"

class PointEvent : public rt::Event {
public:
    static constexpr const char* GET_MENU_LIST_COMPLETE = "GET_MENU_LIST_COMPLETE";
    static constexpr const char* CHARGE_POINT_COMPLETE = "CHARGE_POINT_COMPLETE";

    explicit PointEvent(std::string type) : rt::Event(std::move(type)) {}

    rt::Value menu;  // list of menu items
    bool fromCache = false;
    std::int64_t point = 0;
    rt::Value log;  // {menuId, resourceId} of a charge
};
