/*
 * Sends blocking account requests over HTTP and keeps the player online on the game peer by
 * heartbeats. Start hooks the component to the peer: a Connected event sends the stored token, a
 * successful OnlineACK switches the heartbeat on, and Update then sends requests at the set
 * interval and closes the connection when answers stay away. Refusals, send failures and a closed
 * connection end in DispacheOfflineEvt, which disconnects, resets the heartbeat and tells the
 * offline subscribers. The current instance, the subscribers, the token and the authority file
 * live in the player's state rather than in the component.
 */
#include "net/NetworkMgr.h"

#include <curl/curl.h>

#include <stdexcept>

#include "engine/app/Application.h"
#include "engine/app/Log.h"
#include "engine/app/SecureStore.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/util/Excerpt.h"
#include "engine/util/Json.h"
#include "net/JsonMessageReflector.h"
#include "net/Message.h"
#include "net/Msg.h"
#include "net/TCPNetworkMgr.h"
#include "ui/UIMgr.h"

using engine::Log;
using NetworkCore::MessagePtr;

namespace {

// Three kinds of state, each made on first use: the offline subscribers (script callbacks among
// them) must not be older than the Lua environment, while hosts set the trusted authorities and
// may read the token before any script runs.
struct AccountState {
  engine::Ref<NetworkMgr> instance;
  // Kept outside the component, so subscribers stay when a new manager replaces the old one.
  NetworkCore::CallbackList<std::string> onOffline;
};
struct TokenState {
  // Empty means not loaded yet; see token().
  std::string token;  // the cache
  std::unique_ptr<engine::SecureStore> store;
};
struct TrustState {
  std::string caFile;
};
AccountState& State() { return engine::Player::Current().state().Get<AccountState>(); }
TokenState& Tokens() { return engine::Player::Current().state().Get<TokenState>(); }

engine::SecureStore& Store() {
  auto& s = Tokens();
  if (!s.store) s.store = std::make_unique<engine::SecureStore>(engine::Player::Current().application().persistentDataPath());
  return *s.store;
}

// A code missing from the table gives the general unknown-error text, so callers can pass codes
// straight from the server.
std::string HeartBeatText(int32_t code) {
  const auto& table = Msg::HBError::HeartBeatError();
  auto it = table.find(code);
  return it == table.end() ? std::string(Message::unknowError) : it->second;
}

// ---- the waiting panel, through the UI manager when there is one ----

constexpr const char* kWaitView = "WaitView";

void CloseWaitView(UIMgr* ui) {
  if (ui == nullptr) {
    Log::Info("WaitView: there is no UI manager; nothing to close");
    return;
  }
  if (ui->IsOpen(kWaitView)) ui->Close(kWaitView);
}

void OpenWaitView(UIMgr* ui) {
  if (ui == nullptr) {
    Log::Info("WaitView: there is no UI manager; the waiting panel is not shown");
    return;
  }
  // An open panel is closed first, so the call below starts from a closed one.
  CloseWaitView(ui);
  ui->Open(kWaitView, std::any(), false, nullptr);
}

// Names of the HTTP status codes, as answers report them.
std::string StatusName(long code) {
  switch (code) {
    case 100: return "Continue";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "NonAuthoritativeInformation";
    case 204: return "NoContent";
    case 205: return "ResetContent";
    case 206: return "PartialContent";
    case 300: return "Ambiguous";
    case 301: return "Moved";
    case 302: return "Redirect";
    case 303: return "RedirectMethod";
    case 304: return "NotModified";
    case 307: return "RedirectKeepVerb";
    case 308: return "PermanentRedirect";
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 408: return "RequestTimeout";
    case 409: return "Conflict";
    case 413: return "RequestEntityTooLarge";
    case 415: return "UnsupportedMediaType";
    case 429: return "TooManyRequests";
    case 500: return "InternalServerError";
    case 501: return "NotImplemented";
    case 502: return "BadGateway";
    case 503: return "ServiceUnavailable";
    case 504: return "GatewayTimeout";
    // A code without a name is reported as its digits, so 418 gives "418".
    default: return std::to_string(code);
  }
}

// UTF-8 text as ISO-8859-1 bytes; characters outside it become '?'.
std::string ToLatin1(const std::string& text) {
  // The lead byte gives the sequence length and the top bits, and each following byte adds six
  // more. For example C3 A9 gives 3 << 6 | 0x29 = 0xE9, which fits in one byte, while E2 82 AC
  // gives 0x20AC and becomes '?'. The bound on i + k stops a sequence cut off at the end of the
  // text from reading past it.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0) { cp = c & 0x07; len = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; len = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; len = 2; }
    for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += len;
  }
  return out;
}

