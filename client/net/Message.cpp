/*
 * Defines the type descriptions of the account records, the lookup of a description by full name,
 * and the texts for answer codes. The descriptions are constant and built once per process. The
 * texts sit in the current player's state and are handed out by mutable reference, so an edit is
 * seen by later callers for that player.
 */
#include "net/Message.h"

#include "engine/core/Player.h"

// A function-local static is built at the first call and keeps its address, so the pointers
// FindRecordType returns can be kept while the program runs.
#define QM_RECORD_TYPE(T)                                                               \
  const NetworkCore::MessageType& Message::T::Type() {                                  \
    static const NetworkCore::MessageType type = NetworkCore::MakeMessageType<T>("Message", #T); \
    return type;                                                                        \
  }
// Each record declared with QM_RECORD needs a line here, or its Type() has no definition, and an
// entry in FindRecordType, or it cannot be found by name.
QM_RECORD_TYPE(LoginREQ)
QM_RECORD_TYPE(LoginACK)
QM_RECORD_TYPE(TamskLoginREQ)
QM_RECORD_TYPE(TamskLoginACK)
QM_RECORD_TYPE(RegisterREQ)
QM_RECORD_TYPE(RegisterACK)
QM_RECORD_TYPE(UpdateREQ)
QM_RECORD_TYPE(UpdateACK)
QM_RECORD_TYPE(BaseInfoREQ)
QM_RECORD_TYPE(BaseInfoACK)
QM_RECORD_TYPE(VerificationCodeREQ)
QM_RECORD_TYPE(VerificationCodeACK)
QM_RECORD_TYPE(CheckVCREQ)
QM_RECORD_TYPE(CheckVCACK)
#undef QM_RECORD_TYPE

const NetworkCore::MessageType* Message::FindRecordType(const std::string& fullName) {
  for (const NetworkCore::MessageType* t :
       {&LoginREQ::Type(), &LoginACK::Type(), &TamskLoginREQ::Type(), &TamskLoginACK::Type(), &RegisterREQ::Type(),
        &RegisterACK::Type(), &UpdateREQ::Type(), &UpdateACK::Type(), &BaseInfoREQ::Type(), &BaseInfoACK::Type(),
        &VerificationCodeREQ::Type(), &VerificationCodeACK::Type(), &CheckVCREQ::Type(), &CheckVCACK::Type()})
    if (t->fullName == fullName) return t;
  return nullptr;
}

namespace {
using Table = std::map<int32_t, std::string>;
// The same number means different things between tables: 1 is an unregistered phone at login, an
// already registered phone at registration and an incorrect phone in the other two.
struct ErrorTables {
  Table login = {{0, "成功"}, {1, "手机号未注册"}, {2, "手机号不正确"}, {3, "未知错误"}, {4, "未知错误"},
                 {5, "账号或密码错误，请重新输入"}, {6, "账号或密码错误，请重新输入"}, {7, "验证码无效"},
                 {8, "验证码已失效"}, {9, "帐号验证已过期,请重新登录"}, {100, "未知错误"}};
  Table regist = {{0, "成功"}, {1, "手机号已注册"}, {2, "手机号不正确"}, {3, "未知错误"},
                  {4, "未知错误"}, {5, "验证码不无效"}, {6, "密码格式不正确"}, {100, "未知错误"}};
  Table update = {{0, "成功"}, {1, "手机号不正确"}, {2, "手机号已注册"}, {3, "未知错误"}, {4, "未知错误"},
                  {5, "未知错误"}, {6, "未知错误"}, {7, "更新数据失败"}, {8, "验证码无效"},
                  {9, "验证码超时失效"}, {10, "授权超时，请重新登录"}, {11, "手机号未注册"},
                  {12, "昵称已被使用"}, {100, "未知错误"}};
  Table vc = {{0, "成功"}, {1, "手机号不正确"}, {2, "手机号未注册"}, {3, "未知错误"},
              {4, "操作频繁，请稍后再试"}, {5, "未知错误"}, {6, "验证码无效"}, {7, "验证码已失效"},
              {8, "手机号已绑定"}, {9, "手机号已注册"}, {100, "未知错误"}};
};
ErrorTables& Tables() { return engine::Player::Current().state().Get<ErrorTables>(); }
}  // namespace

// Look codes up with find: operator[] on an unlisted code such as 50 would insert an empty text
// into the player's table.
std::map<int32_t, std::string>& Message::LoginErrorInfo() { return Tables().login; }
std::map<int32_t, std::string>& Message::RegisterErrorInfo() { return Tables().regist; }
std::map<int32_t, std::string>& Message::UpdateError() { return Tables().update; }
std::map<int32_t, std::string>& Message::EVCError() { return Tables().vc; }
