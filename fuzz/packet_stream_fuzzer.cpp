// Feeds arbitrary byte streams to the client's receive path over a real loopback connection: a
// peer connects to a listener of this process, the listener writes the input and closes, and the
// socket's receive thread cuts the stream into packets that the peer queues and then dispatches
// through the JSON reflector. Besides memory errors it checks the framing against a plain reading
// of the same bytes: every complete packet arrives, in order, with its body, and nothing else.
// The same bytes are also read directly as the body of every registered message type.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/app/Log.h"
#include "net/JsonMessageReflector.h"
#include "net/Msg.h"
#include "net/NetworkPeer.h"

// The fuzzer has no player: one reflector and one table for the process.
struct JsonMessageReflectorSlot {
  std::shared_ptr<JsonMessageReflector> instance{new JsonMessageReflector()};
};
std::shared_ptr<JsonMessageReflector> JsonMessageReflector::GetInstance() {
  static JsonMessageReflectorSlot slot;
  return slot.instance;
}
std::map<int32_t, std::string>& Msg::HBError::HeartBeatError() {
  static auto table = DefaultHeartBeatError();
  return table;
}

namespace {

using Packets = std::vector<std::pair<uint32_t, std::string>>;

// The wire format read plainly: header, then Size - 6 body bytes (none when Size <= 6).
Packets Frame(const uint8_t* data, size_t size) {
  Packets out;
  size_t at = 0;
  while (size - at >= 6) {
    const uint32_t id = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    const size_t total = data[at + 4] | data[at + 5] << 8;
    const size_t body = total > 6 ? total - 6 : 0;
    at += 6;
    if (size - at < body) break;
    out.emplace_back(id, std::string(reinterpret_cast<const char*>(data + at), body));
    at += body;
  }
  return out;
}

int Listener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) std::abort();
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int port = 0;
  static const int listener = Listener(port);
  static const auto reflector = [] {
    engine::Log::SetConsoleEnabled(false);
    auto r = JsonMessageReflector::GetInstance();
    r->Init("Msg", JsonMessageReflector::cEnumName, JsonMessageReflector::cEnumKeyName);
    return r;
  }();

  // The reflector alone, on the whole input as a body of each type.
  for (uint32_t id = 100; id <= 105; ++id) {
    NetworkCore::MemoryStream body(std::vector<uint8_t>(data, data + size));
    try {
      reflector->Deserialize(id, body);
    } catch (const std::exception&) {
    }
  }

  // The receive path.
  auto peer = std::make_shared<NetworkPeer>("fuzz", reflector);
  peer->Start("127.0.0.1:" + std::to_string(port));
  std::mutex m;
  Packets got;
  bool closed = false;
  peer->socket()->EventRecvPacket.Add([&](uint32_t id, NetworkCore::ClientSocket::Stream body) {
    std::lock_guard lock(m);
    got.emplace_back(id, body->ToString());
  });
  peer->socket()->EventClosed.Add([&](NetworkCore::NetworkReason) {
    std::lock_guard lock(m);
    closed = true;
  });
  // The fuzzer's time-out alarm may interrupt the wait for the peer's connection.
  int client = -1;
  do {
    client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (client < 0 && errno == EINTR);
  if (client < 0) std::abort();
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(m);
      if (closed) break;
    }
    if (std::chrono::steady_clock::now() > until) std::abort();  // the stream's end was never seen
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::close(client);
  // Everything queued goes through dispatch (decoding every body).
  while (peer->queued() > 0) peer->Polling();
  peer->Stop();
  peer->Polling();
  std::lock_guard lock(m);
  if (got != Frame(data, size)) std::abort();
  return 0;
}
