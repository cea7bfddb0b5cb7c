/*
 * Builds and steers a delayed, lossy link between two network namespaces by running ip,
 * vde_switch, wirefilter and nft through the shell. The constructor clears leftovers of dead runs,
 * forks the guard shell and then calls Build, which sets up each side, the byte counter and the
 * wire, and probes until the far side answers. Reshape talks to the running wirefilter over its
 * management socket, while Partition loads and deletes nftables tables. The methods share the two
 * namespace names and the run folder. Teardown and the guard run the same generated script, so the
 * guard can finish a cleanup that was cut short.
 */
#include "support/BadLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/Command.h"
#include "support/Netns.h"

namespace tests {
namespace {

namespace fs = std::filesystem;

// The tap interfaces, one in each namespace (names are per namespace, so runs never meet).
constexpr const char* kClientTap = "qmc0";
constexpr const char* kServerTap = "qms0";
// IPv4 (20) and TCP with the timestamp option (32) of each packet.
constexpr int64_t kPacketHeaderBytes = 20 + 32;
// RemoveStale's two patterns spell this prefix out again, so a change here has to be made there
// too.
constexpr const char* kPrefix = "qmbl-";

// Numbers the links of one process, so that several alive together get different namespaces and
// folders.
std::atomic<int> gLinks{0};

// A non-zero status becomes an exception, so Build stops at the first failed step. Cleanup calls
// RunCommand directly instead, because it has to carry on when something is already gone.
std::string Run(const std::string& command) {
  const CommandResult r = RunCommand(command);
  if (r.status != 0) throw std::runtime_error("bad link: `" + command + "` failed (" + std::to_string(r.status) + "): " + r.output);
  return r.output;
}

// Makes one shell word: a quote inside closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Kills every process inside the namespaces (but `keep`), deletes them and the folder.
std::string TeardownScript(const std::vector<std::string>& namespaces, const fs::path& folder, pid_t keep) {
  std::string list;
  for (const auto& ns : namespaces) list += " " + Quote(ns);
  const std::string k = std::to_string(keep);
  // The script kills first, then looks up to 50 times, 0.1 s apart, for processes still inside,
  // since a namespace lives on while a process is in it. A `keep` of 0 matches no process, so
  // nothing is spared. The closing `true` makes the script succeed even when there was nothing to
  // remove.
  return "for ns in" + list + "; do for p in $(ip netns pids \"$ns\" 2>/dev/null); do [ \"$p\" = " + k +
         " ] || kill -9 \"$p\" 2>/dev/null; done; done; "
         "for i in $(seq 1 50); do left=0; for ns in" + list + "; do for p in $(ip netns pids \"$ns\" 2>/dev/null); do "
         "[ \"$p\" = " + k + " ] || left=1; done; done; [ $left = 0 ] && break; sleep 0.1; done; "
         "for ns in" + list + "; do ip netns del \"$ns\" 2>/dev/null; done; rm -rf " + Quote(folder.string()) + "; true";
}

// A delay of 50 with a jitter of 10 gives "50+10U", U asking for a uniform spread; without jitter
// it is just "50".
std::string DelaySpec(const LinkShape& s) {
  std::string d = std::to_string(s.delayMs);
  if (s.jitterMs > 0) d += "+" + std::to_string(s.jitterMs) + "U";
  return d;
}

// The stream prints 2.5 as "2.5", where std::to_string would give "2.500000".
std::string LossSpec(const LinkShape& s) {
  std::ostringstream o;
  o << s.lossPercent;
  return o.str();
}

// The condition is tested before the clock, so it runs at least once, and again after each 20 ms
// sleep.
bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

// Returns the first requirement that is not met, or nullopt when the link can be built.
std::optional<MissingTool> CheckBadLink() {
  if (auto m = CheckTool("root", ::geteuid() == 0, "the bad-link tests make network namespaces and need root",
                         "run them as root (CI does)"))
    return m;
  for (const char* tool : {"vde_switch", "wirefilter", "nft", "ip"})
    if (auto m = CheckOnPath(tool)) return m;
  if (auto m = CheckTool("tun", ::access("/dev/net/tun", R_OK | W_OK) == 0, "/dev/net/tun",
                         "the kernel's tun device is needed for the link's tap interfaces"))
    return m;
  return std::nullopt;
}

void BadLink::RemoveStale() {
  const CommandResult list = RunCommand("ip netns list");
  if (list.status != 0) return;
  // For "qmbl-123-0-c" group 1 is "qmbl-123-0", the folder's name, and group 2 is "123", the
  // owner's pid.
  static const std::regex name(R"(^(qmbl-([0-9]+)-[0-9]+)-[cs]\b)");
  std::istringstream in(list.output);
  std::string line;
  std::vector<std::string> stale;
  std::vector<fs::path> folders;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, name)) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(m[2]));
    // Signal 0 only asks whether the pid exists. Just ESRCH proves the owner gone; another error,
    // such as EPERM, means a process is there, so its link stays. errno is read only after kill
    // has failed.
    if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    // ip may print an id after the name, as in "name (id: 0)"; cutting at the first space leaves
    // the name.
    stale.push_back(line.substr(0, line.find(' ')));
    folders.push_back(fs::temp_directory_path() / m[1].str());
  }
  for (size_t i = 0; i < stale.size(); ++i) RunCommand(TeardownScript({stale[i]}, folders[i], 0));
  // Folders of runs whose namespaces already went.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    std::smatch m;
    const std::string base = e.path().filename().string();
    static const std::regex folder(R"(^qmbl-([0-9]+)-[0-9]+$)");
    if (!std::regex_match(base, m, folder)) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(m[1]));
    if (owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
}

