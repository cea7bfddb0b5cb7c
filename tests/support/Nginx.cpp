/*
 * Writes an nginx configuration into a temporary folder, starts the executable on it, and lets the
 * constructor return once the port accepts a TCP connection. On the test's own network the port is
 * picked here and a failed start is tried again with another one; in a network namespace the
 * address and port are fixed, so there is a single attempt. The child's pid ties the steps
 * together: the start sets it, and Stop signals and reaps that child, then resets it to -1.
 */
#include "support/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/Netns.h"

namespace tests {
namespace {

const char* kNginx = "/usr/sbin/nginx";

// Tries the loopback address of the caller's own network, so it cannot tell whether a server
// inside a namespace is up; the constructor uses ConnectFrom for that case.
bool CanConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  // Binding to port 0 lets the kernel choose, and getsockname reads the choice back in network
  // byte order. The port is free again after the close, so another process may take it before
  // nginx binds it; the constructor's retries cover that.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool NginxServer::Available() { return ::access(kNginx, X_OK) == 0; }

std::string NginxServer::Path() { return kNginx; }

NginxServer::NginxServer(const std::filesystem::path& root, const std::string& extraLocations,
                         const std::string& workerUser, const NginxPlace& place)
    : place_(place) {
  if (!Available()) throw std::runtime_error("nginx is not installed (tools/install-deps installs it)");
  const auto d = dir_.path();
  const bool inNetns = !place_.netns.empty();
  if (inNetns) {
    // The servers' namespace may be reached by every user the test runs as.
    std::filesystem::permissions(d, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
  }
  for (int attempt = 0; attempt < (inNetns ? 1 : 5); ++attempt) {
    port_ = inNetns ? place_.port : FreePort();
    {
      std::ofstream conf(d / "nginx.conf");
      // With the daemon off, nginx stays in the foreground, so the pid from the fork remains the
      // server's and Stop can signal and wait for it. The root is made absolute because nginx
      // would resolve a relative one against its prefix, the temporary folder.
      conf << "daemon off;\n"
           << (workerUser.empty() ? "master_process off;\n" : "user " + workerUser + ";\n")
           << "worker_processes 1;\n"
           << "pid " << (d / "nginx.pid").string() << ";\n"
           << "error_log " << (d / "error.log").string() << " warn;\n"
           << "events { worker_connections 512; }\n"
           << "http {\n"
           << (place_.transferLog ? "  log_format transfer '$request $status \"$http_range\" $body_bytes_sent';\n" : "")
           << "  access_log " << (d / "access.log").string() << (place_.transferLog ? " transfer" : "") << ";\n"
           << "  client_body_temp_path " << (d / "body").string() << ";\n"
           << "  proxy_temp_path " << (d / "proxy").string() << ";\n"
           << "  fastcgi_temp_path " << (d / "fastcgi").string() << ";\n"
           << "  uwsgi_temp_path " << (d / "uwsgi").string() << ";\n"
           << "  scgi_temp_path " << (d / "scgi").string() << ";\n"
           << "  keepalive_requests 100000;\n"
           << "  server {\n"
           << "    listen " << place_.host << ":" << port_ << ";\n"
           << "    root " << std::filesystem::absolute(root).string() << ";\n"
           << extraLocations << "\n"
           << "    location / { }\n"
           << "  }\n"
           << "}\n";
    }
    const std::string conf = (d / "nginx.conf").string();
    const std::string prefix = d.string() + "/";
    if (inNetns) {
      pid_ = SpawnInNetns(place_.netns, {kNginx, "-q", "-p", prefix, "-c", conf}, (d / "nginx.out").string());
    } else {
      pid_ = ::fork();
      if (pid_ == 0) {
        ::execl(kNginx, kNginx, "-q", "-p", prefix.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
    }
    // Each attempt gets its own 10 seconds, polled every 10 ms, so five attempts that all hang
    // take about 50 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // Inside a namespace the check connects from within it, to the server's own address.
      if (inNetns ? ConnectFrom(place_.netns, place_.host, port_, 1.0) == 0 : CanConnect(port_)) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been reaped here, so its pid is forgotten: Stop must neither signal nor
        // wait for it again.
        pid_ = -1;
        break;  // could not bind (the port was taken meanwhile): try another
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends a child that still runs but never answered, before the next attempt overwrites pid_. It
    // also matters before the throw, since the destructor does not run for an object whose
    // constructor fails.
    Stop();
  }
  throw std::runtime_error("nginx did not start");
}

NginxServer::~NginxServer() { Stop(); }

// Waits without a time limit until the child has exited, so the port is released on return. A
// repeated call, such as the destructor's after a test's own, finds pid_ at -1 and does nothing.
void NginxServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

std::string NginxServer::accessLog() const {
  std::error_code ec;
  // No log file yet gives an empty string rather than the exception ReadFile throws.
  if (!std::filesystem::exists(dir_.path() / "access.log", ec)) return {};
  return ReadFile(dir_.path() / "access.log");
}

}  // namespace tests
