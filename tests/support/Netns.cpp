/*
 * Enters named network namespaces and runs work, programs and connection attempts inside them. It
 * rests on setns changing only the calling thread: NetnsScope switches a thread and back, InNetns
 * does that on a thread of its own, and ConnectFrom opens its socket there. SpawnInNetns switches
 * in the forked child instead, and the pid it returns can be handed to WaitOrKill.
 */
#include "support/Netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

namespace tests {
namespace {

int OpenNetns(const std::string& name) {
  const std::string path = "/run/netns/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the network namespace " + path + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

NetnsScope::NetnsScope(const std::string& name) {
  // The path names this thread's namespace, which can differ from the main thread's. The open
  // descriptor is the way back for the destructor, which therefore has to run on the same thread.
  previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (previous_ < 0) throw std::runtime_error(std::string("cannot open this thread's network namespace: ") + std::strerror(errno));
  const int fd = OpenNetns(name);
  const int rc = ::setns(fd, CLONE_NEWNET);
  // Saved at once, because the close calls below may change errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    ::close(previous_);
    throw std::runtime_error("cannot enter the network namespace " + name + ": " + std::strerror(err));
  }
}

NetnsScope::~NetnsScope() {
  if (::setns(previous_, CLONE_NEWNET) != 0) std::terminate();  // the thread would stay in a namespace about to go
  ::close(previous_);
}

void InNetns(const std::string& name, const std::function<void()>& work) {
  // An exception leaving a thread's function would end the process, so it is carried over and
  // thrown again after the join.
  std::exception_ptr failure;
  std::thread t([&] {
    try {
      NetnsScope inside(name);
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  t.join();
  if (failure) std::rethrow_exception(failure);
}

pid_t SpawnInNetns(const std::string& name, const std::vector<std::string>& argv, const std::string& outputFile,
                   const std::vector<std::string>& environment) {
  if (argv.empty()) throw std::invalid_argument("nothing to start");
  // Everything the child needs is made before the fork: between fork and exec it may only make
  // system calls (the test process has other threads).
  const int ns = OpenNetns(name);
  const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // This process's environment with the given settings over it.
  std::vector<std::string> settings = environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The key keeps its "=", so a given "PATH=/x" replaces the inherited PATH but not PATHEXT.
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& s : environment) replaced = replaced || s.rfind(key, 0) == 0;
    if (!replaced) settings.push_back(entry);
  }
  std::vector<char*> env;
  // These pointers lead into the strings of `settings`, which must not change from here until the
  // exec.
  for (auto& e : settings) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ns);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // The child reports failure through its exit code: 126 when the setup fails, 127 when the
    // program cannot be executed.
    if (::setns(ns, CLONE_NEWNET) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || fd < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execvpe(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(ns);
  return pid;
}

// The pid must be a child of this process that nobody else reaps; otherwise waitpid fails and the
// result is -1.
int WaitOrKill(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (true) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Checked before the deadline, so a child that has already ended gives its code even with zero
    // seconds. One killed by signal 9 gives 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

int ConnectFrom(const std::string& name, const std::string& host, int port, double seconds) {
  // Stays as the answer when poll runs out of time without an event.
  int result = ETIMEDOUT;
  InNetns(name, [&] {
    // Non-blocking, so that connect returns at once and poll sets the time limit instead of the
    // kernel's much longer one.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      result = errno;
      return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
      ::close(fd);
      result = EINVAL;
      return;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      result = 0;
    } else if (errno != EINPROGRESS) {
      result = errno;
    } else {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(seconds * 1000)) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        // A writable socket only means the attempt is over; SO_ERROR tells how, with 0 for a
        // connection made.
        result = err;
      }
    }
    ::close(fd);
  });
  return result;
}

}  // namespace tests
