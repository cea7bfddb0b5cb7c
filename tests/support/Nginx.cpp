#include "support/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tests {
namespace {

const char* kNginx = "/usr/sbin/nginx";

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
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool NginxServer::Available() { return ::access(kNginx, X_OK) == 0; }

std::string NginxServer::Path() { return kNginx; }

NginxServer::NginxServer(const std::filesystem::path& root, const std::string& extraLocations,
                         const std::string& workerUser) {
  if (!Available()) throw std::runtime_error("nginx is not installed (tools/install-deps installs it)");
  const auto d = dir_.path();
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    {
      std::ofstream conf(d / "nginx.conf");
      conf << "daemon off;\n"
           << (workerUser.empty() ? "master_process off;\n" : "user " + workerUser + ";\n")
           << "worker_processes 1;\n"
           << "pid " << (d / "nginx.pid").string() << ";\n"
           << "error_log " << (d / "error.log").string() << " warn;\n"
           << "events { worker_connections 512; }\n"
           << "http {\n"
           << "  access_log " << (d / "access.log").string() << ";\n"
           << "  client_body_temp_path " << (d / "body").string() << ";\n"
           << "  proxy_temp_path " << (d / "proxy").string() << ";\n"
           << "  fastcgi_temp_path " << (d / "fastcgi").string() << ";\n"
           << "  uwsgi_temp_path " << (d / "uwsgi").string() << ";\n"
           << "  scgi_temp_path " << (d / "scgi").string() << ";\n"
           << "  keepalive_requests 100000;\n"
           << "  server {\n"
           << "    listen 127.0.0.1:" << port_ << ";\n"
           << "    root " << std::filesystem::absolute(root).string() << ";\n"
           << extraLocations << "\n"
           << "    location / { }\n"
           << "  }\n"
           << "}\n";
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string conf = (d / "nginx.conf").string();
      const std::string prefix = d.string() + "/";
      ::execl(kNginx, kNginx, "-q", "-p", prefix.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (CanConnect(port_)) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;  // could not bind (the port was taken meanwhile): try another
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
  }
  throw std::runtime_error("nginx did not start");
}

NginxServer::~NginxServer() { Stop(); }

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
  if (!std::filesystem::exists(dir_.path() / "access.log", ec)) return {};
  return ReadFile(dir_.path() / "access.log");
}

}  // namespace tests
