/*
 * Fronts a shared detail::Transfer record. The setters fill it, Send() copies the options in and
 * hands it to a pump, and the getters then read what the pump writes there. Body, headers and
 * handler can change only until the request is sent or disposed. Because the record is held by
 * shared_ptr, the pump and a waiting coroutine can keep it after the request object is gone.
 * Dispose(), which the destructor also runs, takes the record back from the pump before dropping
 * the handler.
 */
#include "engine/net/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/core/Player.h"
#include "engine/net/WebRequestPump.h"
#include "engine/net/WebTransfer.h"

namespace engine::net {
namespace {

// A token of the HTTP syntax (method and header names).
bool IsToken(std::string_view s) {
  // An empty string would pass the loop below, so it is turned away first. "X-Id" is accepted, "X
  // Id" fails at the space.
  if (s.empty()) return false;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c))) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string_view ToString(WebRequestResult result) {
  switch (result) {
    case WebRequestResult::InProgress: return "InProgress";
    case WebRequestResult::Success: return "Success";
    case WebRequestResult::ConnectionError: return "ConnectionError";
    case WebRequestResult::ProtocolError: return "ProtocolError";
    case WebRequestResult::DataProcessingError: return "DataProcessingError";
    case WebRequestResult::Aborted: return "Aborted";
  }
  return "Unknown";
}

WebRequest::WebRequest(std::string url, std::string method) : t_(std::make_shared<detail::Transfer>()) {
  if (!IsToken(method)) throw std::invalid_argument("WebRequest: invalid method \"" + method + "\"");
  t_->url = std::move(url);
  t_->method = std::move(method);
}

WebRequest::~WebRequest() { Dispose(); }

void WebRequest::SetBody(std::string bytes) {
  if (t_->sent || t_->disposed) throw std::logic_error("WebRequest: the body is set before sending");
  t_->body = std::move(bytes);
  t_->hasBody = true;
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  if (t_->sent || t_->disposed) throw std::logic_error("WebRequest: headers are set before sending");
  if (!IsToken(name)) throw std::invalid_argument("WebRequest: invalid header name \"" + name + "\"");
  // CR or LF would end the header and start another line; a NUL would cut it short, since the pump
  // gives curl each line as a C string.
  if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
    throw std::invalid_argument("WebRequest: header " + name + " has a line break");
  t_->headers.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SetDownloadHandler(std::unique_ptr<DownloadHandler> handler) {
  if (t_->sent || t_->disposed) throw std::logic_error("WebRequest: the handler is set before sending");
  t_->handler = std::move(handler);
}

DownloadHandler* WebRequest::downloadHandler() const { return t_->handler.get(); }

void WebRequest::Send() { Send(WebRequestPump::Of(Player::Current())); }

void WebRequest::Send(WebRequestPump& pump) {
  if (t_->disposed) throw std::logic_error("WebRequest: sent after Dispose");
  if (t_->sent) throw std::logic_error("WebRequest: sent twice");
  // Negative options become 0, which reads as not set. These are copies, so changing the public
  // fields after sending does not affect the transfer.
  t_->timeout = std::max(0, timeout);
  t_->stallTimeout = std::max(0, stallTimeout);
  t_->connectTimeout = std::max(0, connectTimeout);
  t_->maxBytes = maxBytes;
  t_->receiveBufferBytes = std::clamp(receiveBufferBytes, 0, 10 << 20);
  t_->lowSpeedLimit = std::max<int64_t>(0, lowSpeedLimit);
  t_->lowSpeedTime = std::max(0, lowSpeedTime);
  t_->caInfo = caInfo;
  // The pump uses the handler without a null check when it starts and finishes a transfer, so one
  // must exist by now.
  if (!t_->handler) t_->handler = std::make_unique<DownloadHandlerBuffer>();
  pump.Start(t_);
  // Set last: if Start() throws because the pump is not attached, the request still counts as
  // unsent and can go to another pump.
  t_->sent = true;
}

void WebRequest::WaitBlocking() {
  if (!t_->sent) throw std::logic_error("WebRequest: waited on before it was sent");
  if (t_->pump && !t_->done) t_->pump->Complete(*t_);
}

const std::string& WebRequest::url() const { return t_->url; }
const std::string& WebRequest::method() const { return t_->method; }
bool WebRequest::isDone() const { return t_->done; }
WebRequestResult WebRequest::result() const { return t_->result; }

bool WebRequest::isNetworkError() const {
  const auto r = t_->result;
  return r == WebRequestResult::ConnectionError || r == WebRequestResult::DataProcessingError ||
         r == WebRequestResult::Aborted;
}

long WebRequest::responseCode() const { return t_->responseCode; }
const std::string& WebRequest::error() const { return t_->error; }
int WebRequest::curlCode() const { return t_->curlCode; }
uint64_t WebRequest::downloadedBytes() const { return t_->downloaded; }

float WebRequest::progress() const {
  if (t_->result == WebRequestResult::Success) return 1.0f;
  if (t_->expected <= 0) return 0.0f;
  // 50 of 200 announced bytes give 0.25; the cap below holds the value at 1 if more arrives than
  // was announced.
  const double p = static_cast<double>(t_->downloaded) / static_cast<double>(t_->expected);
  return static_cast<float>(std::min(1.0, p));
}

const HeaderList& WebRequest::responseHeaders() const { return t_->responseHeaders; }

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  return std::string(HeaderValue(t_->responseHeaders, name));
}

std::string_view WebRequest::text() const {
  if (auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(t_->handler.get())) return buffer->text();
  return {};
}

engine::WaitUntil WebRequest::Wait() const {
  // Captures the record rather than this, so the wait stays valid if the request is destroyed;
  // Dispose() sets done, which lets the coroutine resume.
  return engine::WaitUntil{[t = t_] { return t->done; }};
}

void WebRequest::Dispose() {
  if (!t_ || t_->disposed) return;
  // A transfer that has finished but is not yet published still has done unset, so it reads as
  // Aborted below.
  if (t_->pump) t_->pump->Abort(*t_);
  if (!t_->done) {
    t_->result = WebRequestResult::Aborted;
    t_->error = "Request aborted";
    t_->curlCode = CURLE_ABORTED_BY_CALLBACK;
    t_->done = true;
  }
  // Must follow Abort(), which may still call End(false) on the handler.
  t_->handler.reset();
  t_->disposed = true;
}

}  // namespace engine::net
