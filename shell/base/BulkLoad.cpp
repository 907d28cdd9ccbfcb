/*
 * Loads six small files one by one on the event loop and keeps what arrives. initBulkLoad() resets
 * the members and queues one zero-delay timer per item, loadItem() reads an item into its member,
 * and itemDone() counts it off. A failed item is counted too, so the countdown still reaches zero,
 * but then no completion is announced. The timers capture this object, so they are cancelled
 * before a restart and on destruction.
 */
#include "shell/base/BulkLoad.h"

#include "runtime/DisplayBitmap.h"
#include "runtime/Files.h"
#include "runtime/Log.h"
#include "shell/base/GetXml.h"

namespace {

// Returns null when the picture has no size or cannot be decoded; loadItem() then reports it with
// its default reason.
std::shared_ptr<rt::Sprite> imageHolder(const std::string& path) {
    rt::Rect size = rt::display::pictureSize(path);
    if (size.width <= 0 || size.height <= 0) return nullptr;
    auto data = rt::BitmapData::fromImage(path, int(size.width), int(size.height));
    if (!data) return nullptr;
    auto holder = std::make_shared<rt::Sprite>();
    holder->addChild(std::make_shared<rt::Bitmap>(data));
    return holder;
}

}  // namespace

BulkLoad::BulkLoad() : Singleton("BulkLoad") {}

BulkLoad::~BulkLoad() {
    for (rt::TimerId id : pending_) rt::Loop::instance().clearTimeout(id);
}

void BulkLoad::initBulkLoad() {
    // Old timers must go first, or they would count down the new run's remaining_ and end it too
    // early.
    for (rt::TimerId id : pending_) rt::Loop::instance().clearTimeout(id);
    pending_.clear();
    bitmap_up = bitmap_left = bitmap_right = bitmap_down = nullptr;
    genericxml = rt::XmlDoc();
    popcoinText_.reset();

    std::string code = GetXml::tableLanguage();
    items_ = {{"rdata/img/up.png", "up"},         {"rdata/img/left.png", "left"},
              {"rdata/img/right.png", "right"},   {"rdata/img/down.png", "down"},
              {"xml/and-popcoin.xml", "popcoin"}, {"xml/and-generic-" + code + ".xml", "genericxml"}};
    remaining_ = int(items_.size());
    failed_ = 0;
    // Each timer holds its own copy of the item, so replacing items_ cannot affect it. Nothing is
    // read during this call, so a listener added right after it still hears the completion.
    for (const Item& item : items_)
        pending_.push_back(rt::Loop::instance().setTimeout([this, item] { loadItem(item); }, 0));
}

void BulkLoad::loadItem(const Item& item) {
    bool ok = false;
    std::string why = "cannot be read";
    try {
        if (item.id == "popcoin" || item.id == "genericxml") {
            std::string text = rt::files::readAppText(item.path);
            // Parsed before anything is stored, so a malformed table throws here and leaves its
            // member empty.
            rt::XmlDoc doc = rt::XmlDoc::parse(text);
            if (item.id == "popcoin") popcoinText_ = text;
            else genericxml = doc;
            ok = true;
        } else if (auto holder = imageHolder(item.path)) {
            if (item.id == "up") bitmap_up = holder;
            if (item.id == "left") bitmap_left = holder;
            if (item.id == "right") bitmap_right = holder;
            if (item.id == "down") bitmap_down = holder;
            ok = true;
        }
    } catch (const rt::FileError& e) {
        why = e.reason();
    } catch (const rt::XmlError& e) {
        why = "line " + std::to_string(e.line()) + ": " + e.what();
    }
    if (!ok) rt::log::warn("bulk load: " + item.path + ": " + why);
    itemDone(ok);
}

void BulkLoad::itemDone(bool ok) {
    if (!ok) ++failed_;
    if (--remaining_ > 0) return;
    // With one failure out of six, remaining_ reaches 0 and failed_ is 1: the list is cleared, but
    // nothing is announced and loaded() stays false.
    pending_.clear();
    if (failed_ == 0) dispatchEvent(rt::ev::COMPLETE);
}

std::optional<std::string> BulkLoad::getPopCoinStr(const std::string& lang, const std::string& nodeName) const {
    if (!popcoinText_) return std::nullopt;
    rt::XmlDoc doc;
    try {
        doc = rt::XmlDoc::parse(*popcoinText_);
    } catch (const rt::XmlError&) {
        return std::nullopt;
    }
    std::vector<rt::XmlNode> blocks = doc.root().children();
    for (std::size_t i = 0; i < blocks.size() && i < 2; ++i) {
        if (blocks[i].name() != lang) continue;
        for (const rt::XmlNode& node : blocks[i].children())
            if (node.name() == nodeName) return node.text();
        // The first block with the right name decides; a second block of the same name is not
        // searched.
        return std::nullopt;
    }
    return std::nullopt;
}
