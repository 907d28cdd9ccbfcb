// The coin shortage dialog: title, message and balance from the coin table; its cancel
// button ends it with CLOSE. It offers nothing else.
#pragma once

#include <string>

#include "coins/PopWindow.h"

class Warning : public PopWindow {
public:
    Warning();

    void btnClick(const std::string& id) override;
    void setText() override;
};
