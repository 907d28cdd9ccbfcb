/*
 * Fills a window from its layout, writes the table's texts into those fields that exist, and waits
 * for a tap on the cancel button. The tap's listener is removed before the event goes out; taking
 * the window away is left to whoever listens.
 */
#include "shell/ScoreWindow.h"

#include <exception>

#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "runtime/Layout.h"
#include "runtime/Log.h"
#include "shell/base/BulkLoad.h"
#include "shell/base/Effect.h"
#include "shell/base/GetXml.h"

ScoreWindow::ScoreWindow() {
    setName("scoreWindow");
    std::unique_ptr<rt::Sprite> art = rt::loadLayout("assets/ui/score_window.xml");
    while (art->numChildren() > 0) addChildAt(art->removeChildAt(0), numChildren());
    rt::XmlDoc table = genericTable();
    for (const char* name : {"title", "des1", "des2"})
        if (auto* t = childAs<rt::TextField>(name)) t->setText(table.text(std::string("Scorewindow/") + name));
    cancelTap_ = Tap::listen(
        getChildByName("cancelBtn"), [this] { onCancel(); }, lifetime());
}

void ScoreWindow::onCancel() {
    Effect::click();
    cancelTap_.remove();
    dispatchEvent(rt::ev::CANCEL);
}

rt::XmlDoc ScoreWindow::genericTable() {
    const rt::XmlDoc& loaded = BulkLoad::instance().genericxml;
    // An empty table counts as not loaded yet. The file is then read and parsed on this call,
    // without being kept for the next; a failure gives an empty table.
    if (!loaded.empty()) return loaded;
    try {
        return rt::XmlDoc::parse(rt::files::readAppText("xml/and-generic-" + GetXml::tableLanguage() + ".xml"));
    } catch (const std::exception& e) {
        rt::log::warn(std::string("generic table: ") + e.what());
        return {};
    }
}
