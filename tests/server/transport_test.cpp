// The server under hostile or clumsy clients: oversized and deeply nested requests, slow
// senders, a busy port, socket options that keep kept-alive answers quick.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

using Clock = std::chrono::steady_clock;

// A raw loopback connection for requests no HTTP library would send.
class RawConnection {
public:
    // Failure to connect does not throw: fd_ becomes -1, ok() turns false, and later calls fail on
    // the bad descriptor.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Five seconds each way keep a test from hanging: a send that blocks because the server
        // stopped reading, or a receive with nothing to read, gives up after that.
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    // The object owns its descriptor. A copy would close it a second time, so the tests keep their
    // lists of connections as unique_ptr.
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool send(const std::string& data) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test program. A partial write counts as failure as well.
        return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }
    // Sends `piece` up to `times` times; stops early when the server no longer takes it.
    std::size_t sendRepeatedly(const std::string& piece, std::size_t times) {
        std::size_t sent = 0;
        // Counts whole pieces only; a piece the server's side took in part ends the loop
        // uncounted.
        for (std::size_t i = 0; i < times && send(piece); ++i) sent += piece.size();
        return sent;
    }
    // Everything the server sends until it closes or goes quiet for the receive timeout.
    std::string readAll() {
        std::string out;
        char buf[4096];
        // recv gives 0 when the server closes and -1 on the timeout, and both end the loop. An
        // empty result can therefore mean either.
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    // What one read brings (an answer of this server comes in one piece).
    std::string readSome() {
        char buf[65536];
        // Returns without waiting for a close, which suits a kept-alive connection where readAll()
        // would sit out the timeout.
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
};

int statusOf(const std::string& reply) {
    // Also covers an empty reply: anything that does not start like an HTTP/1.1 answer gives 0.
    // The prefix is nine characters long, so for "HTTP/1.1 413 ..." the number is read from offset
    // 9 and ends at the space.
    if (reply.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(reply.c_str() + 9);
}

Json envelopeOf(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    if (at == std::string::npos) return Json();
    // Parsing with exceptions off yields a discarded value for a body that is not JSON, so a bad
    // answer fails the caller's comparison without a parse exception. The 4 skips the blank line
    // that ends the head.
    return Json::parse(reply.substr(at + 4), nullptr, false);
}

// Resident memory of a process in MiB.
long residentMiB(pid_t pid) {
    // Linux only. The VmRSS line gives kB, so 102400 becomes 100 MiB; "VmRSS:" is six characters,
    // and atol skips the blanks after it. Without the line the result is -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

bool stillServes(const ServerProcess& server) {
    // A new client each time, so the answer does not hang on a connection that an earlier step
    // used or broke.
    auto r = server.client()->Get("/boot?bundleId=a&version=1");
    return r && r->status == 200;
}

TEST(Transport, DeepJsonAndLongStringsAreRefusedOnEveryPathAndTheServerLivesOn) {
    ServerProcess server;
    // Balanced brackets, hence valid JSON: a refusal is due to the depth of 20000 and not to a
    // syntax error. The text itself is only 40000 bytes.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    const std::string deepObject = [] {
        std::string s;
        // Builds {"a":{"a":...1}} with 5000 levels, so that objects are covered as well as arrays.
        for (int i = 0; i < 5000; ++i) s += "{\"a\":";
        s += "1";
        for (int i = 0; i < 5000; ++i) s += "}";
        return s;
    }();
    // Well-formed and flat; only the length of the one string can be the reason for refusing it.
    const std::string longString = R"({"package_id":")" + std::string(9000, 'p') + "\"}";
    auto http = server.client();
    for (const char* path : {"/point/addConsumeLog", "/register.php", "/no/such/path", "/_admin/content"}) {
        for (const std::string* body : {&deep, &deepObject, &longString}) {
            auto r = http->Post(path, *body, "application/json");
            ASSERT_TRUE(r) << path << ": the server died";
            // An unknown path keeps its 404 even with such a body; the known ones answer 400.
            EXPECT_EQ(r->status, path == std::string("/no/such/path") ? 404 : 400) << path;
            EXPECT_EQ(bodyJson(r)["meta"]["status"], r->status) << path;
        }
    }
    // Nesting within the limit is still taken, and the log kept a record of the refusals.
    Json nested = Json{{"package_id", "p"}, {"referrer", "r"}};
    EXPECT_EQ(postJson(*http, "/register.php", nested)->status, 200);
    Json seen = bodyJson(http->Get("/_admin/requests?path=/register.php"))["response"]["requests"];
    // Three refused bodies and the accepted one. The log lists the oldest first, so entry 0 is a
    // refusal; its body is kept as null.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0]["status"], 400);
    EXPECT_TRUE(seen[0]["body"].is_null());
    EXPECT_TRUE(stillServes(server));
}

TEST(Transport, OversizedRequestsAreCutOffEarlyWithTheirStatusAndMemoryStaysBounded) {
    ServerProcess server;
    // The chunk size line is hexadecimal: 10000 stands for 65536 bytes, the same number as the
    // 0x10000 characters after it.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";  // 64 KiB a chunk
    struct Case {
        const char* name;
        std::string head;   // sent first
        std::string piece;  // then repeated, up to 200 MiB
        int status;
    } cases[] = {
        {"chunked body",
         "POST /register.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n",
         chunk, 413},
        {"declared body", "POST /register.php HTTP/1.1\r\nHost: a\r\nContent-Length: 209715200\r\n\r\n",
         std::string(65536, 'x'), 413},
        {"header line", "GET /boot HTTP/1.1\r\nHost: a\r\nX-Long: ", std::string(65536, 'y'), 431},
        {"header count", "GET /boot HTTP/1.1\r\nHost: a\r\n", "X-Many: 1\r\n", 431},
        {"address", "GET /boot?q=", std::string(65536, 'z'), 414},
        {"line breaks", "", std::string(65536, '\n'), 400},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, since the server gives up the one it refused.
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        conn.send(c.head);
        // Aims at 200 MiB whatever the piece: 3200 rounds for one of 65536 bytes, about 19 million
        // for the 11-byte header line. The loop ends at the first send that fails.
        std::size_t sent = conn.sendRepeatedly(c.piece, (200u << 20) / c.piece.size());
        // What is counted is what the kernel accepted, socket buffers included, so the bound is
        // far looser than the server's own limit on a request.
        EXPECT_LT(sent, 32u << 20) << c.name << ": the server kept reading";
        std::string reply = conn.readAll();
        EXPECT_EQ(statusOf(reply), c.status) << c.name << ": " << reply.substr(0, 200);
        EXPECT_EQ(envelopeOf(reply)["meta"]["status"], c.status) << c.name;
        EXPECT_LT(residentMiB(server.pid()), 100) << c.name;
        EXPECT_TRUE(stillServes(server)) << c.name;
    }
    // Compressed bodies could unpack to far more than the limit.
    RawConnection gz(server.port());
    // The two body bytes are not gzip at all; the 415 has to come from the Content-Encoding
    // header, before anything is unpacked.
    gz.send("POST /register.php HTTP/1.1\r\nHost: a\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\nxx");
    EXPECT_EQ(statusOf(gz.readAll()), 415);
    // A chunked body within the limit is decoded and served.
    RawConnection small(server.port());
    std::string body = R"({"package_id":"p"})";  // 5 + 0xd bytes
    // Connection: close makes the server end the connection after the answer, so readAll() returns
    // at once and not after the receive timeout.
    small.send(
        "POST /register.php HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nConnection: close\r\n"
        "Transfer-Encoding: chunked\r\n\r\n5\r\n" +
        body.substr(0, 5) + "\r\n" + "d\r\n" + body.substr(5) + "\r\n0\r\n\r\n");
    std::string reply = small.readAll();
    EXPECT_EQ(statusOf(reply), 200) << reply;
    EXPECT_EQ(envelopeOf(reply)["token"].get<std::string>().size(), 32u);
    // The refusals are in the request log.
    Json refused = bodyJson(server.client()->Get("/_admin/requests?path=/register.php"))["response"]["requests"];
    ASSERT_GE(refused.size(), 2u);
    EXPECT_EQ(refused[0]["status"], 413);
}

// Slow clients, each sending its head a byte at a time, more of them than there are workers.
std::vector<std::unique_ptr<RawConnection>> slowClients(const ServerProcess& server, int count) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Only connects; the callers decide when each byte of the head goes out.
    for (int i = 0; i < count; ++i) slow.push_back(std::make_unique<RawConnection>(server.port()));
    return slow;
}
// The blank line that ends a head is missing on purpose: even after its last byte the request is
// incomplete, so a server cannot answer it as a normal one.
const std::string kSlowHead = "GET /boot?bundleId=a&version=1 HTTP/1.1\r\nHost: a\r\n";

