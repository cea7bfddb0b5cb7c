#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/net/Dns.h"
#include "engine/net/Url.h"

namespace {

using engine::net::ParseUrl;

struct UrlCase {
  std::string text;
  std::string scheme;
  std::string host;
  std::optional<int> port;
  int effectivePort;
};

TEST(UrlTest, PartsOfAbsoluteUrls) {
  const std::vector<UrlCase> cases = {
      {"http://127.0.0.1:8700/DomesticVersion", "http", "127.0.0.1", 8700, 8700},
      {"http://example.com/a/b?c=d#e", "http", "example.com", std::nullopt, 80},
      {"https://cdn.example.com", "https", "cdn.example.com", std::nullopt, 443},
      {"https://cdn.example.com:8443/", "https", "cdn.example.com", 8443, 8443},
      {"HTTPS://Cdn.Example.COM/Path", "https", "cdn.example.com", std::nullopt, 443},
      {"http://user:secret@host:81/", "http", "host", 81, 81},
      {"http://[::1]:8080/x", "http", "::1", 8080, 8080},
      {"https://[2001:DB8::1]/", "https", "2001:db8::1", std::nullopt, 443},
      {"http://host:/x", "http", "host", std::nullopt, 80},
      {"http://host:0/", "http", "host", 0, 0},
      {"http://host:65535", "http", "host", 65535, 65535},
      {"http://host?q", "http", "host", std::nullopt, 80},
      {"ws://h/", "ws", "h", std::nullopt, 80},
      {"wss://h/", "wss", "h", std::nullopt, 443},
      {"ftp://h/", "ftp", "h", std::nullopt, 21},
      {"custom+x.y-z://h:5/", "custom+x.y-z", "h", 5, 5},
      {"custom://h/", "custom", "h", std::nullopt, 0},
      {"file:///data/version.xml", "file", "", std::nullopt, 0},
      {"http://", "http", "", std::nullopt, 80},
      {"mailto:someone@example.com", "mailto", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = ParseUrl(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.effectivePort(), c.effectivePort);
  }
}

TEST(UrlTest, RejectsWhatIsNotAnAbsoluteUrl) {
  for (const std::string text : {"", "example.com/x", "/absolute/path", "relative/path", "//host/x",
                                 ":no-scheme", "1http://h/", "ht tp://h/", "http://h:99999/",
                                 "http://h:123456/", "http://h:8o/", "http://[::1/", "http://[nope]/",
                                 "http://[::1]x/", "http://bad host/", "http://h<>/"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseUrl(text), std::invalid_argument);
  }
}

TEST(ResolveHostTest, NumericAndLocalNames) {
  EXPECT_EQ(engine::net::ResolveHost("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(engine::net::ResolveHost("::1"), std::vector<std::string>{"::1"});
  EXPECT_EQ(engine::net::ResolveHost("[::1]"), std::vector<std::string>{"::1"});
  EXPECT_EQ(engine::net::ResolveHost("0:0::0:1"), std::vector<std::string>{"::1"}) << "canonical text";

  const auto local = engine::net::ResolveHost("localhost");
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front(), "127.0.0.1");
  bool seenV6 = false;
  for (const auto& a : local) {
    const bool v6 = a.find(':') != std::string::npos;
    EXPECT_FALSE(seenV6 && !v6) << "IPv4 addresses come first";
    seenV6 = seenV6 || v6;
  }
}

TEST(ResolveHostTest, FailedLookupsThrow) {
  // The .invalid domain never exists; offline, the lookup fails for the lack of a name server.
  EXPECT_THROW(engine::net::ResolveHost("no-such-host.invalid"), engine::net::ResolveError);
  EXPECT_THROW(engine::net::ResolveHost(""), std::invalid_argument);
}

}  // namespace
