/*
 * Serves HTTP, optionally over TLS, with one event thread in run() and a pool of workers. The
 * event thread accepts, reads and frames requests through epoll; parse() rebuilds a complete one
 * in plain form and dispatch() queues it. A worker runs the engine over it in memory, then sends
 * the answer itself or returns the connection through done_ and wakeFd_. A connection has one
 * owner at a time: while Busy it is out of epoll and belongs to the worker. mutex_ guards both
 * queues. useTls() and bind() come before run(), which lasts until stop().
 */
#include "server/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

using Clock = std::chrono::steady_clock;

// Everything known about one socket. The usual path is Idle, Head, Body, Busy, Writing and back to
// Idle, with Handshake in front under TLS. A refusal goes straight to Writing, and a connection
// that is to end passes through Lingering so the peer can read the answer.
struct Listener::Connection {
    enum class Phase { Handshake, Idle, Head, Body, Busy, Writing, Lingering };
    int fd = -1;
    SSL* ssl = nullptr;
    std::string remote;
    int remotePort = 0;
    std::string local;
    int localPort = 0;
    // Set by a worker handing the connection back (seen by the event thread's sweep).
    std::atomic<Phase> phase{Phase::Idle};
    // When sweep() gives up on the current phase. It is set on entering a phase and not pushed
    // back by arriving bytes, so a client sending one byte at a time still runs out of time. It is
    // ignored while Busy.
    Clock::time_point deadline;
    // The events last registered with epoll, so that watch() can skip a system call when nothing
    // changes.
    unsigned watched = 0;
    bool inEpoll = false;
    bool closed = false;  // waiting to be removed at the end of the event round

    std::string in;  // received and not yet consumed
    // In the head, where the search for the next line break resumes, so that bytes are not
    // searched twice. In a chunked body, the position up to which it has been decoded.
    std::size_t scanned = 0;
    std::size_t lineStart = 0;
    // Counts the request line as 1, then header lines and chunked trailer lines on top, so one
    // limit covers them together.
    std::size_t lines = 0;
    // The request being read.
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;
    bool chunked = false;
    std::size_t contentLength = 0;
    std::size_t bodyStart = 0;
    std::string body;
    // What the decoder expects next: a size line, chunk bytes, the line break after them, or the
    // trailer. It is kept here because a chunk may arrive over several reads.
    enum class Chunk { Size, Data, DataEnd, Trailer } chunk = Chunk::Size;
    std::size_t chunkLeft = 0;
    bool sentContinue = false;

    std::string request;  // the whole request in plain form, for the worker
    std::string out;
    // How much of out has been sent. Worker and event thread share it, so the event thread can
    // continue an answer the worker sent in part.
    std::size_t outPos = 0;
    bool closeAfterWrite = false;
    // Set through dropCurrentConnection() while a handler runs. Later writes to the stream then
    // fail, and finished() closes without sending what was collected.
    bool dropped = false;
    int served = 0;
    std::size_t lingered = 0;
};

namespace {

// The connection this worker is processing. It is null between requests and on threads that are
// not workers, which makes dropCurrentConnection() harmless there.
thread_local Listener::Connection* t_current = nullptr;

const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Error";
    }
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative; hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// For a family other than IPv4 and IPv6 the text is empty and port keeps the value the caller gave
// it.
std::string addressText(const sockaddr_storage& a, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    return text;
}

