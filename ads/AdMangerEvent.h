// The mediation's one generic event: every adapter event passed on with its type, its data
// and the adapter that sent it.
#pragma once

#include <string>

#include "runtime/Events.h"
#include "runtime/Value.h"

class IAdapter;

class AdMangerEvent : public rt::Event {
public:
    static constexpr const char* GENERIC = "ADMGenericEvent";

    AdMangerEvent(std::string eventType, rt::Value eventData, IAdapter* platform)
        : rt::Event(GENERIC), eventType(std::move(eventType)), eventData(std::move(eventData)), platform(platform) {}

    std::string eventType;
    rt::Value eventData;
    IAdapter* platform;
};
