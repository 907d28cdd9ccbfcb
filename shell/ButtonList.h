// A column of picture buttons for the selection lists. Each entry is drawn once into a
// bitmap; a click selects it (announcing "ButtonSelected") unless the scroller says the
// press was a drag.
#pragma once

#include <memory>
#include <vector>

#include "runtime/DisplayBitmap.h"

class HomeBanner;
class ScrollPan;

class ButtonList : public rt::Sprite {
public:
    static constexpr const char* ButtonSelectedEvent = "ButtonSelected";
    static constexpr double DEFAULT_ITEM_HEIGHT = 64;
    // The picture of an empty entry.
    static constexpr const char* DEFAULT_BUTTON_IMAGE = "assets/ui/entry_default.svg";
    static constexpr double DEFAULT_BUTTON_W = 290;
    static constexpr double DEFAULT_BUTTON_H = 64;

    ButtonList();

    // Appends one button per entry: a snapshot of the entry (a copy of the default picture
    // for a null one), button i at (x, i x (dy + its height)).
    void insertButtonV2(const std::vector<std::shared_ptr<rt::DisplayObject>>& displayObjArray, double x = 5,
                        double dy = 5);
    // A fresh set of num equal buttons from one snapshot of displayObject (or the default
    // picture), button i at (x, i x (dy + its height)).
    void insertButton(int num = 10, double x = 20, double dy = 8, const rt::DisplayObject* displayObject = nullptr);
    // An icon banner at the top of the list.
    HomeBanner* insertHomeBanner(double x = 5, double dy = 5);

    void setScrollPan(ScrollPan* pan);
    ScrollPan* scrollPan() const;
    double item_h() const { return item_h_; }
    int idSelected() const { return idSelected_; }
    // Stores the index, then announces "ButtonSelected" (the index is the event's data).
    void setIdSelected(int i);

    // The button containers, in order.
    const std::vector<rt::Sprite*>& buttons() const { return buttons_; }
    HomeBanner* homeBanner() const { return homeBanner_; }

    // Takes every button's click handler off and forgets the buttons.
    void dispose();

private:
    void addButton(std::shared_ptr<rt::BitmapData> picture, double x, double dy, int index);
    void onClick(rt::Sprite* button);
    static std::shared_ptr<rt::BitmapData> defaultPicture();

    std::vector<rt::Sprite*> buttons_;
    std::vector<rt::ListenerId> handlers_;
    int idSelected_ = -1;
    double item_h_ = 0;
    ScrollPan* scrollPan_ = nullptr;
    std::weak_ptr<const void> scrollPanAlive_;
    HomeBanner* homeBanner_ = nullptr;
};
