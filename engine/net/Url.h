// The parts of an absolute URL that the network code needs: scheme, host and port.
//
//   auto url = engine::net::ParseUrl("https://cdn.example.com:8443/files/");
//   url.scheme == "https"; url.host == "cdn.example.com"; *url.port == 8443; url.effectivePort() == 8443
//
// The parser follows the generic URI syntax: "scheme:" then, when the text goes on with "//", an
// authority "[userinfo@]host[:port]". Scheme and host are lower-cased; an IPv6 literal's brackets
// are removed ("http://[::1]/" has host "::1"), so the host can go straight to name resolution.
// A URL without an authority ("file:///data/x", "mailto:a@b") has an empty host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine::net {

struct Url {
  std::string scheme;
  std::string host;
  std::optional<int> port;  // only when the URL spells one out
  int defaultPort = 0;      // the scheme's well-known port, 0 when it has none

  // The explicit port, else the scheme's default (0 when neither exists).
  int effectivePort() const { return port ? *port : defaultPort; }
};

// Throws std::invalid_argument when the text is not an absolute URL (no scheme, as in
// "example.com/x", "/path" or "//host/x"), or when its authority is malformed (bad characters in
// the host, an unclosed "[", a port that is not a number from 0 to 65535).
Url ParseUrl(std::string_view text);

// http 80, https 443, ws 80, wss 443, ftp 21; 0 for any other scheme (compared without case).
int DefaultPort(std::string_view scheme);

}  // namespace engine::net
