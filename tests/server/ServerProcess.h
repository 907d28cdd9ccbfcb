// Runs the maker-services program for a test: on a free port, with a data folder of its own,
// killed at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace server_test {

using Json = nlohmann::ordered_json;

inline std::string serverBinary() { return std::string(SLIDEOUT_BIN_DIR) + "/maker-services"; }

// A temporary folder removed with its contents at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "maker-services-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Whether this run of the tests talks HTTPS to the server (CTest runs the route tests both ways).
inline bool httpsRequested() { return std::getenv("MAKER_SERVICES_TEST_HTTPS") != nullptr; }

// A throw-away certificate authority and a server certificate for *.maker.test, localhost and
// 127.0.0.1, made once per process with OpenSSL's command line.
class TestCertificates {
public:
    static const TestCertificates& instance() {
        static TestCertificates made;
        return made;
    }
    std::string caFile() const { return dir_.path() + "/ca.pem"; }
    std::string certFile() const { return dir_.path() + "/server.pem"; }
    std::string keyFile() const { return dir_.path() + "/server.key"; }

private:
    TestCertificates() {
        const std::string d = dir_.path();
        {
            std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:*.maker.test,DNS:localhost,IP:127.0.0.1\n"
                                             "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        }
        const std::string quiet = " >/dev/null 2>&1";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
        std::string commands[] = {
            "openssl req -x509" + ec + " -days 2 -subj '/CN=Slide Out test CA' -keyout " + d + "/ca.key -out " + d +
                "/ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
            "openssl req" + ec + " -subj '/CN=api.maker.test' -keyout " + d + "/server.key -out " + d + "/server.csr",
            "openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/server.pem",
        };
        for (const std::string& c : commands)
            if (std::system((c + quiet).c_str()) != 0) throw std::runtime_error("openssl failed: " + c);
    }
    TempDir dir_;
};

struct ExitResult {
    int code = -1;
    std::string output;  // stdout and stderr
};

// Starts the program with `args` and collects everything it prints until it exits; one still
// running after `timeoutMs` is killed (code -1).
inline ExitResult runToExit(const std::vector<std::string>& args, int timeoutMs = 20000) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        std::string bin = serverBinary();
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ExitResult result;
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ServerProcess {
public:
    // Starts the server on `dataDir` (a folder of its own when empty) with extra arguments.
    explicit ServerProcess(std::vector<std::string> extra = {}, std::string dataDir = "") {
        if (dataDir.empty()) {
            ownDir_ = std::make_unique<TempDir>();
            dataDir = ownDir_->path();
        }
        dataDir_ = dataDir;
        start(std::move(extra));
    }
    ~ServerProcess() { kill(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& dataDir() const { return dataDir_; }
    // The admin token of the first line, empty when the server read it from a file.
    const std::string& adminToken() const { return adminToken_; }

    // Ends the server at once, as a crash would.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
    }

    // "http://127.0.0.1:<port>", or https when the server was started with a certificate.
    std::string base() const {
        return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }

    // A client (trusting the test authority over HTTPS) that sends the admin token with every
    // request unless told not to.
    std::unique_ptr<httplib::Client> client(bool withAdminToken = true) const {
        auto c = std::make_unique<httplib::Client>(base());
        c->set_connection_timeout(5);
        c->set_read_timeout(10);
        if (https_) c->set_ca_cert_path(TestCertificates::instance().caFile());
        if (withAdminToken && !adminToken_.empty()) c->set_default_headers({{"X-Admin-Token", adminToken_}});
        return c;
    }

private:
    void start(std::vector<std::string> extra) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {serverBinary(), "--port", "0", "--data", dataDir_};
        for (auto& a : extra) args.push_back(std::move(a));
        if (httpsRequested() && std::find(args.begin(), args.end(), "--cert") == args.end()) {
            const TestCertificates& certs = TestCertificates::instance();
            for (const std::string& a :
                 {std::string("--cert"), certs.certFile(), std::string("--key"), certs.keyFile()})
                args.push_back(a);
        }
        https_ = std::find(args.begin(), args.end(), "--cert") != args.end();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(args[0].c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
        // The first line names the port; a server that cannot start closes its output instead.
        std::string line;
        char c = 0;
        while (line.size() < 200) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0 || ::read(stdout_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            kill();
            throw std::runtime_error("maker-services did not start: '" + line + "'");
        }
        port_ = std::atoi(line.c_str() + prefix.size());
        const std::string tokenMark = " admin-token ";
        if (auto at = line.find(tokenMark); at != std::string::npos) adminToken_ = line.substr(at + tokenMark.size());
    }

    std::unique_ptr<TempDir> ownDir_;
    std::string dataDir_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
    bool https_ = false;
    std::string adminToken_;
};

// The decoded body of a reply, or a null value when it is not JSON.
inline Json bodyJson(const httplib::Result& r) {
    if (!r) return Json();
    return Json::parse(r->body, nullptr, false).is_discarded() ? Json() : Json::parse(r->body);
}

inline httplib::Result postJson(httplib::Client& c, const std::string& path, const Json& body) {
    return c.Post(path.c_str(), body.dump(), "application/json");
}

}  // namespace server_test
