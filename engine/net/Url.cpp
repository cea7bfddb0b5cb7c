/*
 * Splits an absolute URL into a lower-cased scheme, a host and a port. ParseUrl works from left to
 * right on string views: the scheme, then the authority after "//", from which it cuts user
 * information at the front and the port at the end. Path, query and fragment are not examined.
 * Malformed input leaves through Reject, which throws with the whole text in the message.
 */
#include "engine/net/Url.h"

#include <arpa/inet.h>

#include <cctype>
#include <stdexcept>

namespace engine::net {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

[[noreturn]] void Reject(std::string_view text, std::string_view why) {
  throw std::invalid_argument("Invalid URL \"" + std::string(text) + "\": " + std::string(why));
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// unreserved / pct-encoded / sub-delims of the generic syntax (a registered host name).
bool IsRegNameChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '%':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

int DefaultPort(std::string_view scheme) {
  const std::string s = Lower(scheme);
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return 0;
}

Url ParseUrl(std::string_view text) {
  // The first colon ends the scheme, so "localhost:8080/x" parses as scheme "localhost" with an
  // empty host, while "host/x:1" is rejected because "/" cannot occur in a scheme.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    Reject(text, "not an absolute URL (no scheme)");
  for (size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(text[i])) Reject(text, "not an absolute URL (no scheme)");

  Url url;
  url.scheme = Lower(text.substr(0, colon));
  url.defaultPort = DefaultPort(url.scheme);

  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return url;  // no authority, so no host
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information goes before the port search; otherwise the colon in "u:p@host" would be taken
  // for the port separator.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);

  std::string_view portText;
  bool hasPortSeparator = false;
  // Brackets are handled apart because the colons inside an IPv6 literal are not port separators.
  // For "[::1]:80", close is 4 and the literal is the 3 characters "::1".
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) Reject(text, "unclosed \"[\" in the host");
    const std::string literal(authority.substr(1, close - 1));
    in6_addr probe{};
    if (inet_pton(AF_INET6, literal.c_str(), &probe) != 1) Reject(text, "bad IPv6 address");
    url.host = Lower(literal);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') Reject(text, "unexpected text after the IPv6 address");
      hasPortSeparator = true;
      portText = after.substr(1);
    }
  } else {
    // Without a colon the host is the whole authority. With several, as in an unbracketed "::1",
    // one stays in the host and the character check rejects it.
    const size_t portColon = authority.rfind(':');
    std::string_view host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      hasPortSeparator = true;
      portText = authority.substr(portColon + 1);
    }
    for (char c : host)
      if (!IsRegNameChar(c)) Reject(text, "bad character in the host");
    url.host = Lower(host);
  }

  if (hasPortSeparator && !portText.empty()) {  // "host:" means no port, as the syntax allows
    // Five digits reach 99999 at most, so the sum below cannot overflow an int; 65536 to 99999
    // fail the later range check.
    if (portText.size() > 5) Reject(text, "port out of range");
    int port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c))) Reject(text, "port is not a number");
      port = port * 10 + (c - '0');
    }
    if (port > 65535) Reject(text, "port out of range");
    url.port = port;
  }
  return url;
}

}  // namespace engine::net
