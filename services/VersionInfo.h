// A published version as the version-spec server describes it, with the version
// comparison and the choice of the update message by locale.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/Value.h"

class VersionInfo {
public:
    VersionInfo() = default;
    // Takes the fields of a decoded spec; missing or mistyped fields stay empty.
    static VersionInfo fromSpec(const rt::Value& spec);

    std::int64_t versionCode = 0;
    std::string versionName;
    std::string detailUri;
    std::string downloadUri;
    rt::Record messageMap;  // locale -> message text

    // -1, 0 or 1 as the published version is lower, equal or higher than `version`, on the
    // first three "."-separated components as whole numbers (missing or non-numeric: 0).
    int comapreToVersion(const std::string& version) const;
    bool isNewerThan(const std::string& version) const { return comapreToVersion(version) > 0; }

    // The message for the device's first preferred language; "" when there is none.
    std::string message() const;
    // Tried: language_COUNTRY_variant, language_COUNTRY, language, "en".
    std::string messageForLocale(const std::string& locale) const;
};