// The worker's view of one request: reads the request as the transport assembled it and
// collects the answer for the event thread to send.
class RequestStream : public httplib::Stream {
public:
    explicit RequestStream(Listener::Connection& c) : c_(c) {}
    bool is_readable() const override { return pos_ < c_.request.size(); }
    bool is_writable() const override { return !c_.dropped; }
    // The whole request is in memory before a worker sees it, so this does not wait. Past the end
    // it returns 0, which reads as the end of input.
    ssize_t read(char* ptr, std::size_t size) override {
        std::size_t n = std::min(size, c_.request.size() - pos_);
        std::memcpy(ptr, c_.request.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }
    // Only collects the bytes: nothing reaches the socket until the engine has returned, so a slow
    // client does not hold up the handler.
    ssize_t write(const char* ptr, std::size_t size) override {
        if (c_.dropped) return -1;
        c_.out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.remote;
        port = c_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.local;
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

private:
    Listener::Connection& c_;
    std::size_t pos_ = 0;
};

// Reads what the connection has; 0 at the peer's end, -1 on error, -2 when it would block.
ssize_t receive(Listener::Connection& c, char* buf, std::size_t size) {
    if (c.ssl) {
        int n = SSL_read(c.ssl, buf, static_cast<int>(size));
        if (n > 0) return n;
        int e = SSL_get_error(c.ssl, n);
        // TLS may need to write in order to read, and the reverse, so both cases mean "try again
        // later" and not an error.
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -2;
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        return -1;
    }
    ssize_t n = ::recv(c.fd, buf, size, 0);
    if (n >= 0) return n;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -2 : -1;
}

// Returns the bytes taken, -2 when it would block and -1 on error. It may take fewer than offered,
// so callers advance outPos and loop.
ssize_t send(Listener::Connection& c, const char* data, std::size_t size) {
    if (c.ssl) {
        // SSL_write takes an int length, so larger answers are offered in pieces of at most 1 MiB.
        int n = SSL_write(c.ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n > 0) return n;
        int e = SSL_get_error(c.ssl, n);
        return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? -2 : -1;
    }
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -2 : -1;
}

}  // namespace

Listener::Listener(HttpEngine& engine, ListenerLimits limits, int threads)
    : engine_(engine), limits_(limits), threads_(std::max(1, threads)) {
    engine_.set_keep_alive_max_count(static_cast<std::size_t>(limits_.maxRequestsPerConnection));
    // The engine counts in whole seconds: 2500 ms becomes 2, and 500 ms would become 0 but is
    // raised to 1.
    engine_.set_keep_alive_timeout(std::max(1, limits_.idleTimeoutMs / 1000));
    engine_.set_payload_max_length(limits_.maxBody);
}

// Takes no lock, so run() must have returned and joined its workers first. Connections still open
// at that point are closed here, whatever phase they were in.
Listener::~Listener() {
    for (auto& [fd, c] : connections_) {
        if (c->ssl) SSL_free(c->ssl);
        ::close(fd);
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    if (epollFd_ >= 0) ::close(epollFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

// error must be empty on entry, because its being filled is what marks a failure below. On failure
// tls_ is left as it was.
bool Listener::useTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "TLS is not available";
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Partial writes let a large answer progress as the socket drains. The second mode permits
    // repeating a blocked write from a different buffer address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        error = "cannot load the certificate " + certFile;
    } else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot load the private key " + keyFile;
    } else if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the private key " + keyFile + " does not match the certificate " + certFile;
    }
    if (!error.empty()) {
        // OpenSSL keeps its errors in a queue per thread, and entries left behind would confuse a
        // later SSL_get_error on this thread.
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return false;
    }
    tls_ = ctx;
    return true;
}

