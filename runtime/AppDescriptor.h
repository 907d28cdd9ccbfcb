// The application descriptor shipped as "application.xml" in the install folder.
#pragma once

#include <string>

namespace rt::app {

struct AppDescriptor {
    std::string id;       // "jp.maker.slideout"
    std::string version;  // "1.0.0"
    std::string name;
};

// Read through rt::files on first use (and again when the install folder changes).
// Throws rt::FileError when the file is missing, not XML, or has no id or version.
const AppDescriptor& descriptor();

}  // namespace rt::app
