// A display object that fetches one picture (PNG, JPEG, GIF or SVG) from an http or https
// address, or decodes it from bytes, and shows it at its own pixel size, one unit a pixel.
// Events, always from the loop and never from inside load(): COMPLETE once the picture
// shows, IO_ERROR (ErrorEvent) when it cannot be fetched (status other than 2xx included)
// or decoded, UNLOAD when unload() drops a picture that was showing.
#pragma once

#include <memory>
#include <string>

#include "runtime/DisplayBitmap.h"
#include "runtime/Http.h"
#include "runtime/Loop.h"
#include "runtime/Value.h"

namespace rt {

class Loader : public DisplayObjectContainer {
public:
    static constexpr const char* UNLOAD = "unload";

    Loader();
    ~Loader() override;

    const char* kind() const override { return "loader"; }

    // Starts over: what was shown or loading before is dropped without an event.
    void load(const std::string& url);
    void loadBytes(const Bytes& data);
    // Cancels a load in flight (no event) and drops the picture (UNLOAD when one showed).
    void unload();

    bool loading() const { return request_ != nullptr || pendingDecode_ != 0; }
    // The picture on show, or null.
    Bitmap* content() const { return content_.get(); }
    // The picture's own size in pixels; 0 before it shows.
    int contentWidth() const;
    int contentHeight() const;

private:
    void cancel();
    void decode(std::string data);
    void fail(const std::string& text);

    std::unique_ptr<HttpRequest> request_;
    TimerId pendingDecode_ = 0;
    std::shared_ptr<Bitmap> content_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace rt
