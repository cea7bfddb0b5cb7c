// A real nginx serving a folder on 127.0.0.1 at a free port, with its own configuration in a
// temporary folder; stopped when the object goes. For end-to-end tests of the content update.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/TestPlayer.h"

namespace tests {

// Where an nginx listens: by default a free port on 127.0.0.1 of the test's own network; or a
// fixed address and port inside a named network namespace (support/Netns.h), which only the
// namespace's own programs and those joined to it reach.
struct NginxPlace {
  std::string netns;  // empty: the test's own network
  std::string host = "127.0.0.1";
  int port = 80;      // used inside a namespace
  // An access log line per request with what the bad-link tests read: the request line, the
  // status, the Range header asked for and the body bytes sent.
  bool transferLog = false;
};

class NginxServer {
 public:
  // Serves `root`. `extraLocations` is pasted into the server block (for instance a location that
  // answers with a status).
  // `workerUser` ("nobody nogroup"): run as a stock nginx does, a master process with workers
  // under that user and group (the master must run as root); empty: one process as the caller.
  explicit NginxServer(const std::filesystem::path& root, const std::string& extraLocations = {},
                       const std::string& workerUser = {}, const NginxPlace& place = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  static bool Available();
  // Where the tests expect the nginx executable.
  static std::string Path();
  int port() const { return port_; }
  std::string url() const { return "http://" + place_.host + ":" + std::to_string(port_); }
  // Lines of the access log so far.
  std::string accessLog() const;
  void Stop();

 private:
  TempDir dir_;
  NginxPlace place_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A port on 127.0.0.1 that nothing listens on (at the time of the call).
int FreePort();

}  // namespace tests