bool Listener::bind(const std::string& host, int port, bool reusePort, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST accepts only addresses in figures, so start-up does not depend on name lookup
    // and a host name is reported as a bad listen address.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "bad listen address " + host;
        return false;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int yes = 1;
    // Rebinding over connections of an earlier run in TIME_WAIT is fine; sharing a port with a
    // live server is not, unless asked for.
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (fd >= 0 && reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        // errno is saved at once, since building the message and closing the socket may change it.
        int e = errno;
        error = e == EADDRINUSE ? "port " + std::to_string(port) + " on " + host + " is already in use"
                                : "cannot bind " + host + ":" + std::to_string(port) + ": " + std::strerror(e);
        if (fd >= 0) ::close(fd);
        ::freeaddrinfo(found);
        return false;
    }
    ::freeaddrinfo(found);
    if (::listen(fd, limits_.backlog) != 0) {
        error = std::string("cannot listen: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // With port 0 the system picks a free port, so the real number is read back from the socket
    // into port_.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    addressText(bound, port_);
    listenFd_ = fd;
    return true;
}

void Listener::dropCurrentConnection() {
    if (t_current) t_current->dropped = true;
}

void Listener::stop() {
    {
        // The flag is set under the mutex so that a worker cannot test it, find it unset, and then
        // miss the notification just before it starts waiting.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    // Wakes epoll_wait at once; otherwise the event thread would notice the flag only when an
    // event came or its 50 ms wait ran out.
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// Blocks the calling thread, which becomes the event thread. It returns false when epoll or the
// event counter cannot be made or bind() has not succeeded, and true after a stop.
bool Listener::run() {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || wakeFd_ < 0 || listenFd_ < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
    ev.data.fd = wakeFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A stop() that came before run() is honoured here, before any worker is started.
        if (stopping_) return true;
    }
    engine_.serving(listenFd_);
    for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });

    epoll_event events[256];
    auto nextSweep = Clock::now();
    for (;;) {
        // The wait is limited to 50 ms so that deadlines are checked even when no socket has
        // anything to report.
        int n = ::epoll_wait(epollFd_, events, 256, 50);
        if (stopping_) break;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listenFd_) {
                accept();
                continue;
            }
            if (fd == wakeFd_) {
                std::uint64_t count;
                [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
                std::vector<Connection*> done;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The list is taken over and the lock released before finished() runs. That
                    // call can lead through nextRequest() and parse() to dispatch(), which locks
                    // the same mutex and would otherwise deadlock.
                    done.swap(done_);
                }
                for (Connection* c : done) finished(*c);
                continue;
            }
            auto it = connections_.find(fd);
            if (it == connections_.end()) continue;
            Connection& c = *it->second;
            // Earlier events in the same round may have closed this connection or handed it to a
            // worker, so an event already fetched for it has to be dropped.
            if (c.closed || c.phase == Connection::Phase::Busy) continue;
            if (c.phase == Connection::Phase::Writing && (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
                writable(c);
            else if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLOUT)) readable(c);
        }
        if (Clock::now() >= nextSweep) {
            sweep();
            nextSweep = Clock::now() + std::chrono::milliseconds(50);
        }
        // Descriptors are closed only after the round's events are used up. Otherwise accept()
        // could receive the same number again, and a stale event would hit the new connection.
        reap();
    }

    // Joining waits for requests already being processed. Requests still in the queue are not
    // started, and answers handed back after this point are not sent.
    for (auto& w : workers_) w.join();
    workers_.clear();
    engine_.serving(INVALID_SOCKET);
    return true;
}

void Listener::work() {
    for (;;) {
        Connection* c = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            c = queue_.front();
            queue_.pop_front();
        }
        t_current = c;
        RequestStream stream(*c);
        bool closed = false;
        // served counts earlier answers on this connection. With a limit of 100, the request that
        // finds served at 99 is the last one.
        bool closeNow = c->served + 1 >= limits_.maxRequestsPerConnection;
        bool ok = false;
        try {
            ok = engine_.process_request(stream, closeNow, closed, nullptr);
        } catch (...) {
            // An exception that escapes the engine costs only this connection, which closes after
            // whatever had been written; the worker goes on to the next request.
            ok = false;
        }
        t_current = nullptr;
        c->closeAfterWrite = !ok || closed || closeNow;
        c->request.clear();
        // After true the connection may already be in use by the event thread, so the loop
        // continues without touching c again.
        if (answerDirectly(*c)) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(c);
        }
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// The common case without a round through the event thread: the whole answer goes out at
// once and nothing more has arrived, so the connection waits for its next request.
bool Listener::answerDirectly(Connection& c) {
    // Bytes left in c.in are a further request that has already arrived, and epoll would not
    // announce them again. Only the event thread parses, so the connection has to go back to it.
    if (c.dropped || c.closeAfterWrite || !c.in.empty()) return false;
    while (c.outPos < c.out.size()) {
        ssize_t n = send(c, c.out.data() + c.outPos, c.out.size() - c.outPos);
        if (n <= 0) {
            ERR_clear_error();
            return false;  // the event thread carries on from here
        }
        c.outPos += static_cast<std::size_t>(n);
    }
    // Decrypted bytes inside the TLS buffer do not make the socket readable. The answer is out by
    // now, so flush() on the event thread finds nothing to send and goes on to read them.
    if (c.ssl && SSL_pending(c.ssl) > 0) return false;
    c.out.clear();
    c.outPos = 0;
    resetRequest(c);
    c.deadline = Clock::now() + std::chrono::milliseconds(limits_.idleTimeoutMs);
    // Every field is set before the connection goes back to epoll: from then on the event
    // thread may take it at any moment, and this worker must not touch it again.
    c.inEpoll = true;
    c.watched = EPOLLIN;
    // sweep() looks at connections independently of epoll, so the phase is stored after the new
    // deadline: seeing Idle, it must not judge by the old one.
    c.phase = Connection::Phase::Idle;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = c.fd;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, c.fd, &ev);
    return true;
}

