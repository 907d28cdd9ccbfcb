/*
 * Runs HTTP exchanges on one libcurl multi handle shared by the transfers of a transport. start()
 * builds a transfer whose constructor sets up an easy handle and enters it in Multi::live; pump()
 * lets libcurl work, which calls back into the transfer to collect the body and count traffic, and
 * passes each finished handle to done() to settle its state. A handle stays in live only while it
 * is attached to the multi handle, so it is not detached twice. Set-up errors give a transfer that
 * is already Failed, not an exception.
 */
#include "runtime/HttpCurl.h"

#include <curl/curl.h>

#include <cerrno>
#include <cmath>
#include <unordered_map>

namespace rt {
namespace {

struct Multi;

class CurlTransfer : public HttpTransfer {
public:
    CurlTransfer(std::shared_ptr<Multi> multi, const HttpExchange& ex, const std::string& caBundle);
    ~CurlTransfer() override;

    State state() const override { return state_; }
    int status() const override { return status_; }
    const std::string& body() const override { return body_; }
    const std::string& error() const override { return error_; }
    std::uint64_t activity() const override { return headerBytes_ + transferred_; }

    void done(CURLcode result);

private:
    static size_t onWrite(char* data, size_t size, size_t n, void* self);
    static size_t onHeader(char* data, size_t size, size_t n, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    void fail(const std::string& text);
    std::string describe(CURLcode result) const;

    std::shared_ptr<Multi> multi_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    curl_slist* connectTo_ = nullptr;
    State state_ = State::Running;
    int status_ = 0;
    std::string body_;
    std::string error_;
    std::uint64_t headerBytes_ = 0;
    std::uint64_t transferred_ = 0;
    std::size_t maxBytes_ = 0;
    bool tooLarge_ = false;
    char errbuf_[CURL_ERROR_SIZE] = {};
};

// Shared by the transport and its transfers, so the multi handle is cleaned up only after the last
// transfer has freed its easy handle, even when the transport goes first.
struct Multi {
    CURLM* handle = curl_multi_init();
    std::unordered_map<CURL*, CurlTransfer*> live;
    ~Multi() { curl_multi_cleanup(handle); }
};

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

CurlTransfer::CurlTransfer(std::shared_ptr<Multi> multi, const HttpExchange& ex, const std::string& caBundle)
    : multi_(std::move(multi)), maxBytes_(ex.maxResponseBytes) {
    easy_ = curl_easy_init();
    if (!easy_ || !multi_->handle) {
        fail("the HTTP client could not start");
        return;
    }
    for (const auto& h : ex.headers) {
        // A line break would let one entry start further header lines, and a colon would move the
        // point where the name ends.
        if (hasLineBreak(h.first) || hasLineBreak(h.second) || h.first.empty() ||
            h.first.find(':') != std::string::npos) {
            fail("bad request header \"" + h.first + "\"");
            return;
        }
        headerList_ = curl_slist_append(headerList_, (h.first + ": " + h.second).c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_URL, ex.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    // Stops early when the server announces a larger size; onWrite() counts the bytes that really
    // arrive, so an unannounced length is limited as well.
    if (ex.maxResponseBytes > 0)
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ex.maxResponseBytes));
    // Rounded up because a plain cast could give 0, which libcurl does not take as a short limit:
    // 400 ms gives a connect limit of 400 ms and a low-speed time of ceil(0.4) = 1 s, 1500 ms
    // gives 2 s.
    if (ex.idleTimeoutMs > 0) {
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(ex.idleTimeoutMs)));
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(ex.idleTimeoutMs / 1000)));
    }
    if (ex.method == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        // The size goes in before COPYPOSTFIELDS, which then copies that many bytes instead of
        // stopping at the first zero byte. Thanks to the copy the exchange need not outlive the
        // constructor.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.body.size()));
        curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, ex.body.c_str());
        if (!ex.contentType.empty() && !hasLineBreak(ex.contentType))
            headerList_ = curl_slist_append(headerList_, ("Content-Type: " + ex.contentType).c_str());
        headerList_ = curl_slist_append(headerList_, "Expect:");  // no 100-continue round trip
    } else {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }
    if (headerList_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    for (const auto& entry : ex.connectTo) connectTo_ = curl_slist_append(connectTo_, entry.c_str());
    if (connectTo_) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);

    if (curl_multi_add_handle(multi_->handle, easy_) != CURLM_OK) {
        fail("the HTTP client could not start");
        return;
    }
    multi_->live[easy_] = this;
}

