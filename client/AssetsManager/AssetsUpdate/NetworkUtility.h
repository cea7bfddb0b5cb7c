// Small network jobs for the rest of the client: the reachability probe run before every content
// update (resolve the version-file server's host, ping its first address, report within a short
// time-out), a JSON web request with a text answer, and which kind of network the device is on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"

namespace engine::net {
class Ping;
}

namespace AssetsManager::AssetsUpdate {

class NetworkUtility : public engine::Component {
  QM_COMPONENT(NetworkUtility)

 public:
  // The registered component; the newest one created wins.
  static NetworkUtility* Instance();

  // Ping time-out in seconds of real time.
  float timeout = 2.0f;
  // Template fields and script fields, listed once for both.
  template <class V>
  static void Fields(V&& v) {
    v("timeout", &NetworkUtility::timeout);
  }

  static bool IsStartNetwork();
  static bool IsWifi();
  static bool IsMobileNetwork();

  // Starts the probe; onConnect is called exactly once per accepted probe, possibly before this
  // returns. A URI that is not absolute, or a failing host lookup, raises an error.
  void TryConnect(const std::string& remoteHostUri, std::function<void(bool)> onConnect);
  // Sends jsonString to url with the method; callback gets the answer text, or none on failure.
  void Send(const std::string& url, const std::string& json,
            std::function<void(const std::optional<std::string>&)> callback, const std::string& method);
  engine::Coroutine PostRequest(std::string url, std::string jsonString,
                                std::function<void(const std::optional<std::string>&)> callback, std::string method);

  bool probeInFlight() const { return static_cast<bool>(_pinger); }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Finish(bool success);

  float _startTime = 0.0f;
  float _startupConnectTime = 0.0f;
  std::shared_ptr<engine::net::Ping> _pinger;
  std::function<void(bool)> _onConnect;
};

}  // namespace AssetsManager::AssetsUpdate
