// Background loads after the splash: the four arrow images of the solution guide, the
// coin-explanation table and the generic table. Every item that loads is kept; an item
// that cannot be read is logged and leaves only its own member empty. complete is
// announced once all six items have loaded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "runtime/Display.h"
#include "runtime/Events.h"
#include "runtime/Loop.h"
#include "runtime/Xml.h"

class BulkLoad : public Singleton<BulkLoad>, public rt::EventDispatcher {
public:
    BulkLoad();
    ~BulkLoad() override;

    // Queues the six items (language by the device, as the app table) and starts them; they
    // arrive on the loop's next steps. A second call starts over.
    void initBulkLoad();

    // Each arrow as a bitmap in its own container; null until loaded.
    std::shared_ptr<rt::Sprite> bitmap_up, bitmap_left, bitmap_right, bitmap_down;
    // The generic table; empty until loaded.
    rt::XmlDoc genericxml;

    // The coin-explanation text of element nodeName in the block of language lang: nothing
    // without the table, the block or the element; "" for an element without text. Only the
    // first two blocks of the table are looked at.
    std::optional<std::string> getPopCoinStr(const std::string& lang, const std::string& nodeName) const;

    bool loaded() const { return remaining_ == 0 && failed_ == 0 && !items_.empty(); }

private:
    struct Item {
        std::string path, id;
    };
    void loadItem(const Item& item);
    void itemDone(bool ok);

    std::vector<Item> items_;
    std::vector<rt::TimerId> pending_;
    int remaining_ = 0;
    int failed_ = 0;
    std::optional<std::string> popcoinText_;
};
