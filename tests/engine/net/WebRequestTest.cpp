// Web requests against real servers on 127.0.0.1 (HTTP and HTTPS in the test process).
// The HTTP server library was built with these options (its pkg-config flags pass them too); its
// header must see the same.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Coroutine.h"
#include "engine/core/SceneObject.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "engine/net/WebRequestPump.h"
#include "support/TestPlayer.h"

#if defined(__SANITIZE_THREAD__)
// The HTTP server library is a prebuilt, uninstrumented shared object: the thread sanitizer cannot
// see its own synchronisation and reports races between its worker threads. Only that library is
// exempt; races in the code under test still fail the run.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\ncalled_from_lib:libcpp-httplib.so\n";
}
#endif

namespace {

using engine::net::DownloadHandlerFile;
using engine::net::WebRequest;
using engine::net::WebRequestPump;
using engine::net::WebRequestResult;
using namespace std::chrono_literals;

constexpr size_t kHalfSize = 32 * 1024;

std::string Payload(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Blocks a server thread until the test lets go (or a generous bound passes).
void Hold(const std::atomic<bool>& release) {
  for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(10ms);
}

// An HTTP or HTTPS server on 127.0.0.1 with the routes the tests use.
class TestServer {
 public:
  explicit TestServer(const std::filesystem::path& cert = {}, const std::filesystem::path& key = {}) {
    if (cert.empty()) {
      server_ = std::make_unique<httplib::Server>();
    } else {
      server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
      if (!server_->is_valid()) throw std::runtime_error("TLS server set-up failed");
    }
    tls_ = !cert.empty();
    auto& s = *server_;
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100000);
    s.set_keep_alive_timeout(1);  // idle connections end soon, so that stopping does not wait long
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        remotePorts_.insert(req.remote_port);
        ++requests_;
      }
      if (req.path == "/method") {  // any method, also ones the router does not know
        res.set_content(req.method, "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Got-Test", req.get_header_value("X-Test"));
      res.set_header("X-Got-Type", req.get_header_value("Content-Type"));
      res.set_content(req.method + "\n" + req.body, "text/plain");
    };
    s.Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Patch("/echo", echo);
    s.Delete("/echo", echo).Options("/echo", echo);
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 204) res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    // A body of unknown length: no range can be served, the whole body comes (200).
    s.Get("/whole", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset > 0) {
          sink.done();
          return true;
        }
        const std::string body = Payload(4096);
        return sink.write(body.data(), body.size());
      });
    });
    // A 206 whatever was asked, from the first byte.
    s.Get("/from-zero", [](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      res.set_header("Content-Range", "bytes 0-9/10");
      res.set_content("0123456789", "application/octet-stream");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(Payload(1 << 20), "application/octet-stream");
    });
    // Half of a body of known size, then the rest once the test releases it.
    s.Get("/half", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(2 * kHalfSize, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 const std::string part = Payload(2 * kHalfSize).substr(offset, kHalfSize);
                                 if (offset > 0) Hold(releaseHalf);
                                 return sink.write(part.data(), part.size());
                               });
    });
    // A few bytes, then nothing until the test ends.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("partial", 7);
        Hold(release);
        sink.done();
        return true;
      });
    });
    // The answer comes only when the test ends.
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      Hold(release);
      res.set_content("late", "text/plain");
    });
    // 1 KiB every 10 ms for 1.2 s: slow, but never quiet for long.
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      const auto end = std::chrono::steady_clock::now() + 1200ms;
      res.set_chunked_content_provider("application/octet-stream", [end](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(10ms);
        if (std::chrono::steady_clock::now() >= end) {
          sink.done();
          return true;
        }
        return sink.write(std::string(1024, 't').data(), 1024);
      });
    });
    // An endless trickle; notes when the client went away.
    s.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(5ms);
        if (release) {
          sink.done();
          return true;
        }
        if (!sink.write(std::string(1024, 'd').data(), 1024)) {
          clientGone = true;
          return false;
        }
        return true;
      });
    });

    port_ = s.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(2ms);
  }

  ~TestServer() {
    release = true;
    releaseHalf = true;
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
  }
  size_t connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return remotePorts_.size();
  }
  size_t requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  std::atomic<bool> release{false};
  std::atomic<bool> releaseHalf{false};
  std::atomic<bool> clientGone{false};

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::set<int> remotePorts_;
  size_t requests_ = 0;
};

