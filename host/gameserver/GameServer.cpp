/*
 * Accepts TCP clients on one thread and gives each its own thread, which reads length-prefixed
 * frames and answers them by message id; an optional HTTPS server runs on a further thread.
 * `mutex_` guards the client list, the received ids, the closing of client sockets and the
 * handover of finished threads. Each client also has a write mutex that keeps whole frames apart.
 * Stop ends accepting before it drops clients, then waits until the list is empty and joins the
 * last thread. The macro must be defined before httplib.h, which declares SSLServer only with it.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "gameserver/GameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/app/Log.h"

namespace host {

using engine::Log;
using nlohmann::ordered_json;

struct GameServer::Client {
  int fd = -1;  // closed, under the server's mutex, when the client leaves
  // Held for a whole frame, since the client's own thread and SendOfflineACK can write to the same
  // socket.
  std::mutex writeMutex;
  // Moved into `lastLeft_` by Forget, because a thread cannot join itself.
  std::thread thread;
};

struct GameServer::Https {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
};

namespace {

// TCP keeps no message boundaries, so one recv may return part of a header or body. False means
// the connection ended or failed, even when some bytes had already arrived.
bool ReadExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

std::string Token(const nlohmann::json& j) {
  auto it = j.find("Token");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With exceptions turned off, malformed text yields a discarded value, which is not an object. It
// becomes an empty object like any other non-object, so callers can look up keys without checking.
nlohmann::json ParseBody(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {}

GameServer::~GameServer() { Stop(); }

void GameServer::Start() {
  // Checked before the cast to 16 bits below, where 65536 would become 0 and silently ask for a
  // free port.
  for (const int port : {options_.port, options_.httpsPort})
    if (port < 0 || port > 65535) throw std::invalid_argument("port " + std::to_string(port) + " is not in range 0 to 65535");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options_.port));
  const std::string where = options_.host + ":" + std::to_string(options_.port);
  if (::inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1) {
    ::close(listenFd_);
    listenFd_ = -1;
    throw std::invalid_argument("cannot listen on " + where + ": not an IPv4 address");
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, SOMAXCONN) != 0) {
    const std::string why = std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    throw std::runtime_error("cannot listen on " + where + ": " + why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // With port 0 the system picks the number, so the real one is read back from the socket.
  port_ = ntohs(addr.sin_port);
  // Set before the thread starts, or AcceptLoop could see false and return at once.
  running_ = true;
  acceptThread_ = std::thread(&GameServer::AcceptLoop, this);

  if (!options_.cert.empty()) {
    https_ = std::make_unique<Https>();
    https_->server = std::make_unique<httplib::SSLServer>(options_.cert.c_str(), options_.key.c_str());
    // Throwing from here on leaves the accept thread running; Stop, which the destructor also
    // calls, takes down both parts.
    if (!https_->server->is_valid()) throw std::runtime_error("the HTTPS certificate or key cannot be used");
    auto& s = *https_->server;
    // Account paths: a login answers with a token, base information with a profile.
    s.Post("/login", [](const httplib::Request& req, httplib::Response& res) {
      const auto j = ParseBody(req.body);
      ordered_json ack;
      ack["LoginType"] = j.value("LoginType", 0);
      ack["Token"] = "dev-token-" + j.value("Phone", std::string("guest"));
      ack["ACKCode"] = 0;
      res.set_content(ack.dump(), "application/json");
    });
    s.Post("/baseinfo", [](const httplib::Request& req, httplib::Response& res) {
      const auto j = ParseBody(req.body);
      ordered_json ack;
      const bool known = !Token(j).empty();
      ack["PhoneNumber"] = known ? "13800000000" : "";
      ack["Nickname"] = known ? "Demo Teacher" : "";
      ack["Vip"] = 0;
      ack["ACKCode"] = known ? 0 : 9;
      res.set_content(ack.dump(), "application/json");
    });
    const int bound = options_.httpsPort > 0
                          ? (s.bind_to_port(options_.host, options_.httpsPort) ? options_.httpsPort : -1)
                          : s.bind_to_any_port(options_.host);
    if (bound <= 0)
      throw std::runtime_error("cannot listen for HTTPS on " + options_.host + ":" + std::to_string(options_.httpsPort));
    httpsPort_ = bound;
    https_->thread = std::thread([this] { https_->server->listen_after_bind(); });
  }
}

// The HTTPS part is guarded by its own pointer and comes before the `running_` test, so it is
// released whatever that flag says. A second call finds no pointer and a false flag, and returns.
void GameServer::Stop() {
  if (https_) {
    https_->server->stop();
    if (https_->thread.joinable()) https_->thread.join();
    https_.reset();
  }
  // Cleared before the listening socket is shut down, so AcceptLoop reads the resulting accept
  // error as the end and not as something to retry.
  if (!running_.exchange(false)) return;
  ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  // Reset only after the accept thread is joined, as that thread reads this field. No client can
  // be added from then on, so DropClients reaches all that remain.
  listenFd_ = -1;
  // Every client sees its connection end and leaves; joining the last one to leave joins them all.
  DropClients();
  std::unique_lock lock(mutex_);
  // Waiting releases `mutex_`, which each leaving client needs in Forget to remove itself.
  allLeft_.wait(lock, [this] { return clients_.empty(); });
  std::thread last = std::move(lastLeft_);
  lock.unlock();
  // If A left before B, B's thread joins A and this joins B, so no client thread outlives the
  // call.
  if (last.joinable()) last.join();
}

void GameServer::AcceptLoop() {
  using namespace std::chrono_literals;
  int lastError = 0;
  while (running_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Copied at once, since later calls may overwrite errno.
      const int error = errno;
      if (!running_) return;
      if (error == EINTR) continue;
      // One line per run of the same error, not one per retry.
      if (error != lastError) Log::Warning("gameserver: cannot accept a connection: {0}", std::strerror(error));
      lastError = error;
      // Out of descriptors or memory: clients that leave give some back, so wait a little and retry;
      // anything else (an aborted handshake) is retried at once but never in a tight loop.
      const bool exhausted = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
      std::this_thread::sleep_for(exhausted ? 50ms : 1ms);
      continue;
    }
    if (lastError != 0) Log::Info("gameserver: accepting connections again");
    lastError = 0;
    auto client = std::make_shared<Client>();
    client->fd = fd;
    ++connections_;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    // Started while `mutex_` is held, so a client that disconnects immediately waits in Forget
    // until this assignment is done. Otherwise Forget could move an empty thread, and the real one
    // would later be destroyed while still joinable, which terminates the program.
    client->thread = std::thread(&GameServer::Serve, this, client);
  }
}

// Takes a shared pointer by value, so the client outlives its removal from `clients_`. A frame is
// a 4-byte id, a 2-byte size and a body; a frame cut off in the body is neither recorded nor
// answered.
void GameServer::Serve(std::shared_ptr<Client> client) {
  Log::Info("gameserver: a client connected");
  uint8_t header[6];
  while (ReadExactly(client->fd, header, 6)) {
    // Both fields are little-endian: 64 00 00 00 in hex is id 100. The top byte is widened to
    // unsigned first, because shifting it as an int could reach the sign bit.
    const uint32_t id = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
    const uint16_t size = static_cast<uint16_t>(header[4] | header[5] << 8);
    // The size counts the 6 header bytes, so 8 means a 2-byte body. Sizes of 6 or less give an
    // empty body instead of wrapping below zero.
    std::string body(size > 6 ? size - 6 : 0, '\0');
    if (!body.empty() && !ReadExactly(client->fd, reinterpret_cast<uint8_t*>(body.data()), body.size())) break;
    {
      // Released before Answer, so a slow send on this thread does not hold up the other clients.
      std::lock_guard lock(mutex_);
      received_.push_back(id);
    }
    Answer(*client, id, body);
  }
  Log::Info("gameserver: a client left");
  Forget(client);
}

// Runs on the leaving client's own thread. Closing the socket and removing the client under one
// lock means SendOfflineACK and DropClients cannot use a descriptor number that has been closed
// and perhaps reused.
void GameServer::Forget(const std::shared_ptr<Client>& client) {
  std::thread previous;
  {
    std::lock_guard lock(mutex_);
    ::close(client->fd);
    client->fd = -1;
    std::erase(clients_, client);
    // This thread ends right after; the next client to leave (or Stop) joins it.
    previous = std::move(lastLeft_);
    lastLeft_ = std::move(client->thread);
    if (clients_.empty()) allLeft_.notify_all();
  }
  // Joined outside the lock. The earlier thread had already finished its locked section when it
  // stored its handle, so this wait is short unless it is itself joining the one before.
  if (previous.joinable()) previous.join();
}

int GameServer::openClients() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(clients_.size());
}

namespace {
// For id 101 and the 16-byte body {"Success":true}, the size is 22 and the header is 65 00 00 00
// 16 00 in hex. An echoed body has at most 65529 bytes, so its size still fits in 16 bits.
void SendFrame(int fd, std::mutex& m, uint32_t id, const std::string& body) {
  std::string packet(6, '\0');
  const uint16_t size = static_cast<uint16_t>(body.size() + 6);
  for (int i = 0; i < 4; ++i) packet[i] = static_cast<char>(id >> (8 * i));
  packet[4] = static_cast<char>(size & 0xFF);
  packet[5] = static_cast<char>(size >> 8);
  packet += body;
  std::lock_guard lock(m);
  size_t sent = 0;
  while (sent < packet.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A failed send is dropped quietly; Serve learns of a broken connection from its own next
    // read.
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}
}  // namespace

void GameServer::Answer(Client& client, uint32_t id, const std::string& body) {
  switch (id) {
    case 100: {  // OnlineREQ: any non-empty token is accepted
      const bool ok = !Token(ParseBody(body)).empty();
      Log::Info("gameserver: online request, {0}", ok ? "accepted" : "refused");
      SendFrame(client.fd, client.writeMutex, 101, ordered_json{{"Success", ok}}.dump());
      break;
    }
    case 102:  // OfflineREQ: the user leaves
      Log::Info("gameserver: offline request");
      SendFrame(client.fd, client.writeMutex, 103, ordered_json{{"Code", 0}}.dump());
      break;
    case 104:
      // Counted before the switch is tested, so unanswered heartbeats still show in the total.
      ++heartbeats_;
      Log::Info("gameserver: heartbeat {0}", heartbeats_.load());
      if (!heartbeatAnswered_) break;
      SendFrame(client.fd, client.writeMutex, 105, ordered_json{{"Success", heartbeatSuccess_.load()}}.dump());
      break;
    default:
      Log::Info("gameserver: echo of message {0} ({1} bytes)", id, body.size());
      SendFrame(client.fd, client.writeMutex, id, body);
      break;
  }
}

// Takes `mutex_` first and each write mutex second. SendFrame does not take `mutex_`, so the two
// cannot be locked in opposite orders.
void GameServer::SendOfflineACK(int32_t code) {
  std::lock_guard lock(mutex_);
  for (auto& c : clients_) SendFrame(c->fd, c->writeMutex, 103, ordered_json{{"Code", code}}.dump());
}

// Only shuts the sockets down. Each client's blocked recv then returns, and its thread closes the
// descriptor in Forget.
void GameServer::DropClients() {
  std::lock_guard lock(mutex_);
  for (auto& c : clients_) ::shutdown(c->fd, SHUT_RDWR);
}

std::vector<uint32_t> GameServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void WriteDevelopmentCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                                 const std::vector<std::string>& moreAddresses) {
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& a : moreAddresses) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, a.c_str(), &parsed) != 1) throw std::invalid_argument(a + " is not an IPv4 address");
    names += ",IP:" + a;
  }
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) throw std::runtime_error("cannot make a key");
  X509* cert = X509_new();
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::time(nullptr)));
  // Starts a minute in the past, so a client whose clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quillmere development server"),
                             -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here. The "hash" extension is computed from its
  // public key, so the key must already be set.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  bool ok = true;
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, names.c_str()},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                            std::pair{NID_subject_key_identifier, "hash"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
      ok = false;
      break;
    }
    X509_add_ext(cert, ext, -1);
    // Adding stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signed last, because the signature covers the extensions and every field set above.
  ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  // Neither file is opened unless signing succeeded, so an earlier failure leaves existing files
  // untouched.
  std::FILE* c = ok ? std::fopen(certFile.c_str(), "wb") : nullptr;
  // Opened by descriptor so that a new key file is owner-only from its creation.
  const int kfd = ok ? ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  std::FILE* k = kfd >= 0 ? ::fdopen(kfd, "wb") : nullptr;
  ok = ok && c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  // fclose also closes the descriptor under `k`; the bare close is for when fdopen failed.
  if (k) std::fclose(k);
  else if (kfd >= 0) ::close(kfd);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("cannot write the development certificate to " + certFile.string());
}

}  // namespace host
