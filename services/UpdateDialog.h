// The update dialog: the message of the new version centred on the dialog panel, an OK
// button that opens the version's detail page in the system browser, and a close button.
// Either ends it with CLOSE; the buttons act once.
#pragma once

#include <string>

#include "runtime/Display.h"

class UpdateDialog : public rt::Sprite {
public:
    static constexpr const char* LAYOUT = "assets/ui/dialog.xml";

    // Throws rt::FileError or rt::LayoutError when the dialog layout cannot be read.
    UpdateDialog(const std::string& message, const std::string& detailUri);

    const std::string& message() const { return message_; }
    const std::string& detailUri() const { return detailUri_; }

private:
    void disarm();
    void onOk();
    void onCancel();

    std::string message_;
    std::string detailUri_;
    rt::DisplayObject* okBtn_ = nullptr;
    rt::DisplayObject* cancelBtn_ = nullptr;
    bool armed_ = true;
};
