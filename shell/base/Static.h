// Process-wide shared values: the loaded string tables, the splash gate, the platform
// code and the name of the screen last shown.
#pragma once

#include <string>

#include "runtime/Xml.h"

class Static {
public:
    static constexpr const char* SCREEN_NAME_1ST = "1st";
    static constexpr const char* SCREEN_NAME_HOME = "home";
    static constexpr const char* SCREEN_NAME_LEVELG_SEL = "levelGSel";
    static constexpr const char* SCREEN_NAME_LEVEL_SEL = "levelSel";
    static constexpr const char* SCREEN_NAME_GAME = "game";

    // The coin, selection and app string tables, each stored when its load completes.
    static rt::XmlDoc accountingXml;
    static rt::XmlDoc slidingXml;
    static rt::XmlDoc appXml;

    // Set once by the start-up's splash gate when the start-up work is done.
    static bool bOpenFinish;
    static std::string screenName;
    static bool isHome;

    // The platform code: the first three letters of the runtime's version string,
    // lower-cased ("and", "ios"), read from the device on every call.
    static std::string OS();
};
