// A coin dialog that spends coins on OK (the hint, the unlock offer): with too few coins OK
// opens the shortage dialog, whose close ends this dialog with CLOSE.
#pragma once

#include <memory>
#include <string>

#include "coins/PopWindow.h"
#include "coins/Warning.h"

class CoinOffer : public PopWindow {
public:
    // The shortage dialog while it is open.
    std::shared_ptr<Warning> warning;

protected:
    explicit CoinOffer(const char* dialogName) : PopWindow(dialogName) {}
    // Puts the shortage dialog (without its OK button) over this one.
    void openShortage();
    // Title, message, balance line and OK text from the accounting table's `section`.
    void setTextsOf(const std::string& section);

private:
    void warningClosed();
};
