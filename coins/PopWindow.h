// Base of the coin dialogs: the dialog drawing "window" (title, message, balance line, OK,
// cancel and an extra coin button), its texts, and the OK and cancel buttons, which report
// to btnClick with the ids "ok" and "cancel". Each dialog supplies btnClick and setText.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/DisplayText.h"
#include "shell/base/Tap.h"

class PopCoinWindow;

class PopWindow : public rt::Sprite {
public:
    static constexpr const char* LAYOUT = "assets/ui/dialog.xml";
    static constexpr const char* OK_ID = "ok";
    static constexpr const char* CANCEL_ID = "cancel";

    // A PopWindow is only made as a dialog of its own: this throws std::logic_error
    // "this class is abstract class".
    PopWindow();
    ~PopWindow() override;

    // Throw std::logic_error "shold override btnClick method" / "shold override setText
    // method" unless the dialog supplies them.
    virtual void btnClick(const std::string& id);
    virtual void setText();

    void setTitle(const std::string& text);
    void setMessage(const std::string& text);
    void setCoinState(const std::string& text);
    void setOkBtn(const std::string& caption);
    // Disarms the OK and cancel buttons.
    void removeButton();
    void hideOkBtn();

    // The drawing and its parts; a part the drawing lacks is null.
    rt::Sprite* window() const { return window_; }
    rt::TextField* title() const { return title_; }
    rt::TextField* message() const { return message_; }
    rt::TextField* coinState() const { return coinState_; }
    rt::DisplayObject* okBtn() const { return okBtn_; }
    rt::DisplayObject* cancelBtn() const { return cancelBtn_; }
    rt::DisplayObject* coinBtn() const { return coinBtn_; }
    // The caption of a button (its "btnTxt"), or null.
    static rt::TextField* caption(rt::DisplayObject* button);
    bool armed() const { return armed_; }
    // The coin explanation opened from this dialog while it is up.
    std::shared_ptr<PopCoinWindow> popCoinWindow() const { return popCoin_.lock(); }

protected:
    // For the dialogs: builds the drawing (a plain one when the layout cannot be read),
    // hides coinBtn and arms OK and cancel.
    explicit PopWindow(const char* dialogName);

    // Pressed look for a button with a "face" clip (frame 2 while pressed).
    static void pressLook(rt::DisplayObject* button);
    // Shows coinBtn with this caption; a tap on it or on the balance line opens the coin
    // explanation at the top of everything on screen.
    void offerCoinExplanation(const std::string& caption);

private:
    void build(const char* dialogName);
    void arm();
    void openPopCoin();

    rt::Sprite* window_ = nullptr;
    rt::TextField* title_ = nullptr;
    rt::TextField* message_ = nullptr;
    rt::TextField* coinState_ = nullptr;
    rt::DisplayObject* okBtn_ = nullptr;
    rt::DisplayObject* cancelBtn_ = nullptr;
    rt::DisplayObject* coinBtn_ = nullptr;
    Tap okTap_, cancelTap_;
    bool armed_ = false;
    std::weak_ptr<PopCoinWindow> popCoin_;
};
