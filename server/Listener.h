// The server's transport. One event thread accepts connections and reads each request whole
// under strict limits (URL, header lines and count, body of any transfer encoding) and a
// deadline; only complete requests reach the pool of workers, which run them through
// cpp-httplib's request processing. A slow or idle client therefore holds a buffer, never a
// worker. Optionally TLS (1.2 or later) with a certificate and key.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <httplib.h>

struct ListenerLimits {
    std::size_t maxBody = 64 * 1024;  // after chunked decoding
    std::size_t maxUrl = 4096;
    std::size_t maxHeaderLine = 8192;
    std::size_t maxHeaders = 64;
    std::size_t maxHeadBytes = 32 * 1024;
    int requestTimeoutMs = 5000;  // a request's first byte to its last (TLS handshake included)
    int idleTimeoutMs = 5000;     // a kept-alive connection waiting for its next request
    int writeTimeoutMs = 5000;    // sending one answer
    int maxConnectionsPerAddress = 64;
    int maxConnections = 2048;
    int maxRequestsPerConnection = 10000;
    int backlog = 1024;
};

// A request the transport answered itself (malformed, too large, too slow).
struct Refusal {
    std::string method, path, remote;
    int status = 0;
    std::string reason;
};

// cpp-httplib's server with its request processing opened to the transport.
class HttpEngine : public httplib::Server {
public:
    using httplib::Server::process_request;
    // The library streams content providers only while it believes its socket is open.
    void serving(int fd) { svr_sock_ = fd; }
};

class Listener {
public:
    Listener(HttpEngine& engine, ListenerLimits limits, int threads);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Serves TLS with the PEM certificate chain and key; false with `error` when they do not load.
    bool useTls(const std::string& certFile, const std::string& keyFile, std::string& error);
    // Binds and listens (port 0: a free one); SO_REUSEPORT only when asked for.
    bool bind(const std::string& host, int port, bool reusePort, std::string& error);
    int port() const { return port_; }
    void onRefusal(std::function<void(const Refusal&)> callback) { onRefusal_ = std::move(callback); }

    // Serves until stop(); false when the event loop could not run.
    bool run();
    void stop();  // from any thread

    // From a request handler: the connection is closed without an answer.
    static void dropCurrentConnection();

    struct Connection;

private:
    void accept();
    void readable(Connection& c);
    void writable(Connection& c);
    void handshake(Connection& c);
    void parse(Connection& c);
    void refuse(Connection& c, int status, const std::string& reason);
    void dispatch(Connection& c);
    void finished(Connection& c);
    void flush(Connection& c);
    void nextRequest(Connection& c);
    bool answerDirectly(Connection& c);
    void resetRequest(Connection& c);
    void watch(Connection& c, unsigned events);
    void unwatch(Connection& c);
    void close(Connection& c);
    void reap();
    void sweep();
    void work();

    HttpEngine& engine_;
    ListenerLimits limits_;
    int threads_;
    void* tls_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    bool acceptPaused_ = false;
    std::function<void(const Refusal&)> onRefusal_;
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;  // event thread only
    std::map<std::string, int> perAddress_;
    std::vector<int> closed_;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::deque<Connection*> queue_;      // complete requests for the workers
    std::vector<Connection*> done_;      // answered, back to the event thread
    std::atomic<bool> stopping_{false};  // set under mutex_, for the workers' wait
    std::vector<std::thread> workers_;
};
