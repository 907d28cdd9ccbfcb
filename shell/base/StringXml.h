// The notice-dialog table: "xml//and-strings-ja.xml" for Japanese, else
// "xml//strings-<code>.xml" for "es", "ko" and "zh-CN" (exact codes) or "en". A file that
// cannot be read falls back once to "xml//demo.xml", then closes.
#pragma once

#include "shell/base/GetXml.h"

class StringXml : public GetXml {
public:
    StringXml();
    // The table's language for a device code: "ja" (any case), the code itself when it is
    // exactly "es", "ko" or "zh-CN", otherwise "en".
    static std::string noticeLanguage(const std::string& deviceCode);
    static std::string fileFor(const std::string& language);
};