// A reading failure without the bytes it quotes: an answer may carry a token.
std::string Where(const std::string& why) {
  // Everything from the first " near " on is dropped, because the quoted input follows it.
  const size_t near = why.find(" near ");
  return near == std::string::npos ? why : why.substr(0, near);
}

}  // namespace

// ---- one request ----

// An account request is a request of the platform's web request pump, waited on where it is
// made: TLS verification, the trusted authorities, the time-outs and the answer's cap are the
// pump's own rules.
struct NetworkMgr::HttpRequest {
  std::unique_ptr<engine::net::WebRequest> web;
};

// Builds the request without sending it. Any failure, a malformed address included, is logged and
// returned as null, which callers must check.
NetworkMgr::HttpRequestPtr NetworkMgr::CreateHttpRequest(const std::string& url, HttpVerb Method,
                                                         const std::string& PostData, bool keepAlive) {
  try {
    // Account requests speak HTTP(S) only, whatever the configured address says.
    const engine::net::Url parsed = engine::net::ParseUrl(url);
    if (parsed.scheme != "http" && parsed.scheme != "https")
      throw std::runtime_error("The URI prefix is not recognized: " + engine::Excerpt(url, 80));
    // Indexed by the value of HttpVerb, so the order here must match that enumeration.
    static const char* kVerbs[] = {"GET", "POST", "PUT", "DELETE"};
    auto r = std::make_shared<HttpRequest>();
    r->web = std::make_unique<engine::net::WebRequest>(url, kVerbs[static_cast<int>(Method)]);
    engine::net::WebRequest& web = *r->web;
    web.SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    if (!keepAlive) web.SetRequestHeader("Connection", "close");
    // A body is set for a non-empty POST or PUT only. POST bytes go out as they are, while PUT
    // text is converted to ISO-8859-1.
    if (Method == HttpVerb::POST && !PostData.empty()) {
      web.SetBody(PostData);
    } else if (Method == HttpVerb::PUT && !PostData.empty()) {
      web.SetBody(ToLatin1(PostData));
    }
    // The constants are in milliseconds and the request takes whole seconds; the integer division
    // drops the remainder, so 1500 would become 1.
    web.connectTimeout = static_cast<int>(kTimeoutMs / 1000);
    web.stallTimeout = static_cast<int>(kTimeoutMs / 1000);
    web.timeout = static_cast<int>(kDeadlineMs / 1000);
    web.maxBytes = kMaxAnswerBytes;
    // The file is read here, so a later SetTrustedCaFile affects only requests created after it.
    web.caInfo = TrustedCaFile();
    return r;
  } catch (const std::exception& e) {
    Log::Info(std::string(e.what()));
    return nullptr;
  }
}

// Sends the request and waits on the calling thread, then reports through onReceive before
// returning. The callback runs inside the try block: if it throws, the exception is logged and the
// callback is called a second time with false and the exception's text. It must therefore cope
// with two calls, and SendRequest relies on this to reject unreadable answers.
void NetworkMgr::DoReceive(const HttpRequestPtr& req, const std::function<void(bool, const std::string&)>& onReceive) {
  if (!req || !req->web || !onReceive) return;
  engine::net::WebRequest& web = *req->web;
  try {
    web.Send();
    web.WaitBlocking();
    using engine::net::WebRequestResult;
    const WebRequestResult result = web.result();
    // A protocol error still carries a status code, so it is let through and described by the
    // checks below.
    if (result != WebRequestResult::Success && result != WebRequestResult::ProtocolError) {
      if (web.curlCode() == CURLE_OPERATION_TIMEDOUT) throw std::runtime_error("The operation has timed out.");
      throw std::runtime_error(engine::Excerpt(web.error(), 200));
    }
    const long status = web.responseCode();
    // Statuses from 400 up take the exception path and are logged there. Other statuses except 200
    // are reported as failures directly: 204 gives "Request failed. Received HTTP NoContent".
    if (status >= 400) {
      throw std::runtime_error(engine::Format("The remote server returned an error: ({0}) {1}.", status,
                                              StatusName(status)));
    }
    if (status != 200) {
      onReceive(false, engine::Format("Request failed. Received HTTP {0}", StatusName(status)));
      web.Dispose();
      return;
    }
    onReceive(true, std::string(web.text()));
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()));
    onReceive(false, e.what());
  }
  web.Dispose();
}

