/*
 * Defines the shared values, which start empty or false, and derives the platform code.
 */
#include "shell/base/Static.h"

#include <cctype>

#include "runtime/Device.h"

rt::XmlDoc Static::accountingXml;
rt::XmlDoc Static::slidingXml;
rt::XmlDoc Static::appXml;
bool Static::bOpenFinish = false;
std::string Static::screenName;
bool Static::isHome = false;

std::string Static::OS() {
    // substr clips, so a version shorter than three characters comes through whole.
    std::string code = rt::device::profile().runtimeVersion.substr(0, 3);
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}
