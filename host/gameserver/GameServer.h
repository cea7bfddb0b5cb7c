// A development game server (on 127.0.0.1 unless told another local address): the framed JSON
// protocol over TCP (online, heartbeat and offline answers, an echo of every other message) and the
// account paths over HTTPS.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

struct GameServerOptions {
  int port = 0;  // 0: a free port
  // HTTPS account service: on when cert and key are given.
  int httpsPort = 0;
  std::filesystem::path cert;
  std::filesystem::path key;
  // The local IPv4 address both services listen on.
  std::string host = "127.0.0.1";
};

class GameServer {
 public:
  explicit GameServer(GameServerOptions options = {});
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Binds and starts serving; throws std::invalid_argument for a port outside 0..65535 and
  // std::runtime_error when a port cannot be bound.
  void Start();
  void Stop();

  int port() const { return port_; }
  int httpsPort() const { return httpsPort_; }
  std::string address() const { return options_.host + ":" + std::to_string(port_); }
  std::string accountUrl() const { return "https://" + options_.host + ":" + std::to_string(httpsPort_); }

  // Sends an OfflineACK with `code` to every connected client.
  void SendOfflineACK(int32_t code);
  // Closes every client connection from the server's side.
  void DropClients();
  // Whether the heartbeat answers report success.
  void SetHeartBeatSuccess(bool ok) { heartbeatSuccess_ = ok; }
  // Whether heartbeats are answered at all (off: they are counted and left unanswered, as by a
  // server that hangs).
  void SetHeartBeatAnswered(bool on) { heartbeatAnswered_ = on; }

  int heartbeats() const { return heartbeats_.load(); }
  // Connections accepted so far, and those still open (a client that left is closed and forgotten).
  int connections() const { return connections_.load(); }
  int openClients() const;
  // Message ids received so far, in arrival order.
  std::vector<uint32_t> received() const;

 private:
  struct Client;
  void AcceptLoop();
  void Serve(std::shared_ptr<Client> client);
  void Forget(const std::shared_ptr<Client>& client);
  void Answer(Client& client, uint32_t id, const std::string& body);

  GameServerOptions options_;
  int listenFd_ = -1;
  int port_ = 0;
  int httpsPort_ = 0;
  std::atomic<bool> running_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Client>> clients_;
  // The thread of the client that left last: each leaving client's thread joins the one before it,
  // so at most one ended thread waits to be joined, however many clients came and went.
  std::thread lastLeft_;
  std::condition_variable allLeft_;
  std::vector<uint32_t> received_;
  std::atomic<int> heartbeats_{0};
  std::atomic<int> connections_{0};
  std::atomic<bool> heartbeatSuccess_{true};
  std::atomic<bool> heartbeatAnswered_{true};
  struct Https;
  std::unique_ptr<Https> https_;
};

// Writes a self-signed development certificate for 127.0.0.1 and localhost (and the IPv4 addresses
// in `moreAddresses`), usable as its own certificate authority by a client that is told to trust
// it, and its private key (0600).
void WriteDevelopmentCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                                 const std::vector<std::string>& moreAddresses = {});

}  // namespace host
