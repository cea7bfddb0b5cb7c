// Blocking host-name resolution.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace engine::net {

// A lookup that failed outright: the name does not exist, no name server answered, the resolver
// itself failed. code() is the resolver's EAI_* value.
class ResolveError : public std::runtime_error {
 public:
  ResolveError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Resolves a host name (or a numeric address, returned in its canonical text) to its addresses as
// text: IPv4 addresses first, then IPv6, each family in the resolver's order, without repeats.
// Blocks for the duration of the lookup. An IPv6 literal may come with its URL brackets.
//
// The two failure kinds differ on purpose:
//  - the name is known but has no address (the resolver answers "no address associated with the
//    name"): returns an empty list;
//  - the lookup fails outright (unknown name, no answer from the name servers, a resolver error):
//    throws ResolveError.
// An empty host throws std::invalid_argument.
std::vector<std::string> ResolveHost(const std::string& host);

}  // namespace engine::net