// Called once for each answered request, by the worker in answerDirectly() or by the event thread
// in nextRequest(). c.in is left alone because it may hold the start of the next request.
void Listener::resetRequest(Connection& c) {
    ++c.served;
    c.method.clear();
    c.target.clear();
    c.version.clear();
    c.headers.clear();
    c.body.clear();
    c.chunked = false;
    c.contentLength = 0;
    c.chunk = Connection::Chunk::Size;
    c.chunkLeft = 0;
    c.sentContinue = false;
    c.scanned = c.lineStart = c.lines = 0;
}

// Must be told the full set of events wanted, since it replaces the earlier set. A connection that
// unwatch() took out is added again.
void Listener::watch(Connection& c, unsigned events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    if (!c.inEpoll) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, c.fd, &ev);
        c.inEpoll = true;
    } else if (c.watched != events) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
    }
    c.watched = events;
}

void Listener::unwatch(Connection& c) {
    if (c.inEpoll) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c.fd, nullptr);
    c.inEpoll = false;
    c.watched = 0;
}

void Listener::accept() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop accepting for a moment rather than spin.
                ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                // sweep() puts the listening socket back on its next pass, so a shortage of
                // descriptors delays new clients instead of keeping the loop busy.
                acceptPaused_ = true;
            }
            return;
        }
        int port = 0;
        std::string remote = addressText(peer, port);
        if (static_cast<int>(connections_.size()) >= limits_.maxConnections ||
            perAddress_[remote] >= limits_.maxConnectionsPerAddress) {
            // The lookup in the condition creates an entry of 0 for an unknown address. It is
            // removed again so that clients turned away do not make the map grow.
            if (perAddress_[remote] == 0) perAddress_.erase(remote);
            ::close(fd);
            continue;
        }
        // Turns off the gathering of small packets, so a short answer is not held back waiting for
        // an acknowledgement.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->remote = remote;
        c->remotePort = port;
        sockaddr_storage local{};
        len = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        c->local = addressText(local, c->localPort);
        ++perAddress_[remote];
        if (tls_) {
            c->ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
            SSL_set_fd(c->ssl, fd);
            SSL_set_accept_state(c->ssl);
            c->phase = Connection::Phase::Handshake;
            c->deadline = Clock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs);
        } else {
            c->phase = Connection::Phase::Idle;
            c->deadline = Clock::now() + std::chrono::milliseconds(limits_.idleTimeoutMs);
        }
        Connection& ref = *c;
        // The map owns the connection by pointer, so ref stays valid when the map grows. The entry
        // has to exist before an event can be looked up by its descriptor.
        connections_[fd] = std::move(c);
        watch(ref, EPOLLIN);
    }
}

