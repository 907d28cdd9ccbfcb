#include "server/Options.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "server/Router.h"

const char* const kUsage =
    "usage: maker-services --data DIR [--port N] [--content DIR] [--log FILE]\n"
    "                      [--max-body BYTES] [--threads N] [--fault PATH=SPEC]...\n"
    "                      [--db sqlite:DIR|postgresql://...] [--max-new-users N] [--max-registrations N]\n"
    "                      [--max-backups N] [--max-restores N] [--transfer-lifetime MS]\n"
    "                      [--cert FILE --key FILE] [--admin-token-file FILE] [--reuse-port]\n"
    "                      [--request-timeout MS] [--max-connections-per-address N]\n"
    "                      [--web DIR] [--bind ADDR]\n"
    "  --db: the database (default: SQLite in the --data folder; --data may then be left out for sqlite:DIR).\n"
    "  --max-new-users, --max-registrations: per client address and minute (0: no limit; default 60).\n"
    "  --max-backups, --max-restores: progress backups and restore attempts per client address and\n"
    "  minute (0: no limit; default 10). --transfer-lifetime: of a transfer code (default 7 days).\n"
    "  --port 0 picks a free port; the first line on stdout is\n"
    "  'listening on 127.0.0.1:<port> admin-token <token>' (without the token when read from a file).\n"
    "  --cert and --key (PEM) serve HTTPS; --reuse-port lets several processes share one port.\n"
    "  --web: serves the browser version's page and files from DIR; the services also answer\n"
    "  under /svc/<host>/<path> as they answer <path> asked of <host>.\n"
    "  --bind: the address to listen on (default 127.0.0.1, this machine only; 0.0.0.0 opens the\n"
    "  server to the network, e.g. for a phone).\n"
    "  SPEC: a JSON object as for POST /_admin/fault, or a comma list of\n"
    "        STATUS | status=N | garbled | truncated | drop | delay=MS | count=N | process=0|1\n";

namespace {

bool parseNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      error.clear();
      return false;
    }
    if (flag == "--reuse-port") {
      options.reusePort = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = "missing value after " + flag;
      return false;
    }
    std::string value = argv[++i];
    long long number = 0;
    if (flag == "--port") {
      if (!parseNumber(value, 0, 65535, number)) {
        error = "bad port: " + value;
        return false;
      }
      options.port = static_cast<int>(number);
    } else if (flag == "--data") {
      options.dataDir = value;
    } else if (flag == "--content") {
      options.contentDir = value;
    } else if (flag == "--log") {
      options.logFile = value;
    } else if (flag == "--max-body") {
      if (!parseNumber(value, 1, std::numeric_limits<int>::max(), number)) {
        error = "bad body limit: " + value;
        return false;
      }
      options.maxBody = static_cast<std::size_t>(number);
    } else if (flag == "--threads") {
      if (!parseNumber(value, 1, 256, number)) {
        error = "bad thread count: " + value;
        return false;
      }
      options.threads = static_cast<int>(number);
    } else if (flag == "--db") {
      if (value.rfind("sqlite:", 0) != 0 && value.rfind("postgresql://", 0) != 0 && value.rfind("postgres://", 0) != 0) {
        error = "bad database (want sqlite:DIR or postgresql://...)";
        return false;
      }
      if (value == "sqlite:") {
        error = "bad database: sqlite: needs a folder";
        return false;
      }
      options.db = value;
    } else if (flag == "--max-new-users" || flag == "--max-registrations") {
      if (!parseNumber(value, 0, 1000000, number)) {
        error = "bad quota: " + value;
        return false;
      }
      (flag == "--max-new-users" ? options.maxNewUsers : options.maxRegistrations) = static_cast<int>(number);
    } else if (flag == "--max-backups" || flag == "--max-restores") {
      if (!parseNumber(value, 0, 1000000, number)) {
        error = "bad quota: " + value;
        return false;
      }
      (flag == "--max-backups" ? options.maxBackups : options.maxRestores) = static_cast<int>(number);
    } else if (flag == "--transfer-lifetime") {
      if (!parseNumber(value, 1, 366LL * 24 * 3600 * 1000, number)) {
        error = "bad transfer lifetime: " + value;
        return false;
      }
      options.transferLifetimeMs = number;
    } else if (flag == "--cert") {
      options.certFile = value;
    } else if (flag == "--key") {
      options.keyFile = value;
    } else if (flag == "--admin-token-file") {
      options.adminTokenFile = value;
    } else if (flag == "--request-timeout") {
      if (!parseNumber(value, 100, 600000, number)) {
        error = "bad request timeout: " + value;
        return false;
      }
      options.requestTimeoutMs = static_cast<int>(number);
    } else if (flag == "--max-connections-per-address") {
      if (!parseNumber(value, 1, 100000, number)) {
        error = "bad connection limit: " + value;
        return false;
      }
      options.maxConnectionsPerAddress = static_cast<int>(number);
    } else if (flag == "--web") {
      options.webDir = value;
    } else if (flag == "--bind") {
      options.bindAddress = value;
    } else if (flag == "--fault") {
      auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "bad fault (want PATH=SPEC): " + value;
        return false;
      }
      options.faults.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      error = "unknown option " + flag;
      return false;
    }
  }
  if (options.dataDir.empty() && options.db.rfind("sqlite:", 0) == 0) options.dataDir = options.db.substr(7);
  if (options.dataDir.empty()) {
    error = "--data DIR is required";
    return false;
  }
  if (options.certFile.empty() != options.keyFile.empty()) {
    error = "--cert and --key go together";
    return false;
  }
  if (options.contentDir.empty()) options.contentDir = MAKER_SERVICES_CONTENT_DIR;
  if (options.logFile.empty()) options.logFile = options.dataDir + "/requests.jsonl";
  return true;
}

bool loadAdminToken(const Options& options, std::string& token, std::string& error) {
  if (options.adminTokenFile.empty()) {
    token = randomHex(16);
    return true;
  }
  std::ifstream in(options.adminTokenFile);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    error = "cannot read the admin token file " + options.adminTokenFile;
    return false;
  }
  token = text.str();
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  bool printable = true;
  for (char c : token) printable = printable && c > ' ' && c < 127;
  if (token.size() < 16 || !printable) {
    error = "the admin token in " + options.adminTokenFile + " must be at least 16 printable characters";
    return false;
  }
  return true;
}
