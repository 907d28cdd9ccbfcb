/*
 * Fills a popup's text fields from a table by matching field names to keys, and takes the popup
 * off its parent on a tap. The constructor does all the setup; a layout that fails to load is
 * logged and leaves only the dimmed, tappable area.
 */
#include "coins/PopCoinWindow.h"

#include <optional>

#include "coins/PopWindow.h"
#include "runtime/DisplayText.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "shell/base/BulkLoad.h"
#include "shell/base/Effect.h"

const char* const PopCoinWindow::KEYS[7] = {"message",    "des1_title",    "des1_message1", "des1_message2",
                                            "des2_title", "des2_message1", "des2_message2"};

PopCoinWindow::PopCoinWindow(const std::string& lang) {
    try {
        auto drawing = rt::loadLayout(LAYOUT);
        while (drawing->numChildren() > 0) addChild(drawing->removeChildAt(0));
    } catch (const std::exception& e) {
        rt::log::warn(std::string("PopCoinWindow: ") + e.what());
    }

    const BulkLoad& table = BulkLoad::instance();
    // The "message" entry alone picks the language for all the texts, so one popup does not mix
    // two languages.
    language_ = table.getPopCoinStr(lang, "message") ? lang : "en";
    for (const char* key : KEYS) {
        std::optional<std::string> text = table.getPopCoinStr(language_, key);
        auto* field = findAs<rt::TextField>(key);
        // A key without a text, or without a field in the layout, is skipped.
        if (text && field) field->setText(*text);
    }

    cancelBtn_ = findByName("cancelBtn");
    if (!cancelBtn_) {
        // Without its close button the popup closes on any tap.
        cancelBtn_ = this;
        auto dim = std::make_shared<rt::Shape>();
        dim->graphics().beginFill(0x000000, 0.5);
        dim->graphics().drawRect(0, 0, 320, 480);
        dim->graphics().endFill();
        addChildAt(dim, 0);
    }
    Tap::listen(
        cancelBtn_, [this] { close(); }, lifetime());
}

void PopCoinWindow::close() {
    // A second tap must not click or remove again.
    if (closing_) return;
    closing_ = true;
    Effect::click();
    // Keeps this popup alive until its own click handler has returned.
    auto self = weak_from_this().lock();
    if (parent()) parent()->removeChild(this);
}