// Posts the record as JSON and hands the answer to recieveCallback before returning; the calling
// thread is blocked meanwhile. An absent answer stands for failure of any kind: no request, a
// transport or status error, an empty text or an unreadable record.
void NetworkMgr::SendRequest(const std::string& relativePath, const NetworkCore::MessageObject* req,
                             const NetworkCore::MessageType& ackType,
                             std::function<void(const MessagePtr&)> recieveCallback) {
  if (!recieveCallback) {
    Log::Error("recieveCallback is null.");
    return;
  }
  UIMgr* ui = UIMgr::Instance();
  OpenWaitView(ui);
  const std::string url = accountBaseURI_ + "/" + relativePath;
  std::string json;
  // Without a record the text stays empty and CreateHttpRequest sets no body.
  if (req != nullptr) json = req->messageType().toJson(*req).dump();
  MessagePtr answer;
  auto request = CreateHttpRequest(url, HttpVerb::POST, json, false);
  if (request) {
    DoReceive(request, [&](bool ok, const std::string& text) {
      // May run twice when the parsing below throws; the second time the panel is no longer open
      // and CloseWaitView leaves it alone.
      CloseWaitView(ui);
      if (!ok || text.empty()) {
        Log::Error(text);
        answer = nullptr;
        return;
      }
      // The failures name where the text went wrong, never what it says: an answer may carry a token.
      std::string why;
      engine::json::Limits limits;
      limits.maxBytes = static_cast<size_t>(kMaxAnswerBytes);
      const nlohmann::json j = engine::json::Read(text, &why, limits);
      // The throws from here on land in DoReceive's catch, which calls this lambda again with ok
      // false; that call logs the reason and leaves the answer absent.
      if (j.is_discarded()) throw std::runtime_error("the answer is not valid JSON: " + Where(why));
      if (!j.is_object()) throw std::runtime_error("the answer is not a JSON object");
      MessagePtr record = ackType.create();
      ackType.fromJson(j, *record);
      // Assigned only after fromJson has succeeded, so a half-read record never reaches the
      // callback.
      answer = std::move(record);
    });
    request.reset();  // the transfer is released before the answer is handed on
  } else {
    // DoReceive was not called, so its lambda cannot close the panel.
    CloseWaitView(ui);
  }
  try {
    recieveCallback(answer);
  } catch (const std::exception& e) {
    Log::Error("the account answer's callback failed: {0}", std::string(e.what()));
  }
}

// ---- component ----

NetworkMgr* NetworkMgr::Instance() { return State().instance.get(); }
NetworkCore::CallbackList<std::string>& NetworkMgr::onOffline() { return State().onOffline; }

std::string NetworkMgr::token() {
  auto& s = Tokens();
  // An empty cache counts as not loaded, so while no token is stored each call asks the store
  // again.
  if (s.token.empty()) s.token = Store().Get(Token).value_or(std::string());
  return s.token;
}

void NetworkMgr::setToken(const std::string& value) {
  Tokens().token = value;
  Store().Set(Token, value);
}

void NetworkMgr::SetTrustedCaFile(const std::string& file) {
  engine::Player::Current().state().Get<TrustState>().caFile = file;
}
std::string NetworkMgr::TrustedCaFile() { return engine::Player::Current().state().Get<TrustState>().caFile; }

// Only stores the settings; nothing connects until ConnectHeartBeatServer. SendRequest puts the
// slash between accountHost and the path.
void NetworkMgr::Init(const std::string& accountHost, const std::string& heartbeatHost, float heartbeatInterval) {
  accountBaseURI_ = accountHost;
  heartbeatBaseHost_ = heartbeatHost;
  _heartbeatInterval = heartbeatInterval;
}

