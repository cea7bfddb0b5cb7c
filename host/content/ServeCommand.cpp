// quillmere-content serve: serves a content folder over HTTP on 127.0.0.1 for development (the
// version files and content files the client's update downloads). One log line per request.
// The port defaults to the one of the build's content URL, so the served folder answers at the
// addresses the build's version files name; --port 0 takes any free port. Stops on SIGINT or
// SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "BuildSettings.h"
#include "engine/net/Url.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

struct ServeOptions {
  std::string dir;
  int port = -1;
};

int BuildPort() {
  try {
    return engine::net::ParseUrl(BuildSettings::kResUrl).effectivePort();
  } catch (const std::exception&) {
    return 8700;
  }
}

int Run(const ServeOptions& o) {
  std::error_code ec;
  if (!std::filesystem::is_directory(o.dir, ec)) {
    std::cerr << "quillmere-content serve: " << o.dir << " is not a folder\n";
    return 2;
  }
  httplib::Server server;
  // Everything below the folder and nothing else (the library refuses ".." in request paths).
  if (!server.set_mount_point("/", o.dir)) {
    std::cerr << "quillmere-content serve: cannot serve " << o.dir << "\n";
    return 1;
  }
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::cout << req.method << " " << req.path << " " << res.status << " " << res.body.size() << " bytes"
              << std::endl;
  });

  // Signals are taken by a waiting thread, which stops the server from outside a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const int port = o.port >= 0 ? o.port : BuildPort();
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "quillmere-content serve: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::thread stopper([&server, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  std::cout << "Serving " << std::filesystem::absolute(o.dir).lexically_normal().string() << " on http://127.0.0.1:"
            << bound << "/" << std::endl;
  const bool ok = server.listen_after_bind();
  // Wake the stopper if the server ended on its own.
  kill(getpid(), SIGTERM);
  stopper.join();
  return ok ? 0 : 1;
}

}  // namespace

CommandRun AddServeCommand(CLI::App& app) {
  auto o = std::make_shared<ServeOptions>();
  CLI::App* cmd = app.add_subcommand("serve", "Serve a content folder over HTTP on 127.0.0.1 for development");
  cmd->add_option("DIR", o->dir, "The folder to serve (for the demo: build/cdn)")->required();
  cmd->add_option("--port", o->port, "Port (default: the port of the build's content URL; 0: any free port)")
      ->check(CLI::Range(0, 65535));
  return [o]() { return Run(*o); };
}

}  // namespace host::content
