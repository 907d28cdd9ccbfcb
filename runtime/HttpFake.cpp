/*
 * Plays the server for tests: start() records the exchange and makes a slot shared by the
 * transport and the returned transfer, and pump() copies a waiting reply into the slot fields that
 * the transfer reads. The reply comes from the route that matches at start, or later from
 * answer(); either way it waits for the next pump(). sent_ and slots_ grow and are cleared
 * together, so one index names a request in both.
 */
#include "runtime/HttpFake.h"

namespace rt {

struct FakeHttpSlot {
    bool open = true;      // the transfer still exists
    bool pending = false;  // an answer waits for the next pump
    // Stays true after delivery, so a request takes one answer only.
    bool answered = false;
    FakeHttpTransport::Reply reply;
    HttpTransfer::State state = HttpTransfer::State::Running;
    int status = 0;
    std::string body;
    std::string error;
    std::uint64_t activity = 0;
};

namespace {

class FakeTransfer : public HttpTransfer {
public:
    explicit FakeTransfer(std::shared_ptr<FakeHttpSlot> slot) : slot_(std::move(slot)) {}
    // Only marks the slot, which stays in slots_ to keep the indices matching sent_.
    ~FakeTransfer() override { slot_->open = false; }
    State state() const override { return slot_->state; }
    int status() const override { return slot_->status; }
    const std::string& body() const override { return slot_->body; }
    const std::string& error() const override { return slot_->error; }
    std::uint64_t activity() const override { return slot_->activity; }

private:
    std::shared_ptr<FakeHttpSlot> slot_;
};

}  // namespace

std::shared_ptr<FakeHttpTransport> FakeHttpTransport::install() {
    auto fake = std::make_shared<FakeHttpTransport>();
    http::setTransport(fake);
    return fake;
}

void FakeHttpTransport::route(const std::string& urlPrefix, Reply reply) {
    for (auto& r : routes_) {
        if (r.first == urlPrefix) {
            r.second = std::move(reply);
            return;
        }
    }
    routes_.emplace_back(urlPrefix, std::move(reply));
}

void FakeHttpTransport::clearRoutes() { routes_.clear(); }

void FakeHttpTransport::clearSent() {
    sent_.clear();
    slots_.clear();
}

// The pointer aims into sent_, so the next start() or clearSent() can invalidate it.
const HttpExchange* FakeHttpTransport::lastSent(const std::string& urlPrefix) const {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
        if (it->url.compare(0, urlPrefix.size(), urlPrefix) == 0) return &*it;
    return nullptr;
}

const FakeHttpTransport::Reply* FakeHttpTransport::routeFor(const std::string& url) const {
    const std::pair<std::string, Reply>* best = nullptr;
    // With routes "/api" and "/api/user", the address "/api/user/7" matches both and takes the
    // second (9 characters against 4). An empty prefix matches everything and so serves as a
    // fallback. Ties cannot occur, as route() keeps prefixes unique.
    for (const auto& r : routes_)
        if (url.compare(0, r.first.size(), r.first) == 0 && (!best || r.first.size() > best->first.size())) best = &r;
    return best ? &best->second : nullptr;
}

bool FakeHttpTransport::answer(std::size_t index, Reply reply) {
    if (index >= slots_.size()) return false;
    auto& slot = *slots_[index];
    if (!slot.open || slot.answered) return false;
    slot.answered = slot.pending = true;
    slot.reply = std::move(reply);
    return true;
}

std::size_t FakeHttpTransport::openCount() const {
    std::size_t n = 0;
    for (const auto& s : slots_)
        if (s->open && s->state == HttpTransfer::State::Running) ++n;
    return n;
}

std::unique_ptr<HttpTransfer> FakeHttpTransport::start(const HttpExchange& exchange) {
    auto slot = std::make_shared<FakeHttpSlot>();
    if (const Reply* r = routeFor(exchange.url)) {
        slot->answered = slot->pending = true;
        // A copy, so changing or clearing routes later leaves this request's reply alone.
        slot->reply = *r;
    }
    sent_.push_back(exchange);
    slots_.push_back(slot);
    return std::make_unique<FakeTransfer>(slot);
}

void FakeHttpTransport::pump() {
    for (auto& s : slots_) {
        if (!s->open || !s->pending) continue;
        s->pending = false;
        // Set for failures too, so a test can script a status followed by an error.
        s->status = s->reply.status;
        ++s->activity;
        if (s->reply.error.empty()) {
            s->body = s->reply.body;
            s->state = HttpTransfer::State::Done;
        } else {
            s->error = s->reply.error;
            s->state = HttpTransfer::State::Failed;
        }
    }
}

}  // namespace rt
