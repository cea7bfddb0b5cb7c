/*
 * Keeps the game and sync peers in the current player's state and drives them from the component's
 * callbacks. Awake has to run first, since it creates both peers; the other methods skip a peer
 * that is absent. Close stops the sockets but keeps the peers and their addresses, so Reconnect
 * can start them again.
 */
#include "net/TCPNetworkMgr.h"

#include "engine/app/Log.h"
#include "engine/core/Player.h"
#include "net/JsonMessageReflector.h"

using engine::Log;

namespace {
struct Peers {
  std::shared_ptr<NetworkPeer> _gsPeer;
  std::shared_ptr<NetworkPeer> _syncPeer;
};
Peers& State() { return engine::Player::Current().state().Get<Peers>(); }
}  // namespace

std::shared_ptr<NetworkPeer> TCPNetworkMgr::GamePeer() { return State()._gsPeer; }
std::shared_ptr<NetworkPeer> TCPNetworkMgr::SyncPeer() { return State()._syncPeer; }

void TCPNetworkMgr::Awake() {
  auto reflector = JsonMessageReflector::GetInstance();
  auto& s = State();
  // Both peers share this one reflector; each namespace is set up before the peer that uses it is
  // created.
  reflector->Init("Msg", JsonMessageReflector::cEnumName, JsonMessageReflector::cEnumKeyName);
  s._gsPeer = std::make_shared<NetworkPeer>("gs", reflector);
  reflector->Init("InteractionTeachingMsg", JsonMessageReflector::cEnumName, JsonMessageReflector::cEnumKeyName);
  s._syncPeer = std::make_shared<NetworkPeer>("sync", reflector);
  s._gsPeer->EventReflectMessage.Add(&TCPNetworkMgr::OnReflectMessage);
  s._syncPeer->EventReflectMessage.Add(&TCPNetworkMgr::OnReflectMessage);
}

void TCPNetworkMgr::Update() {
  // One entry per peer and frame: five queued game packets need five frames, without holding up
  // the sync peer's queue.
  if (auto gs = GamePeer()) gs->Polling();
  if (auto sync = SyncPeer()) sync->Polling();
}

void TCPNetworkMgr::OnDisable() { Close(); }
void TCPNetworkMgr::OnApplicationQuit() { Close(); }

void TCPNetworkMgr::OnReflectMessage(NetworkPeer* p, uint32_t msgid, const NetworkCore::MessagePtr& msg) {
  // Event ids are tested first because they come with a null msg and would otherwise be logged as
  // bodiless packets. Sends raise the same event, so both directions are logged here.
  if (msgid == static_cast<uint32_t>(NetworkEvent::Connected)) {
    Log::Info("[{0}] Connected", p->Name());
  } else if (msgid == static_cast<uint32_t>(NetworkEvent::Closed)) {
    Log::Info("[{0}] Closed", p->Name());
  } else if (msg) {
    Log::Info("[{0}] {1}", p->Name(), msg->messageType().fullName);
  } else {
    // A packet without a body, or an id posted by a script: no record to name.
    Log::Info("[{0}] {1} (no message object)", p->Name(), msgid);
  }
}

void TCPNetworkMgr::Close() {
  Log::Info("network shutdown");
  if (auto gs = GamePeer()) gs->Stop();
  if (auto sync = SyncPeer()) sync->Stop();
}

void TCPNetworkMgr::Reconnect() {
  for (const auto& peer : {GamePeer(), SyncPeer()}) {
    if (!peer) continue;
    // Stopping comes before the address check, and a missing address skips just that peer, so the
    // other still reconnects.
    peer->Stop();
    if (peer->Address().empty()) {
      Log::Error("address is empty.");
      continue;
    }
    peer->Start(peer->Address());
  }
}
