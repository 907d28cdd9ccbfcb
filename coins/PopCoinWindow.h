// The coin explanation popup: how coins are spent and earned, from the coin-explanation
// table in the device language (English where the table has no block for it), with a
// cancel button that takes the popup off the screen.
#pragma once

#include <string>

#include "runtime/Display.h"

class PopCoinWindow : public rt::Sprite {
public:
    static constexpr const char* LAYOUT = "assets/ui/popcoin.xml";
    // The seven texts, each in the text field of its name.
    static const char* const KEYS[7];

    // lang: the device language code as the platform reports it.
    explicit PopCoinWindow(const std::string& lang);

    // The block the texts were taken from ("en" when the table has none for the language).
    const std::string& language() const { return language_; }

private:
    void close();

    std::string language_;
    rt::DisplayObject* cancelBtn_ = nullptr;
    bool closing_ = false;
};