// A server that answers every request with the request's own bytes, exactly as they arrived
// (one request per connection), to check what goes over the wire.
class RawEchoServer {
 public:
  RawEchoServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawEchoServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      size_t need = std::string::npos;
      while (need == std::string::npos || request.size() < need) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
        const size_t end = request.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
          size_t length = 0;
          const size_t at = request.find("Content-Length: ");
          if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
          need = end + 4 + length;
        }
      }
      const std::string response = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(request.size()) + "\r\n\r\n" + request;
      send(c, response.data(), response.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A port on 127.0.0.1 that listens with a full accept queue and never accepts: the kernel drops
// the SYN of every further connection, so connecting to it never completes.
class UnansweredPort {
 public:
  UnansweredPort() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 0);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Connections that complete fill the queue; the first one left hanging shows it is full.
    for (int i = 0; i < 8; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers_.push_back(fd);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 200) == 0) {
        full_ = true;
        break;
      }
    }
  }
  ~UnansweredPort() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  int port() const { return port_; }
  bool full() const { return full_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

// The server goes last: the player's connections close before it stops.
class WebRequestTest : public ::testing::Test {
 public:
  TestServer server;
  tests::TestPlayer tp;
  WebRequestPump& pump = WebRequestPump::Of(tp.player());

  // Runs frames (sleeping in the pump's wait in between) until pred holds; bounded.
  template <class Pred>
  bool StepUntil(Pred pred, int maxFrames = 400) {
    return tp.StepUntil(pred, maxFrames, 1.0 / 60.0, [&] { pump.WaitForActivity(50); });
  }
  bool Finish(WebRequest& r) { return StepUntil([&] { return r.isDone(); }); }

  std::unique_ptr<WebRequest> Send(const std::string& url, const std::string& method = "GET") {
    auto r = std::make_unique<WebRequest>(url, method);
    r->Send();
    return r;
  }
};

struct MethodCase {
  std::string method;
  bool withBody;
  std::string body;
  std::string contentType;  // sent; empty: none
  std::string expectedType;
  std::string expectedText;
};

TEST_F(WebRequestTest, MethodsSendBodyAndHeadersToTheServer) {
  const std::vector<MethodCase> cases = {
      {"GET", false, "", "", "", "GET\n"},
      {"POST", true, R"({"a":1})", "application/json", "application/json", "POST\n{\"a\":1}"},
      {"POST", true, std::string("raw\0bytes", 9), "", "application/octet-stream", std::string("POST\nraw\0bytes", 14)},
      {"POST", false, "", "", "application/octet-stream", "POST\n"},
      {"PUT", true, "put body", "text/plain", "text/plain", "PUT\nput body"},
      {"PATCH", true, "patch", "", "application/octet-stream", "PATCH\npatch"},
      {"DELETE", false, "", "", "", "DELETE\n"},
      {"OPTIONS", false, "", "", "", "OPTIONS\n"},
      {"HEAD", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " body=" + c.body);
    WebRequest r(server.url("/echo"), c.method);
    if (c.withBody) r.SetBody(c.body);
    r.SetRequestHeader("X-Test", "value " + c.method);
    if (!c.contentType.empty()) r.SetRequestHeader("Content-Type", c.contentType);
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
    EXPECT_EQ(r.responseCode(), 200);
    EXPECT_EQ(r.text(), c.expectedText);
    EXPECT_EQ(r.GetResponseHeader("x-method"), c.method);
    EXPECT_EQ(r.GetResponseHeader("X-Got-Test"), "value " + c.method);
    EXPECT_EQ(r.GetResponseHeader("X-Got-Type"), c.expectedType);
    EXPECT_TRUE(r.error().empty());
  }
}

TEST_F(WebRequestTest, WhatGoesOverTheWire) {
  RawEchoServer raw;
  struct Case {
    std::string method;
    bool withBody;
    std::string body;
    std::string head;  // the request line
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"GET", true, "1", "GET /a HTTP/1.1\r\n",
       {"\r\nContent-Length: 1\r\n", "\r\nContent-Type: application/json\r\n", "\r\nX-Empty:\r\n"},
       {"Expect:", "x-www-form-urlencoded"}},
      {"PROPFIND", false, "", "PROPFIND /a HTTP/1.1\r\n", {"\r\nX-Empty:\r\n"}, {"Content-Length"}},
      {"POST", true, std::string(70000, 'b'), "POST /a HTTP/1.1\r\n",
       {"\r\nContent-Length: 70000\r\n"}, {"Expect:", "100-continue"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    WebRequest r(raw.url("/a"), c.method);
    if (c.withBody) r.SetBody(c.body);
    if (c.method == "GET") r.SetRequestHeader("Content-Type", "application/json");
    r.SetRequestHeader("X-Empty", "");
    r.Send();
    ASSERT_TRUE(Finish(r));
    ASSERT_EQ(r.result(), WebRequestResult::Success) << r.error();
    const std::string wire(r.text());
    EXPECT_TRUE(wire.starts_with(c.head)) << wire.substr(0, 200);
    EXPECT_TRUE(wire.ends_with("\r\n\r\n" + c.body));
    for (const auto& p : c.present) EXPECT_NE(wire.find(p), std::string::npos) << p;
    for (const auto& a : c.absent) EXPECT_EQ(wire.find(a), std::string::npos) << a;
  }
}

TEST_F(WebRequestTest, RequestsRejectMalformedMethodsAndHeaders) {
  EXPECT_THROW(WebRequest("http://127.0.0.1/", ""), std::invalid_argument);
  EXPECT_THROW(WebRequest("http://127.0.0.1/", "GET /x HTTP/1.1\r\n"), std::invalid_argument);
  WebRequest r("http://127.0.0.1/");
  EXPECT_THROW(r.SetRequestHeader("X-A", "v\r\nX-Injected: 1"), std::invalid_argument);
  EXPECT_THROW(r.SetRequestHeader("Bad Name", "v"), std::invalid_argument);
}

struct StatusCase {
  std::string path;
  WebRequestResult result;
  long code;
  std::string text;
  std::string error;
};

TEST_F(WebRequestTest, StatusCodesDecideTheResult) {
  const std::vector<StatusCase> cases = {
      {"/status/200", WebRequestResult::Success, 200, "status 200", ""},
      {"/status/204", WebRequestResult::Success, 204, "", ""},
      {"/status/404", WebRequestResult::ProtocolError, 404, "status 404", "HTTP/1.1 404 Not Found"},
      {"/status/500", WebRequestResult::ProtocolError, 500, "status 500", "HTTP/1.1 500 Internal Server Error"},
      {"/redirect", WebRequestResult::Success, 200, "GET\n", ""},
  };
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (const auto& c : cases) requests.push_back(Send(server.url(c.path)));
  ASSERT_TRUE(StepUntil([&] {
    for (auto& r : requests)
      if (!r->isDone()) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = *requests[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.result(), c.result) << ToString(r.result()) << " " << r.error();
    EXPECT_EQ(r.responseCode(), c.code);
    EXPECT_EQ(r.text(), c.text);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.isHttpError(), c.result == WebRequestResult::ProtocolError);
    EXPECT_FALSE(r.isNetworkError());
  }
}

TEST_F(WebRequestTest, ConnectionFailuresAreNetworkErrors) {
  auto refused = Send("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  auto timedOut = std::make_unique<WebRequest>(server.url("/slow"));
  timedOut->timeout = 1;
  timedOut->Send();
  auto stalled = std::make_unique<WebRequest>(server.url("/stall"));
  stalled->stallTimeout = 1;
  stalled->Send();
  auto badUrl = Send("http://[::1/");
  auto unsupported = Send("gopher://127.0.0.1/");

  for (auto* r : {refused.get(), timedOut.get(), stalled.get(), badUrl.get(), unsupported.get()}) {
    SCOPED_TRACE(r->url());
    ASSERT_TRUE(Finish(*r));
    EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_FALSE(r->isHttpError());
    EXPECT_FALSE(r->error().empty());
    EXPECT_EQ(r->progress(), 0.0f);
  }
  EXPECT_EQ(refused->responseCode(), 0);
  EXPECT_NE(timedOut->error().find("timed out"), std::string::npos) << timedOut->error();
  // The stalled one got its first bytes and then failed for the lack of more.
  EXPECT_EQ(stalled->downloadedBytes(), 7u);
  EXPECT_EQ(stalled->text(), "partial");
  EXPECT_NE(stalled->error().find("stalled"), std::string::npos) << stalled->error();
  EXPECT_EQ(pump.active(), 0u);
}

// A server that never completes the connection: the connect time-out ends the request, with no
// stall limit or overall time-out set.
TEST_F(WebRequestTest, AConnectionThatNeverCompletesEndsAtTheConnectTimeout) {
  UnansweredPort port;
  ASSERT_TRUE(port.full()) << "the accept queue never filled";
  WebRequest r("http://127.0.0.1:" + std::to_string(port.port()) + "/");
  r.connectTimeout = 1;
  r.Send();
  ASSERT_TRUE(Finish(r)) << "still connecting";
  EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
  EXPECT_EQ(r.curlCode(), CURLE_OPERATION_TIMEDOUT) << r.error();
}

TEST_F(WebRequestTest, TheStallLimitSparesSteadyTransfers) {
  WebRequest r(server.url("/trickle"));
  r.stallTimeout = 1;  // shorter than the whole transfer, longer than any pause in it
  r.Send();
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
  EXPECT_GT(r.downloadedBytes(), 0u);
}

TEST_F(WebRequestTest, FileUrlsReadFiles) {
  const auto file = tp.root() / "folder with space" / "data.bin";
  const std::string content = Payload(100000);
  tests::WriteFile(file, content);
  std::string url = "file://" + file.string();
  for (size_t at; (at = url.find(' ')) != std::string::npos;) url.replace(at, 1, "%20");

  auto present = Send(url);
  auto missing = Send("file://" + (tp.root() / "missing.txt").string());
  ASSERT_TRUE(Finish(*present));
  ASSERT_TRUE(Finish(*missing));
  EXPECT_EQ(present->result(), WebRequestResult::Success) << present->error();
  EXPECT_EQ(present->text(), content);
  EXPECT_EQ(present->downloadedBytes(), content.size());
  EXPECT_EQ(present->progress(), 1.0f);
  EXPECT_EQ(present->responseCode(), 0);
  EXPECT_EQ(missing->result(), WebRequestResult::ConnectionError);
  EXPECT_TRUE(missing->isNetworkError());
  EXPECT_FALSE(missing->error().empty());
}

TEST_F(WebRequestTest, DownloadsStreamIntoAFile) {
  const auto target = tp.root() / "download.bin";
  WebRequest r(server.url("/big"));
  auto handler = std::make_unique<DownloadHandlerFile>(target);
  auto* file = handler.get();
  r.SetDownloadHandler(std::move(handler));
  r.Send();
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
  EXPECT_EQ(tests::ReadFile(target), Payload(1 << 20));
  EXPECT_EQ(r.downloadedBytes(), 1u << 20);
  EXPECT_EQ(file->written(), 1u << 20);
  EXPECT_EQ(r.progress(), 1.0f);
  EXPECT_TRUE(r.text().empty()) << "the body went to the file only";
}

TEST_F(WebRequestTest, FailedFileDownloadsLeaveNoFile) {
  struct Case {
    std::string path;
    std::filesystem::path target;
    WebRequestResult result;
  };
  const std::vector<Case> cases = {
      {"/status/404", tp.root() / "error.bin", WebRequestResult::ProtocolError},
      {"/big", tp.root() / "no-such-folder" / "x.bin", WebRequestResult::DataProcessingError},
      {"/big", tp.root(), WebRequestResult::DataProcessingError},  // a folder is not a file
      // A link at the path is never written through, even when it points nowhere yet.
      {"/big", tp.root() / "link.bin", WebRequestResult::DataProcessingError},
  };
  std::filesystem::create_symlink(tp.root() / "planted.bin", tp.root() / "link.bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    WebRequest r(server.url(c.path));
    r.SetDownloadHandler(std::make_unique<DownloadHandlerFile>(c.target));
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.result(), c.result) << r.error();
    if (c.result == WebRequestResult::DataProcessingError) {
      EXPECT_TRUE(r.isNetworkError());
      EXPECT_NE(r.error().find(c.target.string()), std::string::npos) << r.error();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(tp.root() / "error.bin"));
  EXPECT_TRUE(std::filesystem::is_directory(tp.root())) << "an existing folder is left alone";
  EXPECT_FALSE(std::filesystem::exists(tp.root() / "planted.bin")) << "written through the link";
}

// A handler that takes a few bytes and then refuses, by result or by exception.
struct PickyHandler : engine::net::DownloadHandler {
  bool throws = false;
  size_t taken = 0;
  bool Receive(const char*, size_t size) override {
    if (taken > 0) {
      if (throws) throw std::runtime_error("picky handler threw");
      error_ = "picky handler is full";
      return false;
    }
    taken += size;
    return true;
  }
};

TEST_F(WebRequestTest, AFailingHandlerStopsTheTransfer) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "refuses");
    WebRequest r(server.url("/drip"));
    auto handler = std::make_unique<PickyHandler>();
    handler->throws = throws;
    r.SetDownloadHandler(std::move(handler));
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.result(), WebRequestResult::DataProcessingError);
    EXPECT_TRUE(r.isNetworkError());
    EXPECT_EQ(r.error(), throws ? "picky handler threw" : "picky handler is full");
    EXPECT_GT(r.downloadedBytes(), 0u);
  }
}

