/*
 * Replaces the url_ built by the GetXml constructor; the default name "demo" stays and decides the
 * fallback file.
 */
#include "shell/base/StringXml.h"

#include "runtime/Device.h"

std::string StringXml::noticeLanguage(const std::string& deviceCode) {
    if (tableLanguage(deviceCode) == "ja") return "ja";
    // Case matters here: "KO" gives "en", though "JA" gives "ja".
    if (deviceCode == "es" || deviceCode == "ko" || deviceCode == "zh-CN") return deviceCode;
    return "en";
}

std::string StringXml::fileFor(const std::string& language) {
    return language == "ja" ? "xml//and-strings-ja.xml" : "xml//strings-" + language + ".xml";
}

StringXml::StringXml() { url_ = fileFor(noticeLanguage(rt::device::profile().language)); }
