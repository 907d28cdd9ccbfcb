/*
 * Carries HTTP exchanges over Emscripten's fetch API. start() fills a FetchTransfer with the text
 * the browser will read and passes its address along as the fetch's user data. The browser's
 * callbacks find the transfer there and update its state, status, body and activity count, which
 * the caller reads by polling. A request that cannot be started comes back as a failed transfer,
 * so errors reach the caller in one way.
 */
#include "runtime/web/WebHttp.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <vector>

#include "runtime/Net.h"

// The page's JavaScript, as it stands (the formatter knows only C++).
// clang-format off
EM_JS(char*, slideout_page_host_port, (), {
    var port = location.port || (location.protocol === "https:" ? "443" : "80");
    var text = location.hostname + ":" + port;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});
// clang-format on

namespace rt {

namespace {

// A line break would end the header's line early and turn the rest into something else.
bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string pageHostPort() {
    // Asked of the page once, since a loaded page keeps its host and port. The JavaScript side
    // allocates the text with malloc, so it is copied and then freed here. An https page without
    // an explicit port gives its host name and ":443".
    static const std::string value = [] {
        char* p = slideout_page_host_port();
        std::string s(p);
        std::free(p);
        return s;
    }();
    return value;
}

// What the browser's callbacks reach: it outlives the transfer that started it until the fetch
// is closed, so a callback after a cancel finds no transfer and does nothing.
struct FetchTransfer : HttpTransfer {
    emscripten_fetch_t* fetch = nullptr;
    State state_ = State::Running;
    int status_ = 0;
    std::string body_, error_, url_;
    std::uint64_t activity_ = 0;
    // Zero means no limit.
    std::size_t maxBytes = 0;
    // Kept alive for the browser while the fetch runs.
    std::vector<std::string> headerText;
    // Points into the strings of headerText, so it may be filled only when that list is complete:
    // growing the vector could move the strings.
    std::vector<const char*> headerPointers;
    std::string requestBody;

    ~FetchTransfer() override {
        if (fetch) {
            fetch->userData = nullptr;
            emscripten_fetch_close(fetch);  // aborts one still running
        }
    }
    State state() const override { return state_; }
    int status() const override { return status_; }
    const std::string& body() const override { return body_; }
    const std::string& error() const override { return error_; }
    std::uint64_t activity() const override { return activity_; }

    // Leaves status_ as it is, so a response refused for its size still tells its HTTP status.
    void fail(const std::string& text) {
        state_ = State::Failed;
        error_ = text;
        body_.clear();
    }

    // Ends the transfer for success and error alike. An HTTP error such as 404 has a status, so it
    // ends as Done with its body; only status 0 means that no response came.
    void finish(emscripten_fetch_t* f) {
        status_ = f->status;
        if (f->status == 0) {
            // The browser tells no more: refused, no such host, blocked or cut off alike.
            fail("connection failed: the browser could not reach " + url_);
        } else if (maxBytes > 0 && f->numBytes > maxBytes) {
            // The limit itself is allowed: with maxBytes 1000, a body of 1000 bytes passes and one
            // of 1001 fails.
            fail("response larger than " + std::to_string(maxBytes) + " bytes");
        } else {
            body_.assign(f->data ? f->data : "", static_cast<std::size_t>(f->numBytes));
            state_ = State::Done;
        }
        // The added 1 makes even an empty response count as activity.
        activity_ += 1 + static_cast<std::uint64_t>(f->numBytes);
        // The handle ends with the close below, so the destructor must not find it here.
        fetch = nullptr;
        emscripten_fetch_close(f);
    }

    static FetchTransfer* of(emscripten_fetch_t* f) { return static_cast<FetchTransfer*>(f->userData); }
    static void onDone(emscripten_fetch_t* f) {
        if (FetchTransfer* t = of(f)) t->finish(f);
        else emscripten_fetch_close(f);
    }
    static void onProgress(emscripten_fetch_t* f) {
        FetchTransfer* t = of(f);
        if (!t) return;
        // A chunk of 200 bytes at offset 500 gives 701.
        t->activity_ = 1 + f->dataOffset + f->numBytes;
        // totalBytes is the announced length, so a response that is too large is given up before
        // it has all arrived. It is 0 when the length is unknown, which leaves the check to
        // finish().
        if (t->maxBytes > 0 && f->totalBytes > t->maxBytes) {
            t->fetch = nullptr;
            f->userData = nullptr;
            t->status_ = f->status;
            t->fail("response larger than " + std::to_string(t->maxBytes) + " bytes");
            emscripten_fetch_close(f);
        }
    }
    static void onState(emscripten_fetch_t* f) {
        if (FetchTransfer* t = of(f)) {
            ++t->activity_;
            // From ready state 2 on the response headers are in; before that there is no status to
            // take over.
            if (f->readyState >= 2 && f->status > 0) t->status_ = f->status;
        }
    }
};

class FetchTransport : public HttpTransport {
public:
    std::unique_ptr<HttpTransfer> start(const HttpExchange& ex) override {
        auto t = std::make_unique<FetchTransfer>();
        t->maxBytes = ex.maxResponseBytes;
        t->url_ = ex.url;
        for (const auto& h : ex.headers) {
            if (hasLineBreak(h.first) || hasLineBreak(h.second) || h.first.empty() ||
                h.first.find(':') != std::string::npos) {
                t->fail("bad request header \"" + h.first + "\"");
                return t;
            }
            t->headerText.push_back(h.first);
            t->headerText.push_back(h.second);
        }
        if (ex.method == "POST" && !ex.contentType.empty() && !hasLineBreak(ex.contentType)) {
            t->headerText.push_back("Content-Type");
            t->headerText.push_back(ex.contentType);
        }
        for (const auto& s : t->headerText) t->headerPointers.push_back(s.c_str());
        // The list alternates names and values and ends with a null pointer: two headers make five
        // entries.
        t->headerPointers.push_back(nullptr);

        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        // The attributes start zeroed and the copy stops one short of the array, so the text stays
        // terminated. Any method but POST is sent as GET.
        std::strncpy(attr.requestMethod, ex.method == "POST" ? "POST" : "GET", sizeof attr.requestMethod - 1);
        // The whole body is gathered in memory, where finish() picks it up.
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.onsuccess = &FetchTransfer::onDone;
        attr.onerror = &FetchTransfer::onDone;
        attr.onprogress = &FetchTransfer::onProgress;
        attr.onreadystatechange = &FetchTransfer::onState;
        attr.requestHeaders = t->headerPointers.data();
        if (ex.method == "POST") {
            // Copied because the fetch goes on after this call, when the caller's exchange may be
            // gone.
            t->requestBody = ex.body;
            attr.requestData = t->requestBody.data();
            attr.requestDataSize = t->requestBody.size();
        }
        // Returning the unique_ptr moves only the ownership, so this address stays right.
        attr.userData = t.get();
        // The fetch uses the address worked out for this page, while url_ keeps the one asked for,
        // as error texts name it.
        std::string address = net::pageAddress(ex.url, pageHostPort());
        t->fetch = emscripten_fetch(&attr, address.c_str());
        if (!t->fetch) t->fail("the HTTP client could not start");
        return t;
    }

    // The browser moves transfers on by itself, between frames.
    void pump() override {}
};

}  // namespace

// The transport holds no state of its own; everything about a request lives in its transfer.
std::shared_ptr<HttpTransport> makeFetchTransport() { return std::make_shared<FetchTransport>(); }

}  // namespace rt