TEST_F(WebRequestTest, ProgressFollowsTheBytesOfAKnownSize) {
  WebRequest r(server.url("/half"));
  r.Send();
  EXPECT_EQ(r.progress(), 0.0f);
  ASSERT_TRUE(StepUntil([&] { return r.downloadedBytes() >= kHalfSize; }));
  tp.Step();
  EXPECT_FALSE(r.isDone());
  EXPECT_EQ(r.downloadedBytes(), kHalfSize);
  EXPECT_FLOAT_EQ(r.progress(), 0.5f);
  server.releaseHalf = true;
  ASSERT_TRUE(Finish(r));
  EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
  EXPECT_EQ(r.downloadedBytes(), 2 * kHalfSize);
  EXPECT_EQ(r.progress(), 1.0f);
  EXPECT_EQ(r.text(), Payload(2 * kHalfSize));
}

// A file handler continuing a partial file: the answer to the range decides what the file becomes.
TEST_F(WebRequestTest, APartialFileContinuesAsTheAnswerToItsRangeSays) {
  using Resume = DownloadHandlerFile::Resume;
  const std::string big = Payload(1 << 20);
  constexpr size_t kKept = 1000;
  // The partial file holds kKept bytes of the body and some that go (past the offset).
  const std::string partial = big.substr(0, kKept) + "stale tail";
  struct Case {
    const char* name;
    std::string path;
    WebRequestResult result;
    Resume resumed;
    std::string file;  // what the file holds afterwards
    bool hardLink = false;
  };
  // The test server serves ranges of the bodies it knows whole (/big): the other answers are
  // asked for without a range, as what matters is only what comes back.
  const Case cases[] = {
      {"206 from the offset: appended", "/big", WebRequestResult::Success, Resume::Appended, big},
      {"200 (no range served): started over", "/whole", WebRequestResult::Success, Resume::Restarted, Payload(4096)},
      {"206 from elsewhere: refused, the file untouched", "/from-zero", WebRequestResult::DataProcessingError,
       Resume::RangeRefused, big.substr(0, kKept)},
      {"an error answer: its body is not written", "/status/503", WebRequestResult::ProtocolError, Resume::None,
       big.substr(0, kKept)},
      {"a partial file with another name is not cut", "/big", WebRequestResult::DataProcessingError, Resume::None,
       partial, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = tp.root() / "partial.bin";
    const auto other = tp.root() / "other-name.bin";
    std::filesystem::remove(target);
    std::filesystem::remove(other);
    tests::WriteFile(target, partial);
    if (c.hardLink) std::filesystem::create_hard_link(target, other);
    WebRequest r(server.url(c.path));
    if (c.path == "/big") r.SetRequestHeader("Range", "bytes=" + std::to_string(kKept) + "-");
    auto handler = std::make_unique<DownloadHandlerFile>(target);
    handler->resumeFrom = kKept;
    handler->removeFileOnFailure = false;
    auto* file = handler.get();
    r.SetDownloadHandler(std::move(handler));
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.result(), c.result) << r.error();
    EXPECT_EQ(file->resumed(), c.resumed);
    EXPECT_EQ(tests::ReadFile(target), c.file);
    if (c.result == WebRequestResult::Success) {
      EXPECT_EQ(file->size(), c.file.size());
    }
    if (c.hardLink) {
      EXPECT_EQ(tests::ReadFile(other), partial) << "the other name keeps its bytes";
    }
  }
}

