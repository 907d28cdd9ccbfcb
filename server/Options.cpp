/*
 * Turns the command line into an Options struct, produces the help text and obtains the admin
 * token. One function declares the options on a CLI11 app, bound by reference to the fields of an
 * Options object, so parsing and help work from the same declarations. Parsing first lets CLI11
 * check each value on its own, then applies the rules that span several options and fills in the
 * paths left empty. The token is loaded separately, from Options that have already been parsed.
 */
#include "server/Options.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "server/Router.h"

namespace {

// A whole number in [low, high] (the help text gives the range), with CLI11's message for one outside it.
CLI::Validator within(long long low, long long high) { return CLI::Range(low, high).description(""); }

// CLI11 keeps references to the fields of `o` (the --fault callback too), so `o` must outlive the
// app's parsing.
void describe(CLI::App& app, Options& o) {
    app.description(
        "The maker's services on loopback. The first line on stdout is\n"
        "'listening on 127.0.0.1:<port> admin-token <token>' (without the token when read from a file).");
    app.get_formatter()->column_width(36);
    // Comes before the add_option calls, because an option copies these defaults when it is
    // created; one added earlier would refuse to be repeated.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a repeated option: the last holds
    app.footer(
        "FAULT: PATH=SPEC, SPEC a JSON object as for POST /_admin/fault, or a comma list of\n"
        "  STATUS | status=N | garbled | truncated | drop | delay=MS | count=N | process=0|1");
    app.add_option("--data", o.dataDir,
                   "database, request log and content overrides (may be left out with --db sqlite:DIR)")
        ->type_name("DIR");
    app.add_option("--port", o.port, "port on 127.0.0.1, 0 to 65535 (0: a free one)")
        ->type_name("N")
        ->check(within(0, 65535));
    app.add_option("--content", o.contentDir, "default content file and pictures")->type_name("DIR");
    app.add_option("--log", o.logFile, "request log (default: <data>/requests.jsonl)")->type_name("FILE");
    app.add_option("--max-body", o.maxBody, "largest request body, 1 to 2147483647")
        ->type_name("BYTES")
        ->check(within(1, std::numeric_limits<int>::max()));
    app.add_option("--threads", o.threads, "worker threads, 1 to 256")->type_name("N")->check(within(1, 256));
    // The validator's answer is CLI11's error text, and an empty string means the value is good.
    // rfind(prefix, 0) == 0 tests for a prefix. A bare "sqlite:" passes the prefix test, so it is
    // turned down separately: parseOptions may use what follows the colon as the data folder.
    app.add_option("--db", o.db, "the database (default: SQLite in the --data folder)")
        ->type_name("sqlite:DIR|postgresql://...")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                if (v.rfind("sqlite:", 0) != 0 && v.rfind("postgresql://", 0) != 0 && v.rfind("postgres://", 0) != 0)
                    return "bad database (want sqlite:DIR or postgresql://...)";
                if (v == "sqlite:") return "bad database: sqlite: needs a folder";
                return "";
            },
            ""));
    app.add_option("--max-new-users", o.maxNewUsers, "new users per client address and minute, 0 (no limit) to 1000000")
        ->type_name("N")
        ->check(within(0, 1000000));
    app.add_option("--max-registrations", o.maxRegistrations,
                   "new push registrations per client address and minute, 0 (no limit) to 1000000")
        ->type_name("N")
        ->check(within(0, 1000000));
    app.add_option("--max-backups", o.maxBackups,
                   "progress backups per client address and minute, 0 (no limit) to 1000000")
        ->type_name("N")
        ->check(within(0, 1000000));
    app.add_option("--max-restores", o.maxRestores,
                   "restore attempts per client address and minute, 0 (no limit) to 1000000")
        ->type_name("N")
        ->check(within(0, 1000000));
    // The upper bound, 31622400000, does not fit in 32 bits, hence the LL on the first factor.
    app.add_option("--transfer-lifetime", o.transferLifetimeMs,
                   "how long a transfer code stays good, 1 to 31622400000 (366 days)")
        ->type_name("MS")
        ->check(within(1, 366LL * 24 * 3600 * 1000));
    app.add_option("--cert", o.certFile, "PEM certificate: HTTPS, with --key")->type_name("FILE");
    app.add_option("--key", o.keyFile, "PEM private key of --cert")->type_name("FILE");
    app.add_option("--admin-token-file", o.adminTokenFile,
                   "the admin token (default: a random one, shown on the first line)")
        ->type_name("FILE");
    // Without the override a value such as --reuse-port=false is refused; the bare flag switches
    // sharing on.
    app.add_flag("--reuse-port", o.reusePort, "share the port with other processes (SO_REUSEPORT)")
        ->disable_flag_override();
    app.add_option("--request-timeout", o.requestTimeoutMs, "for a whole request, headers and body, 100 to 600000")
        ->type_name("MS")
        ->check(within(100, 600000));
    app.add_option("--max-connections-per-address", o.maxConnectionsPerAddress,
                   "open connections of one client address, 1 to 100000")
        ->type_name("N")
        ->check(within(1, 100000));
    app.add_option("--web", o.webDir,
                   "serve the browser version's page and files from DIR; the services also answer under "
                   "/svc/<host>/<path> as they answer <path> asked of <host>")
        ->type_name("DIR");
    app.add_option("--bind", o.bindAddress,
                   "the address to listen on (default 127.0.0.1, this machine only; 0.0.0.0 opens the server "
                   "to the network, e.g. for a phone)")
        ->type_name("ADDR");
    // trigger_on_parse runs the callback at each --fault as it is met, so repeated ones add up in
    // o.faults in command line order, although TakeLast would otherwise keep just the last.
    app.add_option_function<std::string>(
           "--fault",
           [&o](const std::string& v) {
               // The first '=' splits path from spec, so the spec may hold more of them:
               // "/a=status=503" gives "/a" and "status=503". An empty path is refused here, an
               // empty spec is not.
               auto eq = v.find('=');
               if (eq == std::string::npos || eq == 0)
                   throw CLI::ValidationError("--fault", "bad fault (want PATH=SPEC): " + v);
               o.faults.emplace_back(v.substr(0, eq), v.substr(eq + 1));
           },
           "a fault on demand from the start (repeatable)")
        ->type_name("PATH=SPEC")
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace

// Nothing is parsed; the Options object merely gives describe() fields to bind to.
std::string optionsHelp() {
    Options ignored;
    CLI::App app{"", "maker-services"};
    describe(app, ignored);
    return app.help();
}

// On failure `options` may be partly filled, for example with the faults met before the error, so
// callers should use it only after true.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    CLI::App app{"", "maker-services"};
    describe(app, options);
    try {
        // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
        // would be reported as an error instead of with an empty `error`.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        error.clear();
        return false;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    // "sqlite:" is 7 characters long, so --db sqlite:/tmp/x without --data makes /tmp/x the data
    // folder. An explicit --data wins, and a PostgreSQL database still needs one for the request
    // log.
    if (options.dataDir.empty() && options.db.rfind("sqlite:", 0) == 0) options.dataDir = options.db.substr(7);
    if (options.dataDir.empty()) {
        error = "--data DIR is required";
        return false;
    }
    // True when exactly one of the two is given; both or neither is fine.
    if (options.certFile.empty() != options.keyFile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    if (options.contentDir.empty()) options.contentDir = MAKER_SERVICES_CONTENT_DIR;
    // Needs the final dataDir, so it stays below the step that may take it from --db.
    if (options.logFile.empty()) options.logFile = options.dataDir + "/requests.jsonl";
    return true;
}

// On failure `token` may hold the rejected text; it is meant for use only after true.
bool loadAdminToken(const Options& options, std::string& token, std::string& error) {
    if (options.adminTokenFile.empty()) {
        token = randomHex(16);
        return true;
    }
    std::ifstream in(options.adminTokenFile);
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves `in` failed. An empty file does not: the failed
    // insertion marks `text` instead, and the length check below turns the empty token down.
    if (!in) {
        error = "cannot read the admin token file " + options.adminTokenFile;
        return false;
    }
    // Trailing white space goes, so the newline an editor puts at the end does not become part of
    // the token. White space at the front or inside stays and is refused below.
    token = text.str();
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
    bool printable = true;
    // Accepts the codes 33 to 126. A byte above 127 fails either way: as a signed char it is
    // negative, as an unsigned one too large.
    for (char c : token) printable = printable && c > ' ' && c < 127;
    if (token.size() < 16 || !printable) {
        error = "the admin token in " + options.adminTokenFile + " must be at least 16 printable characters";
        return false;
    }
    return true;
}
