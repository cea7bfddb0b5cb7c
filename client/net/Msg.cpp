/*
 * Gives each heartbeat record one table entry, built on first use, adds those entries to the
 * registration table and supplies the built-in error texts.
 */
#include "net/Msg.h"

#include <mutex>

namespace Msg {

// The type's own spelling becomes its registered name, so OnlineREQ gets the full name
// "Msg.OnlineREQ".
#define QM_MSG_TYPE(T)                                                                        \
  const NetworkCore::MessageType& T::Type() {                                                 \
    static const NetworkCore::MessageType type = NetworkCore::MakeMessageType<T>("Msg", #T); \
    return type;                                                                              \
  }
QM_MSG_TYPE(OnlineREQ)
QM_MSG_TYPE(OnlineACK)
QM_MSG_TYPE(OfflineREQ)
QM_MSG_TYPE(OfflineACK)
QM_MSG_TYPE(HeartBeatREQ)
QM_MSG_TYPE(HeartBeatACK)
#undef QM_MSG_TYPE

void RegisterTypes() {
  static std::once_flag once;
  // The table stores addresses; they stay valid because Type() returns a static object.
  std::call_once(once, [] {
    for (const NetworkCore::MessageType* t : {&OnlineREQ::Type(), &OnlineACK::Type(), &OfflineREQ::Type(),
                                              &OfflineACK::Type(), &HeartBeatREQ::Type(), &HeartBeatACK::Type()})
      NetworkCore::RegisterMessageType(t);
  });
}

// Returned by value, so edits to one player's table leave these texts unchanged.
std::map<int32_t, std::string> HBError::DefaultHeartBeatError() {
  return {
      {0, "你已离线，请重新登录。"},   {1, "相同用户登录。"},       {2, "网路连接超时。"},
      {3, "服务器未知错误。"},         {4, "同时在线人数已超过限制。"}, {100, "连接服务器失败。"},
      {101, "未连接上服务器。"},       {102, "客户端未知错误。"},   {103, "登录服务器失败。"},
  };
}

}  // namespace Msg