TEST_F(WebRequestTest, DisposeAbortsAtAnyTime) {
  const auto target = tp.root() / "drip.bin";
  auto r = std::make_unique<WebRequest>(server.url("/drip"));
  r->SetDownloadHandler(std::make_unique<DownloadHandlerFile>(target));
  r->Send();
  ASSERT_TRUE(StepUntil([&] { return r->downloadedBytes() > 0; }));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(pump.active(), 1u);

  r->Dispose();
  EXPECT_TRUE(r->isDone()) << "done at once, without a frame";
  EXPECT_EQ(r->result(), WebRequestResult::Aborted);
  EXPECT_TRUE(r->isNetworkError());
  EXPECT_EQ(r->downloadHandler(), nullptr);
  EXPECT_EQ(pump.active(), 0u);
  EXPECT_FALSE(std::filesystem::exists(target)) << "the partial file is removed";
  r->Dispose();
  tp.StepFrames(3);
  EXPECT_EQ(r->result(), WebRequestResult::Aborted);
  for (int i = 0; i < 500 && !server.clientGone; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.clientGone) << "the connection was closed";
  EXPECT_THROW(r->Send(), std::logic_error);

  // Before sending, after finishing, and by destruction in flight.
  WebRequest unsent(server.url("/echo"));
  unsent.Dispose();
  EXPECT_TRUE(unsent.isDone());
  EXPECT_EQ(unsent.result(), WebRequestResult::Aborted);
  auto finished = Send(server.url("/echo"));
  ASSERT_TRUE(Finish(*finished));
  finished->Dispose();
  EXPECT_EQ(finished->result(), WebRequestResult::Success);
  EXPECT_TRUE(finished->text().empty()) << "the data is released";
  auto destroyed = Send(server.url("/slow"));
  tp.Step();
  destroyed.reset();
  EXPECT_EQ(pump.active(), 0u);
  tp.StepFrames(2);
}

