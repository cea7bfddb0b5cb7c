// A bad network between the client and its servers, made of real parts: two network namespaces of
// their own (the client's and the servers'), each with a tap interface on a vde_switch, and a
// wirefilter between the two switches that delays (with jitter) and loses packets in each
// direction. A partition is an nftables table in both namespaces that drops everything arriving
// on the tap, added and removed while a test runs; packets leave their sender as on a real link
// and vanish on the way.
//
// Only the namespaces' own addresses are used (the servers 10.213.0.1, the client 10.213.0.2);
// the machine's own interfaces, routes and tables are never touched. Names carry the test
// process's pid, so parallel runs never meet. Everything (the namespaces, every process inside
// them, the run folder) goes when the object goes, and also when the test process is killed: a
// guard process started with the link waits for the test process to end and then tears down
// what is left. A link left by a run killed together with its guard is removed by the next run.
// Needs root, vde2 (vde_switch, wirefilter), nftables (nft) and iproute2 (ip).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/Requirements.h"

namespace tests {

// What the link does to each packet, in each direction (so the round trip has twice the delay
// and twice the jitter).
struct LinkShape {
  int delayMs = 0;
  int jitterMs = 0;  // the delay varies uniformly by up to this much either way
  double lossPercent = 0.0;
};

class BadLink {
 public:
  static constexpr const char* kServerAddress = "10.213.0.1";
  static constexpr const char* kClientAddress = "10.213.0.2";

  // Builds the link and waits until the client reaches the server namespace over it. Throws
  // std::runtime_error with what failed.
  explicit BadLink(LinkShape shape);
  ~BadLink();
  BadLink(const BadLink&) = delete;
  BadLink& operator=(const BadLink&) = delete;

  // Changes delay, jitter and loss at once, while traffic flows.
  void Reshape(LinkShape shape);
  // On: nothing crosses the link in either direction; off: the link heals.
  void Partition(bool on);
  bool partitioned() const { return partitioned_; }

  const std::string& clientNetns() const { return client_; }
  const std::string& serverNetns() const { return server_; }
  // A folder for the run's files (servers' content and logs), removed with the link.
  const std::filesystem::path& folder() const { return folder_; }

  // The TCP payload bytes that have reached the client's network stack over the link so far (an
  // nftables counter on its input; nothing a partition drops): the packets' bytes less the IPv4
  // and TCP headers (with timestamps, as Linux sends them) of each. What arrives twice
  // (retransmissions) counts twice.
  int64_t ClientPayloadBytes() const;

  // Removes links of earlier runs whose test process is gone.
  static void RemoveStale();

 private:
  void Build(LinkShape shape);
  void Teardown();
  void Wirefilter(const std::string& command);

  std::string client_;
  std::string server_;
  std::filesystem::path folder_;
  pid_t guard_ = -1;
  int guardPipe_ = -1;
  bool partitioned_ = false;
};

// Whether the machine can build the link: root, and the programs it runs.
std::optional<MissingTool> CheckBadLink();

}  // namespace tests

// The test needs the bad link (tests/support/BadLink.h).
#define QM_REQUIRE_BADLINK() QM_REQUIRE(::tests::CheckBadLink())
