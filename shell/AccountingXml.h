// The coin table ("xml//and-accounting-<lang>.xml"): texts of the coin dialogs.
// A file that cannot be read or parsed is not retried and announces neither complete nor
// close; the loader keeps listening and sends an ioError event naming the file, so that
// the start-up can say which one.
#pragma once

#include "shell/base/GetXml.h"

class AccountingXml : public GetXml {
public:
    AccountingXml();

protected:
    void onFileError() override;
    void onBadFile() override;
    void onSecurityError() override;
};