TEST_F(WebRequestTest, ManyConcurrentRequestsShareAFewConnections) {
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < 300; ++i) {
    auto r = std::make_unique<WebRequest>(server.url("/echo"), "POST");
    r->SetBody(std::to_string(i));
    r->Send();
    requests.push_back(std::move(r));
  }
  EXPECT_EQ(pump.active(), 300u);
  ASSERT_TRUE(StepUntil([&] { return pump.active() == 0; }, 4000));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(requests[i]->result(), WebRequestResult::Success) << requests[i]->error();
    ASSERT_EQ(requests[i]->text(), "POST\n" + std::to_string(i));
  }
  EXPECT_EQ(server.requests(), 300u);
  EXPECT_LE(server.connections(), 8u);
}

TEST_F(WebRequestTest, SequentialRequestsReuseOneConnection) {
  for (int i = 0; i < 50; ++i) {
    auto r = Send(server.url("/echo"));
    ASSERT_TRUE(Finish(*r));
    ASSERT_EQ(r->result(), WebRequestResult::Success) << r->error();
  }
  EXPECT_EQ(server.requests(), 50u);
  EXPECT_EQ(server.connections(), 1u);
}

TEST_F(WebRequestTest, ThePlayerGoingAwayAbortsItsRequests) {
  auto other = std::make_unique<tests::TestPlayer>();
  auto& otherPump = WebRequestPump::Of(other->player());
  EXPECT_FALSE(otherPump.WaitForActivity(10000)) << "returns at once when idle";
  WebRequest r(server.url("/slow"));
  r.Send(otherPump);
  other->Step();
  EXPECT_EQ(otherPump.active(), 1u);
  EXPECT_EQ(pump.active(), 0u) << "each player has its own pump";
  other.reset();
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(r.result(), WebRequestResult::Aborted);
  r.Dispose();
}

