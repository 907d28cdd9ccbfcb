// The selection table ("xml//and-sliding-<lang>.xml"): texts of the level, group and
// puzzle lists.
// A file that cannot be read or parsed is not retried and announces neither complete nor
// close; the loader stops listening and sends an ioError event naming the file, so that
// the start-up can say which one.
#pragma once

#include "shell/base/GetXml.h"

class SlidingXml : public GetXml {
public:
    SlidingXml();

protected:
    void onFileError() override;
    void onBadFile() override;
    void onSecurityError() override;
};
