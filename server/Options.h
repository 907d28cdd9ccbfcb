// Command line of the maker-services program.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct Options {
    int port = 0;            // 0: pick a free port
    std::string dataDir;     // database, request log and content overrides
    std::string contentDir;  // default content file and pictures
    std::string logFile;     // request log; empty: <dataDir>/requests.jsonl
    std::size_t maxBody = 64 * 1024;
    int threads = 16;
    std::string db;             // "sqlite:DIR" or "postgresql://..."; empty: SQLite in dataDir
    int maxNewUsers = 60;       // new users per client address and minute; 0: no limit
    int maxRegistrations = 60;  // new push registrations per client address and minute; 0: no limit
    int maxBackups = 10;        // progress backups per client address and minute; 0: no limit
    int maxRestores = 10;       // restore attempts per client address and minute; 0: no limit
    long long transferLifetimeMs = 7LL * 24 * 3600 * 1000;    // how long a transfer code stays good
    std::vector<std::pair<std::string, std::string>> faults;  // path, fault spec
    std::string certFile, keyFile;                            // both set: HTTPS
    std::string adminTokenFile;                               // empty: a random token, shown on the first line
    bool reusePort = false;                                   // share the port with other processes (SO_REUSEPORT)
    int requestTimeoutMs = 5000;                              // a whole request, headers and body
    int maxConnectionsPerAddress = 64;
    std::string bindAddress = "127.0.0.1";  // loopback unless asked otherwise
    std::string webDir;                     // the browser version's files; empty: none served
};

// The admin token: read from the file of the options, else made at random.
bool loadAdminToken(const Options& options, std::string& token, std::string& error);

// Parses argv into options; on a bad command line fills `error` and returns false (with
// `error` empty for --help).
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
std::string optionsHelp();
