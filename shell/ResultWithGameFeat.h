// The result screen with the GameFeat offer wall's button.
#pragma once

#include "shell/BaseResult.h"

class ResultWithGameFeat : public BaseResult {
public:
    ResultWithGameFeat();

protected:
    void setButton() override;
    void removeButtonEvent() override;
    void clickBtn(const std::string& id) override;

private:
    Tap gameFeatTap_;
};