void NetworkMgr::Awake() {
  auto& s = State();
  NetworkMgr* previous = s.instance.get();
  // The newest component wins. The old one's OnDestroy clears the instance only if it still points
  // to itself, so it cannot wipe the entry set below, whenever it runs.
  if (previous != nullptr && previous != this) player().Destroy(previous);
  s.instance = engine::Ref<NetworkMgr>(gameObject().GetComponent<NetworkMgr>());
}

// Enabling the component again leaves the heartbeat off until the next successful OnlineACK.
void NetworkMgr::OnEnable() { _startSendHeartBeat = false; }

void NetworkMgr::Start() {
  auto peer = TCPNetworkMgr::GamePeer();
  if (!peer) {
    Log::Error("NetworkMgr: there is no game peer to register on (the TCP network manager comes first)");
    return;
  }
  // The handlers reach this component through a weak handle: a destroyed one hears nothing.
  engine::Ref<NetworkMgr> self(gameObject().GetComponent<NetworkMgr>());
  // Turns a member function into a handler that looks the component up at each call and does
  // nothing once it is gone. The `this` passed along with each registration is only the identity
  // by which OnDestroy removes it.
  auto guarded = [self](void (NetworkMgr::*fn)(const MessagePtr&)) {
    return [self, fn](const MessagePtr& m) {
      if (NetworkMgr* mgr = self.get()) (mgr->*fn)(m);
    };
  };
  peer->RegisterMessage<Msg::OnlineACK>(guarded(&NetworkMgr::OnOnlineACK), this);
  peer->RegisterMessage<Msg::OfflineACK>(guarded(&NetworkMgr::OnOfflineACK), this);
  peer->RegisterMessage<Msg::HeartBeatACK>(guarded(&NetworkMgr::OnHeartBeatACK), this);
  // The token is read when the connection opens, so one set after Start is still used. With an
  // empty token nothing is sent, and the heartbeat stays off.
  peer->RegisterEvent(NetworkEvent::Connected, [self](const MessagePtr&) {
    if (NetworkMgr* mgr = self.get()) mgr->SendOnlineREQ(NetworkMgr::token());
  }, this);
  peer->RegisterEvent(NetworkEvent::Closed, [self](const MessagePtr&) {
    if (NetworkMgr* mgr = self.get()) mgr->DispacheOfflineEvt(HeartBeatText(0));
  }, this);
  // Set only once all handlers are in place; when Start found no peer, OnDestroy has nothing to
  // remove.
  registered_ = true;
}

void NetworkMgr::OnDestroy() {
  auto& s = State();
  if (s.instance.get() == this) s.instance = {};
  if (!registered_) return;
  if (auto peer = TCPNetworkMgr::GamePeer()) {
    peer->UnRegisterMessage<Msg::OnlineACK>(this);
    peer->UnRegisterMessage<Msg::OfflineACK>(this);
    peer->UnRegisterMessage<Msg::HeartBeatACK>(this);
    peer->UnRegisterEvent(NetworkEvent::Connected, this);
    peer->UnRegisterEvent(NetworkEvent::Closed, this);
  }
}

void NetworkMgr::Update() {
  if (!_startSendHeartBeat) return;
  auto peer = TCPNetworkMgr::GamePeer();
  if (!peer || !peer->Ready()) return;
  const double real = player().time().realtimeSinceStartup();
  // A negative unansweredSince_ means no request is waiting. With an interval of 5 seconds and
  // heartbeatAnswerIntervals at 3, a request waiting since second 100 closes the connection on the
  // first update at or after second 115. This is tested before sending, so no further request goes
  // out on a connection given up.
  if (unansweredSince_ >= 0 && real - unansweredSince_ >= heartbeatAnswerIntervals * _heartbeatInterval) {
    Log::Warning("NetworkMgr: no heartbeat answer for {0} seconds; closing the game connection",
                 real - unansweredSince_);
    _startSendHeartBeat = false;
    unansweredSince_ = -1.0;
    DisconnectHeartBeatServer();  // its Closed event goes offline
    return;
  }
  const float now = static_cast<float>(real);
  if (now - _lastSendHeartbeatTime >= _heartbeatInterval) {
    // Moved before the send, so a failed one is not tried again on the next frame.
    _lastSendHeartbeatTime = now;
    SendHeartBeatREQ();
  }
}

