// The networking classes: the client socket, peers, dispatcher and reflector, the TCP manager,
// the account manager, the heartbeat messages and the account records.
//
// Lua runs on the main thread only. A socket's own callback lists are raised on its receive and
// worker threads, so script functions subscribe to them through the socket relay
// (NetworkCore/SocketRelay.h), which calls them on the main thread. The peers' lists and the
// dispatcher are raised on the main thread already.
#include <map>
#include <memory>
#include <vector>

#include "NetworkCore/SocketRelay.h"
#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"
#include "engine/lua/LiveMap.h"
#include "net/JsonMessageReflector.h"
#include "net/Message.h"
#include "net/MessageDispatcher.h"
#include "net/Msg.h"
#include "net/NetworkMgr.h"
#include "net/NetworkPeer.h"
#include "net/TCPNetworkMgr.h"

namespace bindings {

using engine::lua::Named;
namespace {

using engine::lua::LuaFunction;
using NetworkCore::ClientSocket;
using NetworkCore::MessageObject;
using NetworkCore::MessagePtr;
using NetworkCore::NetworkReason;

using NetworkCore::SocketRelay;

// What scripts see as socket.EventRecvPacket (and the other two): Add(fn) and Remove(fn), called
// on the main thread through the socket relay.
class SocketCallbacks {
 public:
  SocketCallbacks(std::shared_ptr<ClientSocket> socket, SocketRelay::List list) : socket_(std::move(socket)), list_(list) {}
  uint64_t Add(LuaFunction fn) { return SocketRelay::Current().Add(socket_, list_, std::move(fn)); }
  bool Remove(const LuaFunction& fn) { return SocketRelay::Current().Remove(socket_, list_, fn); }
  size_t Count() const { return SocketRelay::Count(*socket_, list_); }

