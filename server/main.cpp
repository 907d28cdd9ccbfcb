// maker-services: the maker's services on loopback, for development, demos and tests.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <thread>

#include "server/Listener.h"
#include "server/Router.h"
#include "server/WebFiles.h"

// Exit status is 0 after help or a clean stop, 2 for bad options and 1 when set-up or the run
// fails.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    // A false result with no error text means that help was asked for, so it goes to stdout and
    // counts as success.
    if (!parseOptions(argc, argv, options, error)) {
        if (error.empty()) {
            std::fputs(optionsHelp().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "maker-services: %s (see --help)\n", error.c_str());
        return 2;
    }

    // A client closing its connection must not end the server; SIGTERM and SIGINT stop it cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit this mask, so the block comes before the code below can start any. A
    // stop signal then stays pending until the stopper thread's sigwait takes it, instead of
    // ending the process by its default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Made first, since the content file, and whatever the store keeps in the data folder,
        // need it to exist.
        std::filesystem::create_directories(options.dataDir);
        Content content(options.contentDir + "/default.json", options.dataDir + "/content.json");
        // This tests for a prefix, and 7 is its length: "sqlite:/tmp/shop" creates the folder
        // /tmp/shop. Other kinds of database address create nothing here.
        if (options.db.rfind("sqlite:", 0) == 0) std::filesystem::create_directories(options.db.substr(7));
        std::unique_ptr<Store> store = Store::open(options.db, options.dataDir, options.threads);
        RequestLog log(options.logFile, 1000);
        FaultTable faults;
        for (const auto& [path, spec] : options.faults) faults.set(faultFromSpec(path, spec));

        std::string adminToken;
        if (!loadAdminToken(options, adminToken, error)) {
            std::fprintf(stderr, "maker-services: %s\n", error.c_str());
            return 1;
        }

        // Declared before the listener that refers to it, so it is destroyed after it.
        HttpEngine server;
        ListenerLimits limits;
        limits.maxBody = options.maxBody;
        limits.requestTimeoutMs = options.requestTimeoutMs;
        limits.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
        Listener listener(server, limits, options.threads);
        if (!options.certFile.empty() && !listener.useTls(options.certFile, options.keyFile, error)) {
            std::fprintf(stderr, "maker-services: %s\n", error.c_str());
            return 1;
        }
        // Stays null when no web folder is configured. The services below get only a raw pointer,
        // so this owner has to outlive them; a bad folder throws and ends in the catch below.
        std::unique_ptr<WebFiles> web;
        if (!options.webDir.empty()) web = std::make_unique<WebFiles>(options.webDir);
        if (!listener.bind(options.bindAddress, options.port, options.reusePort, error)) {
            std::fprintf(stderr, "maker-services: cannot listen: %s\n", error.c_str());
            return 1;
        }
        // Read back from the listener after binding, so the printed line and the services use the
        // port it reports instead of the one requested.
        const int port = listener.port();
        // Refused requests enter the same log that the services receive. The lambda holds the log
        // by reference, which works because the log is declared before the listener and outlives
        // it.
        listener.onRefusal([&log](const Refusal& r) {
            RequestRecord record;
            record.method = r.method;
            record.path = r.path;
            record.remote = r.remote;
            record.status = r.status;
            record.error = r.reason;
            log.record(record);
        });
        Services services{*store,   content, faults, log, options, port, adminToken, !options.certFile.empty(),
                          web.get()};
        // Each group adds its routes to the router first; install then hands the router to the
        // HTTP engine, so a new group belongs before that call.
        Router router(services);
        addPointRoutes(router, services);
        addAccountRoutes(router, services);
        addProgressRoutes(router, services);
        addFeedRoutes(router, services);
        addAdminRoutes(router, services);
        router.install(server);

        std::thread stopper([&listener, stopSignals] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            listener.stop();
        });
        // The admin token is shown only when this run made it; one read from a file stays there.
        const std::string address =
            options.bindAddress.find(':') == std::string::npos ? options.bindAddress : "[" + options.bindAddress + "]";
        // An address with a colon is bracketed to keep the port readable: "::1" with port 8080
        // prints as [::1]:8080.
        if (options.adminTokenFile.empty())
            std::printf("listening on %s:%d admin-token %s\n", address.c_str(), port, adminToken.c_str());
        else std::printf("listening on %s:%d\n", address.c_str(), port);
        // Piped stdout is normally buffered in full, so without the flush a program waiting for
        // this line might not see it while the server runs.
        std::fflush(stdout);
        bool ok = listener.run();
        if (stopper.joinable()) {
            // Join returns only once sigwait has taken a signal. After a failed run none may ever
            // come, so the thread is detached; destroying it while still joinable would call
            // std::terminate.
            if (ok) stopper.join();
            else stopper.detach();
        }
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "maker-services: %s\n", e.what());
        return 1;
    }
}