// ---- heartbeat ----

void NetworkMgr::ConnectHeartBeatServer() {
  try {
    auto peer = TCPNetworkMgr::GamePeer();
    if (!peer) throw std::runtime_error("there is no game peer");
    // A live connection is stopped before the new start, so calling this while connected
    // reconnects. Any exception becomes an offline event with the text of code 100.
    if (peer->socket() && peer->socket()->IsConnected()) peer->Stop();
    peer->Start(heartbeatBaseHost_);
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()));
    DispacheOfflineEvt(HeartBeatText(100));
  }
}

void NetworkMgr::DisconnectHeartBeatServer() {
  auto peer = TCPNetworkMgr::GamePeer();
  if (peer && peer->socket()) peer->Stop();
}

// Sends now or goes offline; nothing is queued for later. A peer that is missing or not ready
// gives the text of code 101, and an exception gives that of code 102 followed by its reason.
template <class T>
void NetworkMgr::SendWhenReady(const T& msg) {
  try {
    auto peer = TCPNetworkMgr::GamePeer();
    if (peer && peer->Ready()) {
      peer->SendMsg(msg);
    } else {
      DispacheOfflineEvt(HeartBeatText(101));
    }
  } catch (const std::exception& e) {
    Log::Error(std::string(e.what()));
    DispacheOfflineEvt(HeartBeatText(102) + e.what());
  }
}

// T needs a Token field, as OnlineREQ and OfflineREQ have. An empty token is quietly ignored and
// raises no offline event.
template <class T>
void NetworkMgr::SendTokenMessage(const std::string& token) {
  if (token.empty()) return;
  T msg;
  msg.Token = token;
  SendWhenReady(msg);
}

void NetworkMgr::SendOnlineREQ(const std::string& token) { SendTokenMessage<Msg::OnlineREQ>(token); }
void NetworkMgr::SendOfflineREQ(const std::string& token) { SendTokenMessage<Msg::OfflineREQ>(token); }
void NetworkMgr::SendHeartBeatREQ() {
  auto peer = TCPNetworkMgr::GamePeer();
  const bool sending = peer && peer->Ready();
  SendWhenReady(Msg::HeartBeatREQ{});
  // The time of the oldest unanswered request is kept: sends at seconds 10, 15 and 20 without an
  // answer leave it at 10. Moving it on each send would keep Update from ever noticing a silent
  // server.
  if (sending && unansweredSince_ < 0) unansweredSince_ = player().time().realtimeSinceStartup();
}

void NetworkMgr::OnOnlineACK(const MessagePtr& msg) {
  const auto* ack = dynamic_cast<const Msg::OnlineACK*>(msg.get());
  // An absent record or one of another type counts as a refusal.
  if (ack == nullptr || !ack->Success) {
    DispacheOfflineEvt(HeartBeatText(103));
    return;
  }
  // Switched on before the first send, because a failing send switches it off through
  // DispacheOfflineEvt; the other order would turn it back on after going offline.
  _startSendHeartBeat = true;
  SendHeartBeatREQ();
}

void NetworkMgr::OnOfflineACK(const MessagePtr& msg) {
  const auto* ack = dynamic_cast<const Msg::OfflineACK*>(msg.get());
  // Any offline answer ends the connection, whatever its code; the code only selects the text, and
  // an absent record uses that of code 0.
  DispacheOfflineEvt(HeartBeatText(ack ? ack->Code : 0));
}

void NetworkMgr::OnHeartBeatACK(const MessagePtr& msg) {
  const auto* ack = dynamic_cast<const Msg::HeartBeatACK*>(msg.get());
  // Even a refusal is an answer, so the wait ends before the result is looked at.
  unansweredSince_ = -1.0;
  if (ack == nullptr || !ack->Success) DispacheOfflineEvt(HeartBeatText(3));
}

void NetworkMgr::DispacheOfflineEvt(const std::string& msg) {
  // The connection and the heartbeat state are cleared before the subscribers are called, so one
  // that reconnects at once does not have its new connection stopped by this call.
  DisconnectHeartBeatServer();
  _startSendHeartBeat = false;
  unansweredSince_ = -1.0;
  onOffline().Invoke(msg);
}