 private:
  std::shared_ptr<ClientSocket> socket_;
  SocketRelay::List list_;
};

// Works only for a socket that is already owned by a shared_ptr, which the ClientSocket factory
// below ensures; otherwise shared_from_this throws.
std::shared_ptr<ClientSocket> SharedOf(ClientSocket& s) { return s.shared_from_this(); }

template <SocketRelay::List kList>
class CallbackList : public SocketCallbacks {
 public:
  explicit CallbackList(std::shared_ptr<ClientSocket> socket) : SocketCallbacks(std::move(socket), kList) {}
};

template <SocketRelay::List kList>
std::shared_ptr<CallbackList<kList>> CallbacksOf(ClientSocket& s) {
  return std::make_shared<CallbackList<kList>>(SharedOf(s));
}

template <SocketRelay::List kList>
void BindCallbackList(engine::lua::LuaEnv& env, const char* path, const char* handler) {
  env.Class<CallbackList<kList>>(path)
      .template Base<SocketCallbacks>()
      .Method("Add", &CallbackList<kList>::Add, {handler})
      .Doc("Adds a handler; gives its token")
      .Method("Remove", &CallbackList<kList>::Remove, {handler});
}

// Copies by length, so zero bytes inside a Lua string are kept.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A record class with its fields, derived from the message object base.
template <class T>
struct FieldBinder {
  // A reference to the registration in BindRecord, valid only while that function runs.
  engine::lua::Usertype<T>& u;
  // The member type is deduced for each field, so one binder handles a record whose fields have
  // different types.
  template <class M>
  void operator()(const char* name, M T::*member) const {
    u.Field(name, member);
  }
};

// The record's own Fields function calls the binder with a name and a member pointer for each
// field it lists. That list decides what scripts see, so a field added there is bound without a
// change here. The template keywords in the body are needed because the type of u depends on T.
template <class T>
void BindRecord(engine::lua::LuaEnv& env, const std::string& path) {
  auto u = env.Class<T>(path);
  u.template Base<MessageObject>().template Constructor<>();
  T::Fields(FieldBinder<T>{u});
}

// Adapts a script function to the dispatcher's handler type. It calls directly and without the
// mailbox, which is correct only for lists raised on the main thread; a socket list must go
// through SocketCallbacks.
MessageDispatcher::Handler ScriptHandler(LuaFunction fn) {
  return [fn](const MessagePtr& m) { fn.Call(m); };
}

// Registering and unregistering by name both resolve the id through the peer's own reflector, so
// the same name leads to the same dispatcher entry.
uint32_t IdOfName(NetworkPeer& p, const std::string& fullName) { return p.reflector()->GetMessageIDByName(fullName); }

// Tries the Message records first and then the reflector, where the name is turned into an id and
// the id into a type. The result is a reference and cannot express a miss, so a name that neither
// source knows ends in an exception.
const NetworkCore::MessageType& AckType(const std::string& fullName) {
  if (const auto* t = Message::FindRecordType(fullName)) return *t;
  auto reflector = JsonMessageReflector::GetInstance();
  if (const auto* t = reflector->FindType(reflector->GetMessageIDByName(fullName))) return *t;
  throw std::invalid_argument("no record type named " + fullName);
}

// The socket, its enumerations, packet header and stream, and its callback lists.
void BindClientSocket(engine::lua::LuaEnv& env) {
  using Stage = ClientSocket::Stage;
  env.Enum<NetworkReason>("NetworkCore.NetworkReason",
                          {{"None", NetworkReason::None},
                           {"ConnectError", NetworkReason::ConnectError},
                           {"InvalidPacketHeader", NetworkReason::InvalidPacketHeader},
                           {"SendError", NetworkReason::SendError},
                           {"ManualClose", NetworkReason::ManualClose},
                           {"RecvError", NetworkReason::RecvError},
                           {"NoValidIPInHost", NetworkReason::NoValidIPInHost},
                           {"InvalidAddress", NetworkReason::InvalidAddress},
                           {"ResoveHost", NetworkReason::ResoveHost}});
  env.Class<NetworkCore::PacketHeader>("NetworkCore.PacketHeader")
      .Doc("A packet's header: message id and whole length")
      .Constructor<>()
      .Field("MsgID", &NetworkCore::PacketHeader::MsgID)
      .Field("Size", &NetworkCore::PacketHeader::Size);
  env.Class<NetworkCore::MemoryStream>("NetworkCore.MemoryStream")
      .Constructor<>()
      .Property("Length", [](const NetworkCore::MemoryStream& s) { return s.Length(); })
      .Property("Position", [](const NetworkCore::MemoryStream& s) { return s.Position(); },
                [](NetworkCore::MemoryStream& s, size_t p) { s.SetPosition(p); })
      .Method("ToString", &NetworkCore::MemoryStream::ToString);
  env.Class<SocketCallbacks>("NetworkCore.SocketCallbacks")
      .Doc("One of a socket's callback lists; its handlers run on the main thread")
      .Property("Count", &SocketCallbacks::Count);
  // Each list as a class of its own, so that a handler is checked against what the list passes.
  BindCallbackList<SocketRelay::List::RecvPacket>(env, "NetworkCore.SocketCallbacks.RecvPacket",
                                                  "handler: fun(id: integer, body: string)");
  BindCallbackList<SocketRelay::List::Closed>(env, "NetworkCore.SocketCallbacks.Closed",
                                              "handler: fun(reason: NetworkCore.NetworkReason)");
  BindCallbackList<SocketRelay::List::Connected>(env, "NetworkCore.SocketCallbacks.Connected", "handler: fun()");
  env.Class<ClientSocket>("NetworkCore.ClientSocket")
      .Doc("A TCP connection carrying length-framed packets; its callbacks run on the main thread")
      .Factory([] { return std::make_shared<ClientSocket>(); })
      .StaticProperty("PacketHeaderSize", [] { return ClientSocket::PacketHeaderSize; })
      // A socket a script connects lives until its close is delivered, referenced or not.
      .Method("Connect", [](ClientSocket& s, const std::string& address) { SocketRelay::Current().Connect(SharedOf(s), address); }, {"address"})
      .Doc("Connects to \"host:port\" on the socket's worker thread; EventConnected or EventClosed tells how it went")
      .Method("SendPacket",
              [](ClientSocket& s, uint32_t id, std::optional<std::string> data) {
                if (!data) return;
                const auto bytes = Bytes(*data);
                s.SendPacket(id, &bytes);
              }, {"id", "data"})
      .Doc("Sends one packet: the message id and its body (nil sends nothing)")
      .Method("Stop", &ClientSocket::Stop)
      .Method("Close", &ClientSocket::Close, {"reason"})
      .Method("GetStage", &ClientSocket::GetStage)
      .Static("IsIP", &ClientSocket::IsIP, {"host"})
      .Static("IsIPVN", &ClientSocket::IsIPVN, {"host", "checkIsIPV4"})
      .Property("IsConnected", &ClientSocket::IsConnected)
      .Property("Address", &ClientSocket::Address)
      .Property("_timeoutSecond", [](const ClientSocket& s) { return s._timeoutSecond.load(); },
                [](ClientSocket& s, int32_t v) { s._timeoutSecond = v; })
      .Property("EventRecvPacket", &CallbacksOf<SocketRelay::List::RecvPacket>)
      .Doc("A packet arrived: its message id and body")
      .Property("EventClosed", &CallbacksOf<SocketRelay::List::Closed>)
      .Doc("The connection closed, or could not be made, for the reason given")
      .Property("EventConnected", &CallbacksOf<SocketRelay::List::Connected>)
      .Doc("The connection is made");
  env.Enum<Stage>("NetworkCore.ClientSocket.Stage", {{"None", Stage::None},
                                                     {"GettingHostEntry", Stage::GettingHostEntry},
                                                     {"BeginConnect", Stage::BeginConnect},
                                                     {"Ready", Stage::Ready}});
}

// Events, message objects, the reflector and the dispatcher.
void BindMessaging(engine::lua::LuaEnv& env) {
  env.Enum<NetworkEvent>("NetworkEvent", {{"Connected", NetworkEvent::Connected}, {"Closed", NetworkEvent::Closed}});
  env.Class<MessageObject>("NetworkCore.MessageObject")
      .Doc("Base of message records")
      .Property("TypeName", [](const MessageObject& m) { return m.messageType().fullName; });
  env.Class<JsonMessageReflector>("JsonMessageReflector")
      .Doc("The message record types with their ids, and the JSON body codec")
      .Static("GetInstance", &JsonMessageReflector::GetInstance)
      .StaticProperty("cEnumName", [] { return std::string(JsonMessageReflector::cEnumName); })
      .StaticProperty("cEnumKeyName", [] { return std::string(JsonMessageReflector::cEnumKeyName); })
      .Method("Init", &JsonMessageReflector::Init, {"NameSpace", "EnumName", "EnumKeyName"})
      .Method("GetMessageIDByName", &JsonMessageReflector::GetMessageIDByName, {"fullName"})
      .Method("GetMessageName", &JsonMessageReflector::GetMessageName, {"msgID"})
      .Method("GetMessageID", [](JsonMessageReflector& r, const MessagePtr& m) { return r.GetMessageID(m.get()); }, {"m"});
  env.Class<MessageDispatcher>("MessageDispatcher")
      .Doc("Callbacks by message id")
      .Factory([] { return std::make_shared<MessageDispatcher>(); })
      .Method("Add", [](MessageDispatcher& d, uint32_t id, LuaFunction fn) {
        const void* identity = fn.Identity();
        d.Add(id, ScriptHandler(std::move(fn)), identity);
      }, {"id", "fn: fun(msg: NetworkCore.MessageObject)"})
      .Method("Remove", [](MessageDispatcher& d, uint32_t id, const LuaFunction& fn) { d.Remove(id, fn.Identity()); }, {"id", "fn: fun(msg: NetworkCore.MessageObject)"})
      .Method("Invoke", &MessageDispatcher::Invoke, {"msgid", "msg"});
}

// A peer: start, stop, messages, registrations and its callback lists.
void BindNetworkPeer(engine::lua::LuaEnv& env) {
  env.Class<NetworkPeer>("NetworkPeer")
      .Doc("A named message-level connection to a game server; dispatches on the main thread per Polling")
      .Factory([](const std::string& name) {
        return std::make_shared<NetworkPeer>(name, JsonMessageReflector::GetInstance());
      }, {"name"})
      .Method("Start", &NetworkPeer::Start, {"address"})
      .Doc("Connects to \"host:port\"")
      .Method("Stop", &NetworkPeer::Stop)
      .Method("Reconnect", &NetworkPeer::Reconnect)
      .Doc("Stops and connects again to the address of the last Start")
      .Method("PostMessage", Named([](NetworkPeer& p, uint32_t id) { p.PostMessage(id); }, {"id"}),
              Named([](NetworkPeer& p, uint32_t id, const MessagePtr& m) {
                if (m) p.PostObject(id, *m);
              }, {"id", "m"}))
      .Method("SendMsg", &NetworkPeer::SendMessageObject, {"msg"})
      .Doc("Sends a message record of any bound type")
      .Method("RegisterMessage", [](NetworkPeer& p, const std::string& name, LuaFunction fn) {
        const void* identity = fn.Identity();
        p.dispatcher().Add(IdOfName(p, name), ScriptHandler(std::move(fn)), identity);
      }, {"name", "fn: fun(msg: NetworkCore.MessageObject)"})
      .Doc("Calls fn with every arriving message of the record type named (for example \"Msg.HeartBeatACK\")")
      .Method("UnRegisterMessage", [](NetworkPeer& p, const std::string& name, const LuaFunction& fn) {
        p.dispatcher().Remove(IdOfName(p, name), fn.Identity());
      }, {"name", "fn: fun(msg: NetworkCore.MessageObject)"})
      .Method("RegisterEvent", [](NetworkPeer& p, NetworkEvent ev, LuaFunction fn) {
        const void* identity = fn.Identity();
        p.RegisterEvent(ev, ScriptHandler(std::move(fn)), identity);
      }, {"ev", "fn: fun(msg: NetworkCore.MessageObject?)"})
      .Method("UnRegisterEvent", [](NetworkPeer& p, NetworkEvent ev, const LuaFunction& fn) { p.UnRegisterEvent(ev, fn.Identity()); }, {"ev", "fn: fun(msg: NetworkCore.MessageObject?)"})
      .Method("Polling", &NetworkPeer::Polling)
      .Doc("Dispatches one queued packet or socket notification (called once per frame)")
      .Property("Name", [](const NetworkPeer& p) { return p.Name(); })
      .Property("Address", [](const NetworkPeer& p) { return p.Address(); })
      .Property("Ready", &NetworkPeer::Ready)
      .Field("EventReflectMessage", &NetworkPeer::EventReflectMessage)
      .Handler({"peer", "msgId", "msg"})
      .Doc("A packet became a message object")
      .Field("EventSendMsg", &NetworkPeer::EventSendMsg)
      .Handler({"peer", "msgId"})
      .Field("EventRecvMsg", &NetworkPeer::EventRecvMsg)
      .Handler({"peer", "msgId"})
      .Field("EventConnectionNotReady", &NetworkPeer::EventConnectionNotReady)
      .Handler({"peer"})
      .Doc("A message was posted while the connection was not ready");
}

// The owner of the two game connections.
void BindTCPNetworkMgr(engine::lua::LuaEnv& env) {
  env.Class<TCPNetworkMgr>("TCPNetworkMgr")
      .Doc("The game's two TCP peers, gs and sync, polled once per frame")
      .Base<engine::Component>()
      .StaticProperty("GamePeer", [] { return TCPNetworkMgr::GamePeer(); })
      .StaticProperty("SyncPeer", [] { return TCPNetworkMgr::SyncPeer(); })
      .Static("Reconnect", &TCPNetworkMgr::Reconnect)
      .Static("Close", &TCPNetworkMgr::Close);
}

// The account requests and the heartbeat.
void BindNetworkMgr(engine::lua::LuaEnv& env) {
  using Verb = NetworkMgr::HttpVerb;
  env.Class<NetworkMgr>("NetworkMgr")
      .Doc("The account service over HTTPS and the online heartbeat")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return NetworkMgr::Instance(); })
      .StaticProperty("token", [] { return NetworkMgr::token(); }, [](const std::string& v) { NetworkMgr::setToken(v); })
      .StaticProperty("Token", [] { return std::string(NetworkMgr::Token); })
      .StaticProperty("onOffline", []() -> NetworkCore::CallbackList<std::string>& { return NetworkMgr::onOffline(); })
      .Handler({"reason"})
      // The same two through the instance (`NetworkMgr.Instance.token`).
      .Property("token", [](const NetworkMgr&) { return NetworkMgr::token(); },
                [](NetworkMgr&, const std::string& v) { NetworkMgr::setToken(v); })
      .Property("onOffline", [](const NetworkMgr&) -> NetworkCore::CallbackList<std::string>& { return NetworkMgr::onOffline(); })
      .Handler({"reason"})
      .Method("Init", &NetworkMgr::Init, {"accountHost", "heartbeatHost", "heartbeatInterval"})
      .Method("ConnectHeartBeatServer", &NetworkMgr::ConnectHeartBeatServer)
      .Method("DisconnectHeartBeatServer", &NetworkMgr::DisconnectHeartBeatServer)
      .Method("SendOnlineREQ", &NetworkMgr::SendOnlineREQ, {"token"})
      .Method("SendOfflineREQ", &NetworkMgr::SendOfflineREQ, {"token"})
      .Method("SendHeartBeatREQ", &NetworkMgr::SendHeartBeatREQ)
      // Scripts name the answer's record type: mgr:SendREQ("login", req, "Message.LoginACK", fn).
      .Method("SendREQ",
              [](NetworkMgr& m, const std::string& path, const MessagePtr& req, const std::string& ackType, LuaFunction fn) {
                std::function<void(const MessagePtr&)> cb;
                if (!fn.IsNil()) cb = [fn](const MessagePtr& a) { fn.Call(a); };
                m.SendRequest(path, req.get(), AckType(ackType), std::move(cb));
              }, {"path", "req", "ackType", "fn: fun(ack: NetworkCore.MessageObject?)"})
      .Doc("Posts req to the account service at path; fn gets the answer as the record type ackType names (nil on failure)")
      .Property("accountBaseURI", [](const NetworkMgr& m) { return m.accountBaseURI(); },
                [](NetworkMgr& m, const std::string& v) { m.setAccountBaseURI(v); })
      .Property("heartbeatBaseHost", [](const NetworkMgr& m) { return m.heartbeatBaseHost(); },
                [](NetworkMgr& m, const std::string& v) { m.setHeartbeatBaseHost(v); })
      .Property("NeedHeartBeat", &NetworkMgr::NeedHeartBeat)
      .Field("_heartbeatInterval", &NetworkMgr::_heartbeatInterval)
      .Field("_startSendHeartBeat", &NetworkMgr::_startSendHeartBeat)
      .Field("_lastSendHeartbeatTime", &NetworkMgr::_lastSendHeartbeatTime)
      .Field("heartbeatAnswerIntervals", &NetworkMgr::heartbeatAnswerIntervals)
      .Doc("Intervals a heartbeat may wait for its answer; then the game connection is closed (going offline)");
  env.Enum<Verb>("NetworkMgr.HttpVerb", {{"GET", Verb::GET}, {"POST", Verb::POST}, {"PUT", Verb::PUT}, {"DELETE", Verb::DELETE}});
}