// Runs again on each event until TLS is set up. When OpenSSL wants to write, EPOLLOUT is watched,
// and run() routes that event back here through readable().
void Listener::handshake(Connection& c) {
    int r = SSL_do_handshake(c.ssl);
    if (r == 1) {
        c.phase = Connection::Phase::Idle;
        c.deadline = Clock::now() + std::chrono::milliseconds(limits_.idleTimeoutMs);
        watch(c, EPOLLIN);
        readable(c);  // data may have come with the handshake
        return;
    }
    int e = SSL_get_error(c.ssl, r);
    if (e == SSL_ERROR_WANT_READ) return watch(c, EPOLLIN);
    if (e == SSL_ERROR_WANT_WRITE) return watch(c, EPOLLOUT);
    ERR_clear_error();
    close(c);
}

void Listener::readable(Connection& c) {
    if (c.phase == Connection::Phase::Handshake) return handshake(c);
    char buf[16384];
    for (;;) {
        ssize_t n = receive(c, buf, sizeof buf);
        if (n == -2) break;
        // An end of stream closes at once, even with half a request received; nothing is answered
        // in that case.
        if (n <= 0) {
            ERR_clear_error();
            return close(c);
        }
        if (c.phase == Connection::Phase::Lingering) {
            // Discarding what a refused client still sends, so that it reads the refusal.
            c.lingered += static_cast<std::size_t>(n);
            // Lingering ends after 1 MiB of discarded data or when its one-second deadline passes,
            // whichever comes first.
            if (c.lingered > (1u << 20)) return close(c);
            continue;
        }
        // The request clock starts with the first byte, and the head and body share it.
        if (c.phase == Connection::Phase::Idle) {
            c.phase = Connection::Phase::Head;
            c.deadline = Clock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs);
        }
        c.in.append(buf, static_cast<std::size_t>(n));
        parse(c);
        // After parse() the connection may be with a worker, refused or closed. Reading on is
        // allowed only while a request is still incomplete.
        if (c.closed || (c.phase != Connection::Phase::Head && c.phase != Connection::Phase::Body)) return;
    }
}

