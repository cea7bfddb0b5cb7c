// A TCP server on a free 127.0.0.1 port for socket tests: it accepts connections one at a time and
// lets the test write and read raw bytes on the latest one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tests {

class RawTcpServer {
 public:
  RawTcpServer();
  ~RawTcpServer();
  RawTcpServer(const RawTcpServer&) = delete;
  RawTcpServer& operator=(const RawTcpServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits until `count` connections have been accepted (false after the time-out).
  bool WaitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  int connections() const;
  // Writes to the latest connection.
  void Write(const std::vector<uint8_t>& bytes);
  void Write(const std::string& bytes);
  // Reads exactly n bytes from the latest connection (fewer when it closes or times out).
  std::vector<uint8_t> Read(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when the latest connection has no byte to read within the time-out.
  bool Silent(std::chrono::milliseconds timeout);
  // Closes the latest connection from the server's side.
  void CloseClient();

 private:
  void AcceptLoop();
  int CurrentFd() const;

  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> clients_;
  bool stopping_ = false;
};

// A packet of the game protocol: id (LE 32), size (LE 16), body.
std::vector<uint8_t> Packet(uint32_t id, const std::string& body);
// A header with an explicit size field, followed by nothing.
std::vector<uint8_t> Header(uint32_t id, uint16_t size);

}  // namespace tests
