// The account back end: typed account requests posted as JSON over HTTPS while the waiting panel
// shows, and the online heartbeat over the game peer, which turns every loss of the online state
// into an offline notification with a user-facing text. Keeps the login token in the secure store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "NetworkCore/CallbackList.h"
#include "engine/core/Component.h"
#include "net/MessageRecord.h"

class NetworkMgr : public engine::Component {
  QM_COMPONENT(NetworkMgr)

 public:
  static constexpr const char* Token = "TOKEN";
  enum class HttpVerb : int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3 };
  // Each phase of an account request (connect, then every wait for the answer's bytes).
  static constexpr long kTimeoutMs = 2000;
  // The whole exchange (connecting, sending, the answer) ends after three such phases at the
  // latest, so an answer trickling a byte at a time cannot hold the main thread.
  static constexpr long kDeadlineMs = 3 * kTimeoutMs;
  // The longest answer read; a longer one fails the request.
  static constexpr int64_t kMaxAnswerBytes = int64_t{1} << 20;

  // One prepared account request.
  struct HttpRequest;
  using HttpRequestPtr = std::shared_ptr<HttpRequest>;

  static NetworkMgr* Instance();
  // The offline notification (process-wide; safe to subscribe from any thread).
  static NetworkCore::CallbackList<std::string>& onOffline();

  // The login token: cached, else the stored one, else the empty text.
  static std::string token();
  static void setToken(const std::string& value);

  // A file of certificate authorities trusted for the account service instead of the system's
  // (development servers); empty: the system's store. Verification is always on.
  static void SetTrustedCaFile(const std::string& file);
  static std::string TrustedCaFile();

  void Init(const std::string& accountHost, const std::string& heartbeatHost, float heartbeatInterval);

  // Posts `req` to accountBaseURI + "/" + relativePath and calls `recieveCallback` exactly once
  // with the answer read as a TAck, or with an absent answer on any failure.
  template <class TReq, class TAck>
  void SendREQ(const std::string& relativePath, const std::shared_ptr<TReq>& req,
               std::function<void(std::shared_ptr<TAck>)> recieveCallback) {
    std::function<void(const NetworkCore::MessagePtr&)> cb;
    if (recieveCallback) {
      cb = [recieveCallback](const NetworkCore::MessagePtr& m) { recieveCallback(std::static_pointer_cast<TAck>(m)); };
    }
    SendRequest(relativePath, req.get(), TAck::Type(), std::move(cb));
  }
  // The same with the types given at run time (scripts).
  void SendRequest(const std::string& relativePath, const NetworkCore::MessageObject* req,
                   const NetworkCore::MessageType& ackType,
                   std::function<void(const NetworkCore::MessagePtr&)> recieveCallback);

  void ConnectHeartBeatServer();
  void DisconnectHeartBeatServer();
  void SendOnlineREQ(const std::string& token);
  void SendOfflineREQ(const std::string& token);
  void SendHeartBeatREQ();

  const std::string& accountBaseURI() const { return accountBaseURI_; }
  void setAccountBaseURI(const std::string& v) { accountBaseURI_ = v; }
  const std::string& heartbeatBaseHost() const { return heartbeatBaseHost_; }
  void setHeartbeatBaseHost(const std::string& v) { heartbeatBaseHost_ = v; }
  bool NeedHeartBeat() const { return false; }

  bool _startSendHeartBeat = false;
  float _heartbeatInterval = 10.0f;
  float _lastSendHeartbeatTime = 0.0f;
  // A heartbeat whose answer has not come after this many intervals means the connection is gone
  // (a tunnel, a dead link: TCP itself notices only minutes later). The connection is closed, and
  // its closing gives the one offline notice of a closed connection.
  float heartbeatAnswerIntervals = 2.0f;

  static HttpRequestPtr CreateHttpRequest(const std::string& url, HttpVerb Method, const std::string& PostData,
                                          bool keepAlive);
  // Blocks until the answer or a time-out; calls onReceive(ok, text or failure message) once.
  static void DoReceive(const HttpRequestPtr& req, const std::function<void(bool, const std::string&)>& onReceive);

 protected:
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnOnlineACK(const NetworkCore::MessagePtr& msg);
  void OnOfflineACK(const NetworkCore::MessagePtr& msg);
  void OnHeartBeatACK(const NetworkCore::MessagePtr& msg);
  void DispacheOfflineEvt(const std::string& msg);
  // Sends on the game peer when it is ready; otherwise, or when sending fails, goes offline.
  template <class T>
  void SendWhenReady(const T& msg);
  template <class T>
  void SendTokenMessage(const std::string& token);

  std::string accountBaseURI_;
  std::string heartbeatBaseHost_;
  bool registered_ = false;
  // Real time at which the oldest heartbeat still without an answer was sent; negative: none.
  double unansweredSince_ = -1.0;
};