// Moves the request on as far as the bytes received allow.
void Listener::parse(Connection& c) {
    if (c.phase == Connection::Phase::Head) {
        for (;;) {
            auto nl = c.in.find('\n', c.scanned);
            if (nl == std::string::npos) {
                c.scanned = c.in.size();
                // An unfinished line is measured as well; otherwise a client that sends no line
                // break could make c.in grow without bound.
                std::size_t partial = c.in.size() - c.lineStart;
                if (c.lines == 0 && partial > limits_.maxUrl + 32) return refuse(c, 414, "request address too long");
                if (c.lines > 0 && partial > limits_.maxHeaderLine)
                    return refuse(c, 431, "request header line too long");
                if (c.in.size() > limits_.maxHeadBytes + limits_.maxHeaderLine)
                    return refuse(c, 431, "request headers too large");
                return;
            }
            // Accepts CR LF and a bare LF. The test against lineStart keeps an empty line from
            // taking a CR that belongs to the line before.
            std::size_t end = nl > c.lineStart && c.in[nl - 1] == '\r' ? nl - 1 : nl;
            std::string line = c.in.substr(c.lineStart, end - c.lineStart);
            c.lineStart = c.scanned = nl + 1;
            if (c.lines == 0) {
                // A few stray line breaks before a request are tolerated, not an endless stream of them.
                if (line.empty() && c.lineStart > 64) return refuse(c, 400, "malformed request line");
                if (line.empty()) continue;
                if (line.size() > limits_.maxUrl + 32) return refuse(c, 414, "request address too long");
                auto sp1 = line.find(' ');
                auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
                // Exactly two spaces are required. In "GET /a HTTP/1.1" they stand at 3 and 6, so
                // the target is the two characters from position 4.
                if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
                    return refuse(c, 400, "malformed request line");
                c.method = line.substr(0, sp1);
                c.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
                c.version = line.substr(sp2 + 1);
                if (c.method.empty() || !std::all_of(c.method.begin(), c.method.end(), isTokenChar))
                    return refuse(c, 400, "malformed request line");
                if (c.target.size() > limits_.maxUrl) return refuse(c, 414, "request address too long");
                if (c.target.empty() || c.target[0] != '/') return refuse(c, 400, "malformed request address");
                if (c.version != "HTTP/1.1" && c.version != "HTTP/1.0")
                    return refuse(c, 505, "HTTP version not supported");
                ++c.lines;
                continue;
            }
            if (line.empty()) break;
            if (c.lineStart > limits_.maxHeadBytes) return refuse(c, 431, "request headers too large");
            if (line.size() > limits_.maxHeaderLine) return refuse(c, 431, "request header line too long");
            // The request line has already counted as 1, hence the + 1. With a limit of 2 headers,
            // the third raises the count to 4 and is refused.
            if (++c.lines > limits_.maxHeaders + 1) return refuse(c, 431, "too many request headers");
            auto colon = line.find(':');
            // The name may hold only token characters, so a space before the colon is refused, and
            // so is a header continued on an indented line.
            if (colon == std::string::npos || colon == 0 ||
                !std::all_of(line.begin(), line.begin() + static_cast<long>(colon), isTokenChar))
                return refuse(c, 400, "malformed request header");
            c.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }

        // The head is whole: how long is the body?
        bool hasLength = false;
        for (const auto& [name, value] : c.headers) {
            std::string key = lower(name);
            if (key == "content-length") {
                // At most 18 digits always fit in 64 bits, so stoull below cannot overflow and
                // throw.
                if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), isDigit))
                    return refuse(c, 400, "malformed Content-Length");
                std::size_t length = std::stoull(value);
                // A repeated Content-Length is accepted if it says the same; two different values
                // would leave the end of the body in doubt.
                if (hasLength && length != c.contentLength) return refuse(c, 400, "conflicting Content-Length");
                hasLength = true;
                c.contentLength = length;
            } else if (key == "transfer-encoding") {
                // Only a single plain "chunked" is understood; "gzip, chunked" or a second such
                // header gets 501.
                if (lower(value) != "chunked" || c.chunked) return refuse(c, 501, "unsupported transfer encoding");
                c.chunked = true;
            } else if (key == "content-encoding") {
                if (lower(value) != "identity") return refuse(c, 415, "compressed request bodies are not accepted");
            }
        }
        if (c.chunked && hasLength) return refuse(c, 400, "both Content-Length and chunked");
        if (c.contentLength > limits_.maxBody) return refuse(c, 413, "request body too large");
        c.bodyStart = c.lineStart;
        c.scanned = c.bodyStart;
        c.phase = Connection::Phase::Body;
        bool bodyComing = c.chunked || c.contentLength > 0;
        for (const auto& [name, value] : c.headers)
            if (bodyComing && lower(name) == "expect" && lower(value) == "100-continue" && !c.sentContinue) {
                c.sentContinue = true;
                std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
                send(c, go.data(), go.size());
            }
    }

    if (c.phase != Connection::Phase::Body) return;
    std::size_t end = 0;
    if (!c.chunked) {
        // The phase stays Body, so the next call resumes here once more bytes have arrived.
        if (c.in.size() - c.bodyStart < c.contentLength) return;
        c.body = c.in.substr(c.bodyStart, c.contentLength);
        end = c.bodyStart + c.contentLength;
    } else {
        // A reference, so the decoding position is kept in the connection between calls.
        std::size_t& pos = c.scanned;
        for (;;) {
            if (c.chunk == Connection::Chunk::Data) {
                std::size_t n = std::min(c.chunkLeft, c.in.size() - pos);
                c.body.append(c.in, pos, n);
                pos += n;
                c.chunkLeft -= n;
                if (c.chunkLeft > 0) break;
                c.chunk = Connection::Chunk::DataEnd;
                continue;
            }
            auto nl = c.in.find('\n', pos);
            if (nl == std::string::npos) {
                if (c.in.size() - pos > limits_.maxHeaderLine) return refuse(c, 400, "malformed chunked body");
                break;
            }
            std::string line = c.in.substr(pos, (nl > pos && c.in[nl - 1] == '\r' ? nl - 1 : nl) - pos);
            pos = nl + 1;
            if (c.chunk == Connection::Chunk::DataEnd) {
                if (!line.empty()) return refuse(c, 400, "malformed chunked body");
                c.chunk = Connection::Chunk::Size;
            } else if (c.chunk == Connection::Chunk::Size) {
                // Anything after a semicolon is a chunk extension and is dropped: "1a;x=1" leaves
                // "1a", which is 26 bytes.
                std::string size = trim(line.substr(0, line.find(';')));
                if (size.empty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), isHexDigit))
                    return refuse(c, 400, "malformed chunked body");
                c.chunkLeft = std::stoull(size, nullptr, 16);
                // The announced size is checked before its data arrives, so an oversized body is
                // refused without being collected. The 15-digit limit above keeps this sum from
                // overflowing.
                if (c.body.size() + c.chunkLeft > limits_.maxBody) return refuse(c, 413, "request body too large");
                c.chunk = c.chunkLeft == 0 ? Connection::Chunk::Trailer : Connection::Chunk::Data;
            } else {  // trailer lines, ended by an empty one
                if (line.empty()) {
                    end = pos;
                    break;
                }
                if (++c.lines > limits_.maxHeaders + 1) return refuse(c, 431, "too many request headers");
            }
        }
        // end is set only after the trailer's empty line, and it lies past the head, so 0 can only
        // mean that the body is incomplete.
        if (end == 0) {
            // What is decoded is kept; the consumed framing is not.
            c.in.erase(c.bodyStart, pos - c.bodyStart);
            pos = c.bodyStart;
            return;
        }
    }

    // The request in plain form: the body with its length, without framing or expectations.
    std::string& r = c.request;
    r = c.method + " " + c.target + " " + c.version + "\r\n";
    for (const auto& [name, value] : c.headers) {
        std::string key = lower(name);
        // The engine gets a decoded body, so the headers that described how it was sent would now
        // be false. The true length is added below.
        if (key == "transfer-encoding" || key == "content-length" || key == "expect") continue;
        r += name + ": " + value + "\r\n";
    }
    if (!c.body.empty() || c.chunked || c.contentLength > 0)
        r += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    r += "\r\n";
    r += c.body;
    // Removes exactly this request. Bytes of a following one stay for nextRequest(), and the
    // removal has to come before dispatch() gives the connection away.
    c.in.erase(0, end);
    dispatch(c);
}

