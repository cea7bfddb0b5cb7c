// Named network namespaces (those of `ip netns`, under /run/netns) for the bad-link tests: a thread
// of the test entering one, work run on a thread inside one, and programs started inside one.
// A socket belongs to the namespace of the thread that created it, and a thread or process starts
// in the namespace of the thread that made it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tests {

// The calling thread is inside the named namespace until the object goes (then back where it was).
class NetnsScope {
 public:
  explicit NetnsScope(const std::string& name);
  ~NetnsScope();
  NetnsScope(const NetnsScope&) = delete;
  NetnsScope& operator=(const NetnsScope&) = delete;

 private:
  int previous_ = -1;
};

// Runs `work` on a new thread inside the named namespace and waits for it; what it throws is
// thrown here.
void InNetns(const std::string& name, const std::function<void()>& work);

// Starts `argv` (argv[0] a path or a name found on PATH) inside the named namespace, standard
// output and error to `outputFile` (appended; /dev/null when empty), standard input from
// /dev/null. Returns its pid; throws when it cannot be started.
pid_t SpawnInNetns(const std::string& name, const std::vector<std::string>& argv, const std::string& outputFile = {},
                   const std::vector<std::string>& environment = {});

// Waits at most `seconds` for `pid` to end; its exit code, 128 + N for a signal N, or -1 when it
// was still running (it is then killed and reaped).
int WaitOrKill(pid_t pid, double seconds);

// A TCP connection attempt from the named namespace to host:port, given up after `seconds`: 0 when
// accepted, else the errno of the failure (ECONNREFUSED: the host answered; ETIMEDOUT: nothing did).
int ConnectFrom(const std::string& name, const std::string& host, int port, double seconds);

}  // namespace tests
