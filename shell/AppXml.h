// The app table ("xml//and-app-<lang>.xml"): texts of the how-to, home, game and result
// screens and of the panels.
// A file that cannot be read or parsed is not retried and announces neither complete nor
// close; the loader stops listening and sends an ioError event naming the file, so that
// the start-up can say which one.
#pragma once

#include "shell/base/GetXml.h"

class AppXml : public GetXml {
public:
    AppXml();
    // The app table's file for the device's language.
    static std::string AppXmlUrl();

protected:
    void onFileError() override;
    void onBadFile() override;
    void onSecurityError() override;
};