void Listener::dispatch(Connection& c) {
    // Leaving epoll and becoming Busy must come before the push: once queued, the connection may
    // be taken by a worker immediately.
    unwatch(c);
    c.phase = Connection::Phase::Busy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&c);
    }
    workAvailable_.notify_one();
}

// Answers in the event thread without the engine and ends the connection, since the start of the
// next request can no longer be found. The buffers are emptied and the connection may even be
// closed on return, so callers return at once.
void Listener::refuse(Connection& c, int status, const std::string& reason) {
    if (onRefusal_) {
        Refusal r;
        r.method = c.method.substr(0, 16);
        // The query is left out of the report: "/a?b=1" is given as "/a". Without a question mark,
        // find() yields npos and the limit of 256 applies.
        r.path = c.target.substr(0, std::min<std::size_t>(c.target.find('?'), 256));
        r.remote = c.remote;
        r.status = status;
        r.reason = reason;
        onRefusal_(r);
    }
    // reason goes into the JSON unescaped, so it must not contain quotes or backslashes; the
    // callers here pass fixed texts.
    std::string body =
        "{\"meta\":{\"status\":" + std::to_string(status) + ",\"msg\":\"" + reason + "\"},\"response\":null}";
    c.out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
            "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
    c.outPos = 0;
    c.closeAfterWrite = true;
    c.in.clear();
    c.body.clear();
    c.phase = Connection::Phase::Writing;
    c.deadline = Clock::now() + std::chrono::milliseconds(limits_.writeTimeoutMs);
    flush(c);
}

