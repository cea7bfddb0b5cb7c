/*
 * Runs one reachability probe at a time and sends JSON requests as coroutines. TryConnect resolves
 * the host and creates the ping, Update polls it each frame, and Finish clears the probe state
 * before reporting the result. Failures found before the ping exists either go through Finish at
 * once or leave as exceptions. Requests share none of the probe's state, so several can run beside
 * it.
 */
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"

#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "engine/net/Dns.h"
#include "engine/net/Ping.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"

namespace AssetsManager::AssetsUpdate {

namespace {
struct Registration {
  engine::Ref<NetworkUtility> instance;
};
Registration& Slot() { return engine::Player::Current().state().Get<Registration>(); }
float RealNow() { return static_cast<float>(engine::Player::Current().time().realtimeSinceStartup()); }
engine::Application& App() { return engine::Player::Current().application(); }
}  // namespace

NetworkUtility* NetworkUtility::Instance() { return Slot().instance.get(); }

void NetworkUtility::Awake() {
  auto& slot = Slot();
  // The null and self checks let a repeated Awake on the registered component leave it alive; only
  // a different earlier one is destroyed before the slot is overwritten.
  if (NetworkUtility* earlier = slot.instance.get(); earlier && earlier != this) {
    player().DestroyImmediate(earlier);
  }
  slot.instance = engine::Ref<NetworkUtility>(this);
}

void NetworkUtility::OnDestroy() {
  // A probe in flight is dropped without calling its listener.
  if (_pinger) _pinger->Dispose();
  _pinger.reset();
  _onConnect = nullptr;
}

bool NetworkUtility::IsStartNetwork() {
  return App().internetReachability() != engine::NetworkReachability::NotReachable;
}
bool NetworkUtility::IsWifi() {
  return App().internetReachability() == engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}
bool NetworkUtility::IsMobileNetwork() {
  return App().internetReachability() == engine::NetworkReachability::ReachableViaCarrierDataNetwork;
}

void NetworkUtility::TryConnect(const std::string& remoteHostUri, std::function<void(bool)> onConnect) {
  _startTime = RealNow();
  engine::Log::Info("===+++ Ping开始");
  if (!onConnect) {
    engine::Log::Error("onConnect 不能为空啊！");
    return;
  }
  // A call made during a probe returns here, so its listener is dropped and never called.
  if (_pinger) return;  // the probe in flight reports to its own listener
  _onConnect = std::move(onConnect);
  if (!IsStartNetwork()) {
    engine::Log::Error("网络不可达,请开启网络并保证网络畅通");
    Finish(false);
    return;
  }
  engine::net::Url uri;
  try {
    uri = engine::net::ParseUrl(remoteHostUri);
  } catch (...) {
    // On a throw the caller gets the exception instead of a callback, so the stored listener is
    // cleared and cannot be called later.
    _onConnect = nullptr;
    throw;
  }
  if (uri.host.empty()) {
    engine::Log::Error("uri.Host is empty!");
    Finish(false);
    return;
  }
  std::vector<std::string> addresses;
  try {
    addresses = engine::net::ResolveHost(uri.host);
  } catch (...) {
    _onConnect = nullptr;
    throw;
  }
  if (addresses.empty()) {
    engine::Log::Error("通过主机{0}没有获取到IP地址！", uri.host);
    Finish(false);
    return;
  }
  // Only the first resolved address is tried, and port 80 stands in when the URL yields no
  // positive port.
  _pinger = std::make_shared<engine::net::Ping>(addresses.front(), uri.effectivePort() > 0 ? uri.effectivePort() : 80);
  // The time-out counts from here, after the host lookup, while the duration Finish logs counts
  // from the start of TryConnect.
  _startupConnectTime = RealNow();
}

void NetworkUtility::Update() {
  if (!_pinger || !_onConnect) return;
  // Completion is tested before the time-out, so with a 2 s limit a ping found done in a frame at
  // 2.5 s still reports true.
  if (_pinger->isDone()) {
    Finish(true);
  } else if (RealNow() - _startupConnectTime > timeout) {
    engine::Log::Error("ping超时了，超时时间：{0}", timeout);
    Finish(false);
  }
}

void NetworkUtility::Finish(bool success) {
  engine::Log::Info("===+++ Ping结束，用时：{0}", RealNow() - _startTime);
  // The finished probe goes before its listener hears of it, so that the listener may start the
  // next one (a retry from the update's completion handler).
  if (auto pinger = std::move(_pinger)) pinger->Dispose();
  _pinger.reset();
  if (_onConnect) {
    // Moving the listener to a local first lets it call TryConnect, which assigns _onConnect,
    // without replacing the function that is still running.
    auto cb = std::move(_onConnect);
    _onConnect = nullptr;
    cb(success);
  }
}

void NetworkUtility::Send(const std::string& url, const std::string& json,
                          std::function<void(const std::optional<std::string>&)> callback, const std::string& method) {
  if (url.empty()) {
    engine::Log::Error("url为空，请求发送失败!");
    return;
  }
  StartCoroutine(PostRequest(url, json, std::move(callback), method));
}

// The parameters are taken by value because the coroutine outlives the Send call, whose reference
// arguments may be gone once it suspends.
engine::Coroutine NetworkUtility::PostRequest(std::string url, std::string jsonString,
                                              std::function<void(const std::optional<std::string>&)> callback,
                                              std::string method) {
  const float start = RealNow();
  auto request = std::make_shared<engine::net::WebRequest>(url, method);
  request->SetBody(jsonString);
  request->SetRequestHeader("Content-Type", "application/json");
  request->timeout = SysCfg::timeOut;
  request->Send();
  // Disposes the request on every way out, including an exception or the coroutine being destroyed
  // while it waits.
  struct Release {
    std::shared_ptr<engine::net::WebRequest> r;
    ~Release() { r->Dispose(); }
  } release{request};
  co_await request->Wait();
  // Only status 200 counts as success: a completed request answered with 204 still gives the
  // callback nullopt.
  if (request->result() != engine::net::WebRequestResult::Success || request->responseCode() != 200) {
    engine::Log::Error(request->error() + "\n" + std::string(request->text()) + "\n" +
                       std::to_string(request->responseCode()));
    if (callback) callback(std::nullopt);
  } else {
    engine::Log::Warning("网络请求时间:{0}", RealNow() - start);
    if (callback) callback(std::string(request->text()));
  }
}

}  // namespace AssetsManager::AssetsUpdate
