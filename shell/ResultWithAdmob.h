// The result screen the game scene builds: the banner is hidden while a share page is open
// and asked for again when the page closes.
#pragma once

#include "shell/ResultWithGameFeat.h"

class ResultWithAdmob : public ResultWithGameFeat {
protected:
    void addView(const std::string& address) override;
    void closeWeb() override;
};