// --- The frame rule and coroutines ---------------------------------------------------------------

struct Observer : engine::Component {
  std::string url;
  std::unique_ptr<WebRequest> request;
  uint64_t sentFrame = 0;
  bool doneInUpdate = false;
  std::vector<uint64_t> mismatchFrames;  // frames whose Update and LateUpdate disagreed
  uint64_t firstDoneFrame = 0;
  uint64_t frame() { return player().time().frameCount(); }
  void Update() override {
    if (!request) {
      request = std::make_unique<WebRequest>(url);
      request->Send();
      sentFrame = frame();
      EXPECT_FALSE(request->isDone());
    }
    doneInUpdate = request->isDone();
    if (doneInUpdate && !firstDoneFrame) firstDoneFrame = frame();
  }
  void LateUpdate() override {
    if (request->isDone() != doneInUpdate) mismatchFrames.push_back(frame());
  }
};

TEST_F(WebRequestTest, CompletionIsPublishedBeforeTheComponentsOfAFrame) {
  const auto file = tp.root() / "a.txt";
  tests::WriteFile(file, "file text");
  for (const std::string& url : {"file://" + file.string(), server.url("/echo")}) {
    SCOPED_TRACE(url);
    auto* o = engine::SceneObject::Create("Observer")->AddComponent<Observer>();
    o->url = url;
    ASSERT_TRUE(StepUntil([&] { return o->firstDoneFrame != 0; }));
    tp.Step();
    EXPECT_TRUE(o->mismatchFrames.empty());
    EXPECT_GT(o->firstDoneFrame, o->sentFrame);
    if (url.starts_with("file:")) {
      EXPECT_EQ(o->firstDoneFrame, o->sentFrame + 1) << "a file read is done in the next frame";
      EXPECT_EQ(o->request->text(), "file text");
    } else {
      EXPECT_EQ(o->request->text(), "GET\n");
    }
  }

  // Outside of frames nothing changes, however long the wait.
  auto r = Send(server.url("/echo"));
  for (int i = 0; i < 5; ++i) pump.WaitForActivity(20);
  EXPECT_FALSE(r->isDone());
  ASSERT_TRUE(Finish(*r));
}

