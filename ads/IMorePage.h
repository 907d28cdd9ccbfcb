// More-apps page side of an adapter (no adapter of the game offers one).
#pragma once

#include <string>

#include "ads/IAdapter.h"
#include "runtime/Value.h"

class IMorePage : public virtual IAdapter {
public:
    virtual void setMoreAppKeys(const rt::Value& keys, const std::string& signKey = "") = 0;
    virtual void cacheMoreApp() = 0;
    virtual void showMoreApp() = 0;
    virtual bool isMoreAppReady() = 0;
    virtual bool supportedMoreApp() const = 0;
};