BadLink::BadLink(LinkShape shape) {
  // Runs before this link has a name or a folder, and skips names with this process's pid, so
  // other links of the same process are left alone.
  RemoveStale();
  const std::string id = kPrefix + std::to_string(::getpid()) + "-" + std::to_string(gLinks++);
  client_ = id + "-c";
  server_ = id + "-s";
  folder_ = fs::temp_directory_path() / id;
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  // Mode 755 lets programs running as another user enter and read the folder, while only the owner
  // can write.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);

  // The guard: a shell in a session of its own, reading a pipe whose only writer is this process
  // (close-on-exec, so no program the tests start holds it). The pipe's end is this process's end.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // The script is put together before the fork, so the child has only system calls left to make.
  const std::string script = "cat > /dev/null; " + TeardownScript({client_, server_}, folder_, 0);
  // The guard starts before Build creates anything, so a test process killed halfway through
  // building is cleaned up as well.
  guard_ = ::fork();
  if (guard_ == 0) {
    ::setsid();
    ::dup2(fds[0], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  // Holding this end open keeps the guard's cat waiting. The kernel closes it however the process
  // ends, and cat then reads end of file and the teardown runs.
  guardPipe_ = fds[1];
  if (guard_ < 0) {
    ::close(guardPipe_);
    guardPipe_ = -1;
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  try {
    Build(shape);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the half-built link has to be removed
    // here.
    Teardown();
    throw;
  }
}

void BadLink::Build(LinkShape shape) {
  const std::string f = folder_.string();
  for (const auto& [ns, tap, address] : {std::tuple{client_, kClientTap, kClientAddress},
                                         std::tuple{server_, kServerTap, kServerAddress}}) {
    Run("ip netns add " + ns);
    Run("ip -n " + ns + " link set lo up");
    // IPv4 only: no router solicitations or other chatter on the link.
    Run("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    const std::string side = ns == client_ ? "c" : "s";
    Run("ip netns exec " + ns + " vde_switch -daemon -tap " + tap + " -s " + Quote(f + "/" + side + ".sock") + " -p " +
        Quote(f + "/" + side + ".pid"));
    // The daemon may return before its tap and control socket are ready. The address can only be
    // set once the tap exists, and wirefilter needs the socket.
    if (!WaitFor([&] { return RunCommand("ip -n " + ns + " link show " + tap).status == 0 &&
                              fs::exists(folder_ / (side + ".sock") / "ctl"); }, 10))
      throw std::runtime_error("bad link: vde_switch made no " + std::string(tap) + " in " + ns);
    Run("ip -n " + ns + " addr add " + address + "/24 dev " + tap);
    Run("ip -n " + ns + " link set " + tap + " up");
  }
  // What reaches the client's own stack over the link (after a partition's drop): the count the
  // tests read as bytes received.
  const fs::path count = folder_ / "count.nft";
  std::ofstream(count) << "table inet qmcount {\n  counter received { }\n  chain in {\n"
                       << "    type filter hook input priority 0; policy accept;\n    iifname \"" << kClientTap
                       << "\" counter name \"received\"\n  }\n}\n";
  Run("ip netns exec " + client_ + " nft -f " + Quote(count.string()));
  // The wire between the two switches; it runs in the client's namespace (it only uses the
  // switches' local sockets), so that tearing the namespaces down takes it too.
  Run("ip netns exec " + client_ + " wirefilter --daemon -v " + Quote(f + "/c.sock") + ":" + Quote(f + "/s.sock") +
      " -d " + DelaySpec(shape) + " -l " + LossSpec(shape) + " -M " + Quote(f + "/wire.mgmt") + " --pidfile " +
      Quote(f + "/wire.pid"));
  if (!WaitFor([&] { return fs::exists(folder_ / "wire.mgmt"); }, 10))
    throw std::runtime_error("bad link: wirefilter did not start");
  // Over the link: a refused connection to a port nothing listens on is the server namespace's
  // answer. A lossy link may lose the first attempts.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Each attempt may take 2 s, so 20 of them bound the wait at about 40 s. Only timeouts and an
    // unreachable host are worth another try, as lost packets can cause both.
    const int r = ConnectFrom(client_, kServerAddress, 9, 2.0);
    if (r == ECONNREFUSED) return;
    if (r != ETIMEDOUT && r != EHOSTUNREACH)
      throw std::runtime_error(std::string("bad link: connecting over it failed: ") + std::strerror(r));
  }
  throw std::runtime_error("bad link: the server namespace cannot be reached over the link");
}

BadLink::~BadLink() { Teardown(); }

void BadLink::Teardown() {
  // This process is spared because its own pid is listed when its main thread is inside one of the
  // namespaces. The guard is still waiting at this point, so it takes over if the process dies
  // during the script.
  RunCommand(TeardownScript({client_, server_}, folder_, ::getpid()));
  if (guardPipe_ >= 0) {
    ::close(guardPipe_);  // the guard finds nothing left and ends
    guardPipe_ = -1;
  }
  if (guard_ > 0) {
    // The guard runs its script once more over what is now gone. Reaping it leaves no zombie, and
    // resetting both members makes a second call skip these steps.
    WaitOrKill(guard_, 30);
    guard_ = -1;
  }
}

void BadLink::Wirefilter(const std::string& command) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder_ / "wire.mgmt").string();
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("bad link: cannot reach wirefilter's management socket: " + why);
  }
  const std::string line = command + "\n";
  std::string answer;
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
  // test process.
  bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Each command is answered after the prompt with a numbered line ("1000 Success" when it took).
  static const std::regex reply(R"((^|\n|\$ )(1[0-9]{3}) ([^\n]*))");
  std::smatch m;
  while (sent && std::chrono::steady_clock::now() < until && !std::regex_search(answer, m, reply)) {
    pollfd p{fd, POLLIN, 0};
    // The short poll lets the loop look at the 5 s deadline again even when nothing arrives.
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    // An answer may come in pieces, so the pattern is matched against all that has been read so
    // far.
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Searching again covers each way out of the loop: a failed send, a timeout, a closed connection
  // or a reply with another code.
  if (!std::regex_search(answer, m, reply) || m[2] != "1000")
    throw std::runtime_error("bad link: wirefilter refused `" + command + "`: " + answer);
}

// Two separate commands: if the first is refused it throws and the loss stays as it was.
void BadLink::Reshape(LinkShape shape) {
  Wirefilter("delay " + DelaySpec(shape));
  Wirefilter("loss " + LossSpec(shape));
}

void BadLink::Partition(bool on) {
  // Turning off a partition that is not on would try to delete a table that does not exist, and
  // Run would throw.
  if (on == partitioned_) return;
  for (const auto& [ns, tap] : {std::pair{client_, kClientTap}, std::pair{server_, kServerTap}}) {
    if (on) {
      const fs::path rules = folder_ / (ns + ".nft");
      // The ingress hook comes before the IP stack, so dropped packets never reach the input chain
      // that counts received bytes.
      std::ofstream(rules) << "table netdev qmpartition {\n  chain in {\n    type filter hook ingress device \"" << tap
                           << "\" priority 0; policy drop;\n  }\n}\n";
      Run("ip netns exec " + ns + " nft -f " + Quote(rules.string()));
    } else {
      Run("ip netns exec " + ns + " nft delete table netdev qmpartition");
    }
  }
  partitioned_ = on;
}

int64_t BadLink::ClientPayloadBytes() const {
  const std::string out = Run("ip netns exec " + client_ + " nft -j list counter inet qmcount received");
  const auto j = nlohmann::json::parse(out);
  for (const auto& item : j.at("nftables")) {
    // nft's JSON list also holds entries of other kinds, such as its metainfo, which are passed
    // over.
    if (!item.contains("counter")) continue;
    const auto& c = item.at("counter");
    // One packet of 1500 bytes counts as 1500 - 52 = 1448 bytes of payload.
    return c.at("bytes").get<int64_t>() - c.at("packets").get<int64_t>() * kPacketHeaderBytes;
  }
  throw std::runtime_error("bad link: no count of received bytes in: " + out);
}

}  // namespace tests
