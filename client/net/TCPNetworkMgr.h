// Owner of the game's two TCP connections, as process-wide peers: the game peer "gs" (messages of
// the namespace "Msg") and the sync peer "sync" ("InteractionTeachingMsg"). Polls both once per
// frame, logs every message passing through them, and closes both when disabled or on quit.
#pragma once

#include <memory>

#include "engine/core/Component.h"
#include "net/NetworkPeer.h"

class TCPNetworkMgr : public engine::Component {
  QM_COMPONENT(TCPNetworkMgr)

 public:
  static std::shared_ptr<NetworkPeer> GamePeer();
  static std::shared_ptr<NetworkPeer> SyncPeer();
  static void Reconnect();
  static void Close();

  // The message logger subscribed to both peers.
  static void OnReflectMessage(NetworkPeer* p, uint32_t msgid, const NetworkCore::MessagePtr& msg);

 protected:
  void Awake() override;
  void Update() override;
  void OnDisable() override;
  void OnApplicationQuit() override;
};