// Takes a connection back from a worker. It is still out of epoll, and flush() registers it again
// when it has to wait.
void Listener::finished(Connection& c) {
    if (c.dropped) return close(c);
    c.phase = Connection::Phase::Writing;
    c.deadline = Clock::now() + std::chrono::milliseconds(limits_.writeTimeoutMs);
    flush(c);
}

void Listener::writable(Connection& c) { flush(c); }

void Listener::flush(Connection& c) {
    while (c.outPos < c.out.size()) {
        ssize_t n = send(c, c.out.data() + c.outPos, c.out.size() - c.outPos);
        // The rest stays in c.out. When the socket has room again, EPOLLOUT leads through
        // writable() back here, and sending goes on from outPos.
        if (n == -2) return watch(c, EPOLLOUT);
        if (n <= 0) {
            ERR_clear_error();
            return close(c);
        }
        c.outPos += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.outPos = 0;
    if (c.closeAfterWrite) {
        // Half-close and read on for a moment, so that a client still sending gets the answer
        // rather than a reset.
        if (c.ssl) SSL_shutdown(c.ssl);
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Connection::Phase::Lingering;
        c.deadline = Clock::now() + std::chrono::milliseconds(1000);
        watch(c, EPOLLIN);
        return;
    }
    nextRequest(c);
}

void Listener::nextRequest(Connection& c) {
    resetRequest(c);
    c.phase = Connection::Phase::Idle;
    c.deadline = Clock::now() + std::chrono::milliseconds(limits_.idleTimeoutMs);
    watch(c, EPOLLIN);
    // The first byte of this request was read earlier, so readable() will not start its clock;
    // phase and deadline are set by hand before parsing.
    if (!c.in.empty()) {  // pipelined
        c.phase = Connection::Phase::Head;
        c.deadline = Clock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs);
        parse(c);
    }
    // Bytes TLS has decrypted already wait in its buffer, not in the socket.
    if (c.ssl && (c.phase == Connection::Phase::Idle || c.phase == Connection::Phase::Head) && SSL_pending(c.ssl) > 0)
        readable(c);
}

// The connection goes at the end of the event round: callers up the stack may still hold it.
void Listener::close(Connection& c) {
    // A second call does nothing, so the descriptor enters closed_ only once.
    if (c.closed) return;
    unwatch(c);
    c.closed = true;
    closed_.push_back(c.fd);
}

void Listener::reap() {
    for (int fd : closed_) {
        auto found = connections_.find(fd);
        if (found == connections_.end()) continue;
        Connection& c = *found->second;
        // The TLS state is freed while its socket is still open, and the map entry goes last
        // because c and c.remote live inside it.
        if (c.ssl) SSL_free(c.ssl);
        auto it = perAddress_.find(c.remote);
        if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
        ::close(fd);
        connections_.erase(found);
    }
    closed_.clear();
}

// Called from run() about every 50 ms, so a deadline is acted on that much late at most while the
// loop is not held up.
void Listener::sweep() {
    auto now = Clock::now();
    if (acceptPaused_) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
        acceptPaused_ = false;
    }
    std::vector<Connection*> late;
    // Busy connections are passed over because a worker owns them, so a handler's running time is
    // not limited here.
    for (auto& [fd, c] : connections_)
        if (!c->closed && c->phase != Connection::Phase::Busy && now >= c->deadline) late.push_back(c.get());
    for (Connection* c : late) {
        // Only a client in the middle of a request is told 408. In the other phases there is no
        // request to answer, or the answer is already on its way, so the connection is just
        // closed.
        if (c->phase == Connection::Phase::Head || c->phase == Connection::Phase::Body)
            refuse(*c, 408, "request not received in time");
        else close(*c);
    }
}
