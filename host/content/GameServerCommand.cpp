// quillmere-content gameserver: a development game server on 127.0.0.1. The TCP port speaks the
// game's framed JSON messages (online, heartbeat and offline answers; every other message is
// echoed back); with --https-port the account paths ("/login", "/baseinfo") are served over HTTPS.
// Without --cert and --key it makes a development certificate in --cert-dir and prints its CA
// file: start the player with --ca-file FILE to trust it (the certificate is always verified).
// Stops on SIGINT or SIGTERM.
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "gameserver/GameServer.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

struct GameServerCommandOptions {
  int port = 8188;
  int httpsPort = -1;
  std::string cert;
  std::string key;
  std::string certDir = "gameserver-cert";
};

int Run(const GameServerCommandOptions& o) {
  namespace fs = std::filesystem;
  GameServerOptions options;
  options.port = o.port;
  if (o.httpsPort >= 0) {
    options.httpsPort = o.httpsPort;
    if (!o.cert.empty() || !o.key.empty()) {
      if (o.cert.empty() || o.key.empty()) {
        std::cerr << "quillmere-content gameserver: --cert and --key go together\n";
        return 2;
      }
      options.cert = o.cert;
      options.key = o.key;
    } else {
      fs::create_directories(o.certDir);
      options.cert = fs::path(o.certDir) / "gameserver.crt";
      options.key = fs::path(o.certDir) / "gameserver.key";
      WriteDevelopmentCertificate(options.cert, options.key);
    }
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  GameServer server(options);
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content gameserver: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Game server on " << server.address() << std::endl;
  if (o.httpsPort >= 0) {
    std::cout << "Account service on " << server.accountUrl() << std::endl;
    std::cout << "CA file: " << fs::absolute(options.cert).lexically_normal().string()
              << " (start the player with --ca-file and this file)" << std::endl;
  }
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.Stop();
  return 0;
}

}  // namespace

CommandRun AddGameServerCommand(CLI::App& app) {
  auto o = std::make_shared<GameServerCommandOptions>();
  CLI::App* cmd = app.add_subcommand("gameserver", "Run a development game server (TCP messages, HTTPS account service) on 127.0.0.1");
  cmd->add_option("--port", o->port, "TCP port of the game messages (0: any free port)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  cmd->add_option("--https-port", o->httpsPort, "Serve the account paths over HTTPS on this port (0: any free port)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--cert", o->cert, "PEM certificate of the HTTPS service")->check(CLI::ExistingFile);
  cmd->add_option("--key", o->key, "PEM private key of the HTTPS service")->check(CLI::ExistingFile);
  cmd->add_option("--cert-dir", o->certDir, "Where a development certificate is made when no --cert is given")
      ->capture_default_str();
  return [o]() { return Run(*o); };
}

}  // namespace host::content