struct Host : engine::Component {};

TEST_F(WebRequestTest, CoroutinesAwaitRequests) {
  auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
  const auto file = tp.root() / "b.txt";
  tests::WriteFile(file, "awaited");
  struct Seen {
    std::string viaWait, viaAwait;
    uint64_t resumedFrame = 0;
  } seen;
  tp.Step();
  const uint64_t startFrame = tp.player().time().frameCount();
  host->StartCoroutine([](std::string fileUrl, std::string httpUrl, Seen& s, Host* h) -> engine::Coroutine {
    auto a = std::make_unique<WebRequest>(fileUrl);
    a->Send();
    co_await a->Wait();
    s.resumedFrame = h->player().time().frameCount();
    s.viaWait = std::string(a->text());
    auto b = std::make_unique<WebRequest>(httpUrl, "POST");
    b->SetBody("body");
    b->Send();
    co_await *b;
    s.viaAwait = std::string(b->text());
  }("file://" + file.string(), server.url("/echo"), seen, host));
  ASSERT_TRUE(StepUntil([&] { return !seen.viaAwait.empty(); }));
  EXPECT_EQ(seen.resumedFrame, startFrame + 1);
  EXPECT_EQ(seen.viaWait, "awaited");
  EXPECT_EQ(seen.viaAwait, "POST\nbody");
  EXPECT_EQ(tp.player().runningCoroutines(), 0u);

  // A coroutine stopped while it waits releases its request with it.
  host->StartCoroutine([](std::string url) -> engine::Coroutine {
    auto r = std::make_unique<WebRequest>(url);
    r->Send();
    co_await r;
  }(server.url("/slow")));
  tp.Step();
  EXPECT_EQ(pump.active(), 1u);
  host->StopAllCoroutines();
  tp.Step();  // the player lets go of stopped coroutines in its next pass
  EXPECT_EQ(pump.active(), 0u);
}