// Detaching comes before curl_easy_cleanup(), as libcurl requires, and is skipped for a handle
// that pump() already removed or that was never added. The lists are freed last because the easy
// handle only points to them.
CurlTransfer::~CurlTransfer() {
    if (easy_) {
        if (multi_->live.erase(easy_)) curl_multi_remove_handle(multi_->handle, easy_);
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headerList_);
    curl_slist_free_all(connectTo_);
}

void CurlTransfer::fail(const std::string& text) {
    state_ = State::Failed;
    error_ = text;
}

size_t CurlTransfer::onWrite(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    size_t len = size * n;
    // With a limit of 10 and 8 bytes held, 2 more fit exactly and 3 more (11 > 10) are refused
    // whole. A limit of 0 turns the check off.
    if (t->maxBytes_ > 0 && t->body_.size() + len > t->maxBytes_) {
        t->tooLarge_ = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    t->body_.append(data, len);
    return len;
}

size_t CurlTransfer::onHeader(char*, size_t size, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->headerBytes_ += size * n;
    return size * n;
}

int CurlTransfer::onProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
    auto* t = static_cast<CurlTransfer*>(self);
    // libcurl reports running totals, so they replace the old value; headerBytes_ is a sum because
    // onHeader() gets one piece at a time.
    t->transferred_ = static_cast<std::uint64_t>(dlNow) + static_cast<std::uint64_t>(ulNow);
    return 0;
}

std::string CurlTransfer::describe(CURLcode result) const {
    // errbuf_ has the finer detail but stays empty when libcurl wrote nothing; then the general
    // text for the code is used.
    std::string detail = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(result));
    switch (result) {
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
            return (osError == ECONNREFUSED ? "connection refused: " : "connection failed: ") + detail;
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "host not found: " + detail;
        case CURLE_OPERATION_TIMEDOUT: return "timed out: " + detail;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return "secure connection failed: " + detail;
        case CURLE_FILESIZE_EXCEEDED: return "response larger than " + std::to_string(maxBytes_) + " bytes";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL: return "unsupported address: " + detail;
        default: return detail;
    }
}

// Called by pump() after the handle has left the multi handle but before it is cleaned up, so
// curl_easy_getinfo() still works. An answer such as 404 is CURLE_OK here and ends as Done; after
// a failure the partial body is dropped but the status is kept.
void CurlTransfer::done(CURLcode result) {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    if (result == CURLE_OK) {
        state_ = State::Done;
    } else if (tooLarge_) {
        // Tested before describe() is tried, since a refused write yields only a general
        // CURLE_WRITE_ERROR.
        fail("response larger than " + std::to_string(maxBytes_) + " bytes");
        body_.clear();
    } else {
        fail(describe(result));
        body_.clear();
    }
}

class CurlTransport : public HttpTransport {
public:
    explicit CurlTransport(std::string caBundle) : caBundle_(std::move(caBundle)) {
        // The static runs the global set-up once per process, however many transports are made,
        // and has to precede the Multi, whose initialiser calls curl_multi_init().
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        (void)initialised;
        multi_ = std::make_shared<Multi>();
    }

    std::unique_ptr<HttpTransfer> start(const HttpExchange& ex) override {
        return std::make_unique<CurlTransfer>(multi_, ex, caBundle_);
    }

    void pump() override {
        if (multi_->live.empty()) return;
        int running = 0;
        curl_multi_perform(multi_->handle, &running);
        int events = 0;
        curl_multi_poll(multi_->handle, nullptr, 0, 0, &events);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_->handle, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // Copied out first: msg is no longer valid once curl_multi_remove_handle() has run.
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            auto it = multi_->live.find(easy);
            if (it == multi_->live.end()) continue;
            CurlTransfer* t = it->second;
            multi_->live.erase(it);
            curl_multi_remove_handle(multi_->handle, easy);
            t->done(result);
        }
    }

private:
    std::string caBundle_;
    std::shared_ptr<Multi> multi_;
};

}  // namespace

std::shared_ptr<HttpTransport> makeCurlTransport(const std::string& caBundle) {
    return std::make_shared<CurlTransport>(caBundle);
}

}  // namespace rt
