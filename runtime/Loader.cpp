/*
 * Gets picture bytes from an HTTP request or from the caller, decodes them and shows the result as
 * a child bitmap. Both ways first drop the earlier load and picture, then reach decode() from a
 * later callback, which ends in COMPLETE or IO_ERROR. request_ and pendingDecode_ tell which load
 * is current, and alive_ lets callbacks notice that the loader is gone.
 */
#include "runtime/Loader.h"

#include <SDL.h>

#include <cstring>
#include <exception>

#include "runtime/Image.h"
#include "runtime/Log.h"

namespace rt {

Loader::Loader() = default;

Loader::~Loader() {
    if (pendingDecode_) clearTimeout(pendingDecode_);
}

int Loader::contentWidth() const { return content_ && content_->bitmapData() ? content_->bitmapData()->width() : 0; }
int Loader::contentHeight() const { return content_ && content_->bitmapData() ? content_->bitmapData()->height() : 0; }

// Does nothing when no load is pending, so the other methods call it unconditionally.
void Loader::cancel() {
    if (pendingDecode_) clearTimeout(pendingDecode_);
    pendingDecode_ = 0;
    if (request_) request_->close();
    request_.reset();
}

void Loader::load(const std::string& url) {
    cancel();
    if (content_) removeChild(content_.get());
    content_.reset();
    request_ = std::make_unique<HttpRequest>(url);
    std::weak_ptr<char> alive = alive_;
    HttpRequest* req = request_.get();
    req->addEventListener(ev::COMPLETE, [this, alive, req](Event&) {
        // alive must be tested first, since request_ is a member of the loader. The pointer test
        // drops an answer to a request that a later load() replaced.
        if (alive.expired() || request_.get() != req) return;
        int status = req->status();
        std::string body = req->response();
        // Status and body are copied out before this destroys the request. Listeners told below
        // then find loading() false.
        request_.reset();
        if (status < 200 || status > 299) {
            fail("picture request answered with status " + std::to_string(status));
            return;
        }
        decode(std::move(body));
    });
    req->addEventListener(ev::IO_ERROR, [this, alive, req](Event& e) {
        if (alive.expired() || request_.get() != req) return;
        auto* err = e.as<ErrorEvent>();
        std::string text = err ? err->text : std::string("picture request failed");
        request_.reset();
        fail(text);
    });
    req->load();
}

void Loader::loadBytes(const Bytes& data) {
    cancel();
    if (content_) removeChild(content_.get());
    content_.reset();
    // The closure takes its own copy, as the caller's bytes may be gone when the timer fires.
    std::string bytes(data.begin(), data.end());
    std::weak_ptr<char> alive = alive_;
    pendingDecode_ = setTimeout(
        [this, alive, bytes = std::move(bytes)]() mutable {
            if (alive.expired()) return;
            pendingDecode_ = 0;
            decode(std::move(bytes));
        },
        0);
}

void Loader::decode(std::string data) {
    SDL_Surface* s = data.empty() ? nullptr : image::decode(data.data(), data.size());
    if (!s) {
        fail("picture cannot be decoded");
        return;
    }
    std::shared_ptr<BitmapData> bitmap;
    try {
        bitmap = std::make_shared<BitmapData>(s->w, s->h, true, 0, 1);
        // Rows are copied singly because a surface's pitch may exceed its width times 4.
        for (int y = 0; y < s->h; ++y)
            std::memcpy(&bitmap->pixels()[std::size_t(y) * s->w], static_cast<const char*>(s->pixels) + y * s->pitch,
                        std::size_t(s->w) * 4);
        bitmap->pixelsChanged();
    } catch (const std::exception& e) {
        // The surface is owned here, so the failure path must free it as well.
        SDL_FreeSurface(s);
        fail(e.what());
        return;
    }
    SDL_FreeSurface(s);
    // Set before the event so that a COMPLETE listener can use content() and its size.
    content_ = std::make_shared<Bitmap>(bitmap, true);
    addChild(content_);
    dispatchEvent(ev::COMPLETE);
}

void Loader::fail(const std::string& text) {
    ErrorEvent e(ev::IO_ERROR, text, HttpRequest::kIoErrorId);
    dispatchEvent(e);
}

void Loader::unload() {
    cancel();
    if (!content_) return;
    removeChild(content_.get());
    // Cleared before UNLOAD, so a listener sees no content.
    content_.reset();
    dispatchEvent(UNLOAD);
}

}  // namespace rt