// --- HTTPS ---------------------------------------------------------------------------------------

// A self-signed certificate for the IP address 127.0.0.1 and its key, written as PEM files.
void MakeCertificate(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test server"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                            std::pair{NID_subject_key_identifier, "hash"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  std::FILE* c = std::fopen(certFile.c_str(), "wb");
  std::FILE* k = std::fopen(keyFile.c_str(), "wb");
  ASSERT_TRUE(c && k);
  PEM_write_X509(c, cert);
  PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(c);
  std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST_F(WebRequestTest, HttpsVerifiesThePeerAndItsName) {
  const auto cert = tp.root() / "server.crt";
  const auto key = tp.root() / "server.key";
  MakeCertificate(cert, key);
  TestServer tls(cert, key);
  struct Case {
    std::string what;
    std::string host;
    bool withCa;
    bool ok;
    std::string errorPart;
  };
  const std::vector<Case> cases = {
      {"unknown issuer", "127.0.0.1", false, false, "certificate"},
      {"trusted", "127.0.0.1", true, true, ""},
      {"name mismatch", "localhost", true, false, "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebRequest r(tls.url("/echo", c.host));
    if (c.withCa) r.caInfo = cert;
    r.Send();
    ASSERT_TRUE(Finish(r));
    if (c.ok) {
      EXPECT_EQ(r.result(), WebRequestResult::Success) << r.error();
      EXPECT_EQ(r.text(), "GET\n");
    } else {
      EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
      EXPECT_NE(r.error().find(c.errorPart), std::string::npos) << r.error();
      EXPECT_TRUE(r.text().empty());
    }
  }
  EXPECT_EQ(tls.requests(), 1u) << "only the verified connection carried a request";
}

}  // namespace