// The heartbeat messages and their texts.
void BindHeartbeatMessages(engine::lua::LuaEnv& env) {
  BindRecord<Msg::OnlineREQ>(env, "Msg.OnlineREQ");
  BindRecord<Msg::OnlineACK>(env, "Msg.OnlineACK");
  BindRecord<Msg::OfflineREQ>(env, "Msg.OfflineREQ");
  BindRecord<Msg::OfflineACK>(env, "Msg.OfflineACK");
  BindRecord<Msg::HeartBeatREQ>(env, "Msg.HeartBeatREQ");
  BindRecord<Msg::HeartBeatACK>(env, "Msg.HeartBeatACK");
  using Table = std::map<int32_t, std::string>;
  env.Class<Msg::HBError>("Msg.HBError")
      .StaticProperty("HeartBeatError", [] { return engine::lua::LiveMap<Table>::Of(&Msg::HBError::HeartBeatError()); },
                      [](const Table& t) { Msg::HBError::HeartBeatError() = t; });
}

// The account records, their enumerations and texts (tables changed in place by scripts).
void BindAccountRecords(engine::lua::LuaEnv& env) {
  using Table = std::map<int32_t, std::string>;
  env.Class<Message>("Message")
      .StaticProperty("unknowError", [] { return std::string(Message::unknowError); })
      .StaticProperty("LoginErrorInfo", [] { return engine::lua::LiveMap<Table>::Of(&Message::LoginErrorInfo()); },
                      [](const Table& t) { Message::LoginErrorInfo() = t; })
      .StaticProperty("RegisterErrorInfo", [] { return engine::lua::LiveMap<Table>::Of(&Message::RegisterErrorInfo()); },
                      [](const Table& t) { Message::RegisterErrorInfo() = t; })
      .StaticProperty("UpdateError", [] { return engine::lua::LiveMap<Table>::Of(&Message::UpdateError()); },
                      [](const Table& t) { Message::UpdateError() = t; })
      .StaticProperty("EVCError", [] { return engine::lua::LiveMap<Table>::Of(&Message::EVCError()); },
                      [](const Table& t) { Message::EVCError() = t; });
  BindRecord<Message::LoginREQ>(env, "Message.LoginREQ");
  BindRecord<Message::LoginACK>(env, "Message.LoginACK");
  BindRecord<Message::TamskLoginREQ>(env, "Message.TamskLoginREQ");
  BindRecord<Message::TamskLoginACK>(env, "Message.TamskLoginACK");
  BindRecord<Message::RegisterREQ>(env, "Message.RegisterREQ");
  BindRecord<Message::RegisterACK>(env, "Message.RegisterACK");
  BindRecord<Message::UpdateREQ>(env, "Message.UpdateREQ");
  BindRecord<Message::UpdateACK>(env, "Message.UpdateACK");
  BindRecord<Message::BaseInfoREQ>(env, "Message.BaseInfoREQ");
  BindRecord<Message::BaseInfoACK>(env, "Message.BaseInfoACK");
  BindRecord<Message::VerificationCodeREQ>(env, "Message.VerificationCodeREQ");
  BindRecord<Message::VerificationCodeACK>(env, "Message.VerificationCodeACK");
  BindRecord<Message::CheckVCREQ>(env, "Message.CheckVCREQ");
  BindRecord<Message::CheckVCACK>(env, "Message.CheckVCACK");
  using LT = Message::ELoginType;
  env.Enum<LT>("Message.ELoginType",
               {{"LTPassword", LT::LTPassword}, {"LTPhone", LT::LTPhone}, {"LTThird", LT::LTThird}, {"LTToken", LT::LTToken}});
  using LE = Message::ELoginError;
  env.Enum<LE>("Message.ELoginError",
               {{"LECSuccess", LE::LECSuccess}, {"LECNotRegister", LE::LECNotRegister}, {"LECErrorPhone", LE::LECErrorPhone},
                {"LECJsonError", LE::LECJsonError}, {"LECGenerateTokenError", LE::LECGenerateTokenError},
                {"LECPasswordError", LE::LECPasswordError}, {"LECPasswordNotSet", LE::LECPasswordNotSet},
                {"LECVCError", LE::LECVCError}, {"LECVCOverdueout", LE::LECVCOverdueout},
                {"LECTokenError", LE::LECTokenError}, {"LECUnknownError", LE::LECUnknownError}});
  using RE = Message::ERegisterError;
  env.Enum<RE>("Message.ERegisterError",
               {{"RECSuccess", RE::RECSuccess}, {"RECExistUser", RE::RECExistUser}, {"RECPhoneError", RE::RECPhoneError},
                {"RECThirdAccountError", RE::RECThirdAccountError}, {"RECJsonError", RE::RECJsonError},
                {"RECVCError", RE::RECVCError}, {"RECPasswordError", RE::RECPasswordError},
                {"RECUnknownError", RE::RECUnknownError}});
  using UE = Message::EUpdateError;
  env.Enum<UE>("Message.EUpdateError",
               {{"AECSuccess", UE::AECSuccess}, {"AECPhoneError", UE::AECPhoneError},
                {"AECPhoneRegister", UE::AECPhoneRegister}, {"AECJsonError", UE::AECJsonError},
                {"AECTokenFailed", UE::AECTokenFailed}, {"AECInvalidAccountType", UE::AECInvalidAccountType},
                {"AECInvalidFields", UE::AECInvalidFields}, {"AECDBUpdateFailed", UE::AECDBUpdateFailed},
                {"AECVCError", UE::AECVCError}, {"AECVCOverdueout", UE::AECVCOverdueout}, {"AECIDError", UE::AECIDError},
                {"AECNotRegisterError", UE::AECNotRegisterError}, {"AECExistSameNickname", UE::AECExistSameNickname},
                {"AECUnknownError", UE::AECUnknownError}});
  using UF = Message::EUpdateFields;
  env.Enum<UF>("Message.EUpdateFields",
               {{"UpdatePhone", UF::UpdatePhone}, {"UpdateThirdAccount", UF::UpdateThirdAccount},
                {"UpdateNickname", UF::UpdateNickname}, {"UpdateAvatar", UF::UpdateAvatar}, {"UpdateSex", UF::UpdateSex},
                {"UpdateVip", UF::UpdateVip}, {"UpdatePassword", UF::UpdatePassword}, {"UpdateMood", UF::UpdateMood}});
  using VT = Message::EVCType;
  env.Enum<VT>("Message.EVCType", {{"VBindPhone", VT::VBindPhone}, {"VRsetPassword", VT::VRsetPassword},
                                   {"VLogin", VT::VLogin}, {"VRegister", VT::VRegister}});
  using VE = Message::EVECError;
  env.Enum<VE>("Message.EVECError",
               {{"VECSuccess", VE::VECSuccess}, {"VECPhoneError", VE::VECPhoneError}, {"VECNotRegister", VE::VECNotRegister},
                {"VECJsonError", VE::VECJsonError}, {"VECVCNotExpireError", VE::VECVCNotExpireError},
                {"VECSendSMSError", VE::VECSendSMSError}, {"VEVCError", VE::VEVCError},
                {"VECVCExpireError", VE::VECVCExpireError}, {"VECAlreadyBind", VE::VECAlreadyBind},
                {"VECPhoneExist", VE::VECPhoneExist}, {"VECUnknownError", VE::VECUnknownError}});
}

}  // namespace

void BindNet(engine::lua::LuaEnv& env) {
  BindClientSocket(env);
  BindMessaging(env);
  BindNetworkPeer(env);
  BindTCPNetworkMgr(env);
  BindNetworkMgr(env);
  BindHeartbeatMessages(env);
  BindAccountRecords(env);
}

}  // namespace bindings