TEST(Transport, SlowClientsDoNotStarveOthers) {
    // Forty slow connections against four threads: a server that tied a thread to each connection
    // would have none left for the requests below.
    ServerProcess server({"--threads", "4"});
    auto slow = slowClients(server, 40);
    auto http = server.client();
    // A starved request then fails after a second and is simply not counted, while the loop goes
    // on.
    http->set_read_timeout(1);
    int answered = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        // Round i sends byte i on every slow connection, so all of them stay active between the
        // measured requests.
        for (auto& s : slow) s->send(std::string(1, kSlowHead[i]));
        auto r = http->Get("/boot?bundleId=a&version=1");
        if (r && r->status == 200) ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(answered, 10);
    EXPECT_LT(residentMiB(server.pid()), 100);
}

TEST(Transport, SlowClientsAreAnsweredAtTheDeadlineHoweverTheyTrickle) {
    ServerProcess server({"--request-timeout", "1000"});
    auto slow = slowClients(server, 20);
    auto start = Clock::now();
    std::atomic<bool> trickling{true};
    // Keeps sending while the main thread reads. The head has 50 bytes, so at one per 100 ms it
    // lasts about five seconds, well past the one-second deadline: the connections are never idle
    // for long, and only a limit on the whole request can end them.
    std::thread trickle([&] {
        for (std::size_t i = 0; i < kSlowHead.size() && trickling; ++i) {
            for (auto& s : slow) s->send(std::string(1, kSlowHead[i]));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Reading one after another adds no waiting: the deadlines run together, and the later answers
    // already lie in their socket buffers.
    for (auto& s : slow) {
        std::string reply = s->readAll();
        EXPECT_EQ(statusOf(reply), 408) << reply.substr(0, 100);
    }
    // Cleared before the join so the thread stops at its next byte. The join must come before slow
    // goes out of scope, as the thread uses it by reference.
    trickling = false;
    trickle.join();
    // Below the five-second receive timeout, so a connection that was answered but left open would
    // fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(stillServes(server));
}

TEST(Transport, ConnectionsPerAddressAreLimited) {
    ServerProcess server({"--max-connections-per-address", "8"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
    // Let the server accept them all before the one too many.
    ASSERT_TRUE(held[7]->send("GET /boot?bundleId=a&version=1 HTTP/1.1\r\nHost: a\r\n\r\n"));
    // Connections are accepted in the order they were made, so an answer on the last one shows
    // that all eight are counted. readSome() is used because this connection stays open.
    ASSERT_EQ(statusOf(held[7]->readSome()), 200);
    RawConnection extra(server.port());
    extra.send("GET /boot?bundleId=a&version=1 HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(extra.readAll(), "");  // closed unanswered
    // Closes one held connection, which frees a place for the address.
    held.pop_back();
    // The server has to notice the close first; the check below opens a new connection from the
    // same address and needs that place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(stillServes(server));
}

TEST(Transport, ABusyPortIsRefusedUnlessSharingIsAskedFor) {
    ServerProcess first;
    TempDir data;
    ExitResult second = runToExit({"--data", data.path(), "--port", std::to_string(first.port())}, 10000);
    EXPECT_EQ(second.code, 1) << second.output;
    EXPECT_NE(second.output.find("already in use"), std::string::npos) << second.output;

    // Two processes that both ask to share a port may.
    ServerProcess sharing({"--reuse-port"});
    // Takes the port the first one was given. Both need the option, since the system lets sockets
    // share a port only if each of them asked for it.
    ServerProcess partner({"--reuse-port", "--port", std::to_string(sharing.port())});
    EXPECT_EQ(partner.port(), sharing.port());
}

// The descriptor `fd` of process `pid`, copied into this one.
int borrowDescriptor(pid_t pid, int fd) {
#ifdef SYS_pidfd_getfd
    // A pidfd is a handle on the process, through which the next call duplicates one of its
    // descriptors. Either call can fail for lack of permission or kernel support, and the result
    // is then -1.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return -1;
    // The copy refers to the same open socket, so options read from it are those the server set.
    // The caller has to close it.
    int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
    ::close(pidfd);
    return copy;
#else
    return -1;
#endif
}

TEST(Transport, AcceptedSocketsSendAtOnceAndTheBacklogTakesABurst) {
    ServerProcess server;
    auto http = server.client();
    // Without keep-alive the connection would be closed after the answer, and there would be no
    // accepted socket left to examine.
    http->set_keep_alive(true);
    ASSERT_TRUE(stillServes(server));
    ASSERT_TRUE(http->Get("/boot?bundleId=a&version=1"));
    // The server's end of this kept-alive connection, found among its descriptors by port.
    bool checked = false;
    // Starts after the three standard streams and tries each number up to 63; unused ones give -1
    // and are passed over.
    for (int fd = 3; fd < 64 && !checked; ++fd) {
        int copy = borrowDescriptor(server.pid(), fd);
        if (copy < 0) continue;
        sockaddr_in local{};
        socklen_t len = sizeof local;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        // getsockname fails for files and pipes, the family rules out other kinds of socket, and
        // SO_ACCEPTCONN rules out the listening one. What is left is an accepted connection.
        if (::getsockname(copy, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
            ::getsockopt(copy, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 && !listening) {
            int noDelay = 0;
            optLen = sizeof noDelay;
            ::getsockopt(copy, IPPROTO_TCP, TCP_NODELAY, &noDelay, &optLen);
            EXPECT_EQ(noDelay, 1) << "Nagle's algorithm delays kept-alive answers";
            checked = true;
        }
        ::close(copy);
    }
    // Skipping returns from the test, so the backlog below is not checked either in that case.
    if (!checked) GTEST_SKIP() << "cannot read the server's sockets (pidfd_getfd)";

    // Asks for listening TCP sockets on this port, numeric and without a heading, so the first
    // line read is already the answer.
    std::string command = "ss -ltnH 'sport = :" + std::to_string(server.port()) + "' 2>/dev/null";
    std::FILE* ss = ::popen(command.c_str(), "r");
    ASSERT_TRUE(ss);
    char line[512] = {};
    bool got = std::fgets(line, sizeof line, ss) != nullptr;
    ::pclose(ss);
    if (!got) GTEST_SKIP() << "ss is not available";
    char state[32] = {};
    int queued = 0, backlog = 0;
    // For a listening socket the third column of ss is the size of the backlog: "LISTEN 0 128 ..."
    // gives 128. The 31 in the format leaves room for the ending zero in state.
    ASSERT_EQ(std::sscanf(line, "%31s %d %d", state, &queued, &backlog), 3) << line;
    EXPECT_GE(backlog, 128) << line;
}

TEST(Transport, HttpsWithTheTestAuthorityOnlyAndNothingOlderThanTls12) {
    const TestCertificates& certs = TestCertificates::instance();
    ServerProcess server({"--cert", certs.certFile(), "--key", certs.keyFile()});
    httplib::Client trusting(server.base());
    // Makes this client accept the test authority; the next one is left without it and has to
    // fail.
    trusting.set_ca_cert_path(certs.caFile());
    auto r = trusting.Get("/boot?bundleId=a&version=1");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    // Addresses of the content are answered with the scheme the client used.
    Json spec = bodyJson(trusting.Get("/version/android/p/spec.json"));
    EXPECT_EQ(spec["detailUri"], server.base() + "/page/update");

    httplib::Client doubting(server.base());  // the system's authorities know nothing of it
    EXPECT_FALSE(doubting.Get("/boot?bundleId=a&version=1"));

    httplib::Client plain("127.0.0.1", server.port());
    plain.set_read_timeout(2);
    auto clear = plain.Get("/boot?bundleId=a&version=1");
    // Both outcomes are accepted: no answer at all, or an answer that is not 200. Only service in
    // clear text on the TLS port fails the test.
    EXPECT_FALSE(clear && clear->status == 200);

    for (const char* old : {"-tls1", "-tls1_1"}) {
        std::string command = "openssl s_client -brief " + std::string(old) +
                              " -connect 127.0.0.1:" + std::to_string(server.port()) + " </dev/null >/dev/null 2>&1";
        // s_client exits with an error when the handshake fails. Its input is empty, so a
        // handshake that succeeds ends the session at once and does not wait.
        EXPECT_NE(std::system(command.c_str()), 0) << old;
    }
    std::string modern = "openssl s_client -brief -tls1_2 -CAfile " + certs.caFile() +
                         " -connect 127.0.0.1:" + std::to_string(server.port()) + " </dev/null >/dev/null 2>&1";
    // The counterpart of the loop above: the same tool and port succeed with TLS 1.2, so the
    // failures there are not due to a missing openssl command.
    EXPECT_EQ(std::system(modern.c_str()), 0);
}

TEST(ServerStartTls, CertificateAndKeyMustLoadAndMatch) {
    const TestCertificates& certs = TestCertificates::instance();
    TempDir data;
    // Options that do not fit together exit with 2, files that cannot be used with 1. The last row
    // passes the authority's certificate file where a key is expected.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"--cert", certs.certFile()}, 2, "--cert and --key go together"},
        {{"--cert", data.path() + "/none.pem", "--key", certs.keyFile()}, 1, "cannot load the certificate"},
        {{"--cert", certs.certFile(), "--key", certs.caFile()}, 1, "cannot load the private key"},
    };
    for (const Case& c : cases) {
        // Port 0 lets the system choose a free port, so a busy one cannot be the reason for the
        // exit.
        std::vector<std::string> args = {"--data", data.path(), "--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ExitResult r = runToExit(args, 10000);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

}  // namespace
