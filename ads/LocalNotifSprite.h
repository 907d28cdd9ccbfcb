// The notice's view on the layout "Dialog" (assets/ui/notice.xml, drawn for 600 x 900): the
// notice's message over a line of the strings table, an OK button that opens the notice's
// address in the browser, a cancel button and a check box that switches notices off.
// Labels: on Android the notice's okButton and the table's cancel text, elsewhere "OK" and
// "CANCEL". OK and cancel end it with CLOSE; the check box writes isCheck at once. The back
// key answers it as cancel does.
#pragma once

#include <string>

#include "runtime/Display.h"
#include "runtime/Value.h"
#include "runtime/Xml.h"

class LocalNotifSprite : public rt::Sprite {
public:
    static constexpr const char* LAYOUT = "assets/ui/notice.xml";
    static constexpr double DESIGN_WIDTH = 600;
    static constexpr double DESIGN_HEIGHT = 900;

    // Throws rt::FileError or rt::LayoutError when the layout cannot be used.
    LocalNotifSprite(const rt::Value& notice, const rt::XmlDoc& strings);

    // The layout while it is on the view, or null once answered.
    rt::Sprite* layout() const { return layout_; }
    bool ticked() const { return ticked_; }

private:
    void toggleCheck();
    void answer(bool ok);

    rt::Sprite* layout_ = nullptr;
    rt::Clip* check_ = nullptr;
    std::string uri_;
    bool ticked_ = false;
    bool answered_ = false;
};
