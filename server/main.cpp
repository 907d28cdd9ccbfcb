// maker-services: the maker's services on loopback, for development, demos and tests.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <thread>

#include "server/Router.h"

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    if (!error.empty()) std::fprintf(stderr, "maker-services: %s\n", error.c_str());
    std::fputs(kUsage, error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }

  // A client closing its connection must not end the server; SIGTERM and SIGINT stop it cleanly.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::filesystem::create_directories(options.dataDir);
    Content content(options.contentDir + "/default.json", options.dataDir + "/content.json");
    if (options.db.rfind("sqlite:", 0) == 0) std::filesystem::create_directories(options.db.substr(7));
    std::unique_ptr<Store> store = Store::open(options.db, options.dataDir, options.threads);
    RequestLog log(options.logFile, 1000);
    FaultTable faults;
    for (const auto& [path, spec] : options.faults) faults.set(faultFromSpec(path, spec));

    httplib::Server server;
    const int threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server.set_payload_max_length(options.maxBody);
    server.set_read_timeout(10);
    server.set_write_timeout(10);

    int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                 : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
      std::fprintf(stderr, "maker-services: cannot listen on 127.0.0.1:%d\n", options.port);
      return 1;
    }
    Services services{*store, content, faults, log, options, port};
    Router router(services);
    addPointRoutes(router, services);
    addAccountRoutes(router, services);
    addFeedRoutes(router, services);
    addAdminRoutes(router, services);
    router.install(server);

    std::thread stopper([&server, stopSignals] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      server.stop();
    });
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    bool ok = server.listen_after_bind();
    if (stopper.joinable()) {
      if (ok) stopper.join();
      else stopper.detach();
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maker-services: %s\n", e.what());
    return 1;
  }
}
