// The records exchanged with the account service, their answer codes and the user-facing texts
// of those codes. The records travel as JSON objects with their members in declared order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "net/MessageRecord.h"

// Each record pairs a Fields template with a Type() declaration. Fields hands a visitor the JSON
// name and the member pointer of each member, so a member left out of Fields stays unknown to the
// visitor. The names are separate string literals: renaming a C++ member does not change the name
// passed on, but editing a literal does.
class Message {
 public:
  using Text = std::optional<std::string>;

  // The records hold their codes as int32_t, not as these enums, so a number without an enumerator
  // also fits and comparing with an enumerator needs a cast.
  enum class ELoginType : int32_t { LTPassword = 0, LTPhone = 1, LTThird = 2, LTToken = 3 };
  // LECPasswordError (5) and LECPasswordNotSet (6) have the same text in LoginErrorInfo, so only
  // the number tells them apart.
  enum class ELoginError : int32_t {
    LECSuccess = 0, LECNotRegister = 1, LECErrorPhone = 2, LECJsonError = 3, LECGenerateTokenError = 4,
    LECPasswordError = 5, LECPasswordNotSet = 6, LECVCError = 7, LECVCOverdueout = 8, LECTokenError = 9,
    LECUnknownError = 100,
  };
  // Codes are numbered per operation: 5 is RECVCError here but LECPasswordError at login, so a
  // code must be looked up in the table of its own answer.
  enum class ERegisterError : int32_t {
    RECSuccess = 0, RECExistUser = 1, RECPhoneError = 2, RECThirdAccountError = 3, RECJsonError = 4,
    RECVCError = 5, RECPasswordError = 6, RECUnknownError = 100,
  };
  // In the UpdateError table codes 3 to 6 share the unknown-error text, while AECIDError (10) asks
  // the user to log in again.
  enum class EUpdateError : int32_t {
    AECSuccess = 0, AECPhoneError = 1, AECPhoneRegister = 2, AECJsonError = 3, AECTokenFailed = 4,
    AECInvalidAccountType = 5, AECInvalidFields = 6, AECDBUpdateFailed = 7, AECVCError = 8, AECVCOverdueout = 9,
    AECIDError = 10, AECNotRegisterError = 11, AECExistSameNickname = 12, AECUnknownError = 100,
  };
  // Consecutive numbers, not bit flags: UpdateThirdAccount | UpdateNickname is 1 | 2 = 3, which is
  // UpdateAvatar.
  enum class EUpdateFields : int32_t {
    UpdatePhone = 0, UpdateThirdAccount = 1, UpdateNickname = 2, UpdateAvatar = 3, UpdateSex = 4, UpdateVip = 5,
    UpdatePassword = 6, UpdateMood = 7,
  };
  // VBindPhone is 0, which VerificationCodeREQ::VCType also holds until it is set, so an unset
  // type cannot be told from VBindPhone.
  enum class EVCType : int32_t { VBindPhone = 0, VRsetPassword = 1, VLogin = 2, VRegister = 3 };
  // The texts come from the method EVCError, whose name is one letter shorter than this enum's.
  // VECVCNotExpireError (4) asks the user to try again later; VECSendSMSError (5) has just the
  // unknown-error text.
  enum class EVECError : int32_t {
    VECSuccess = 0, VECPhoneError = 1, VECNotRegister = 2, VECJsonError = 3, VECVCNotExpireError = 4,
    VECSendSMSError = 5, VEVCError = 6, VECVCExpireError = 7, VECAlreadyBind = 8, VECPhoneExist = 9,
    VECUnknownError = 100,
  };

  // The same text as entry 100 of the four tables, usable for a code that a table does not list.
  static constexpr const char* unknowError = "未知错误";

  // The four tables of answer code -> text (per player: scripts may replace them).
  static std::map<int32_t, std::string>& LoginErrorInfo();
  static std::map<int32_t, std::string>& RegisterErrorInfo();
  static std::map<int32_t, std::string>& UpdateError();
  static std::map<int32_t, std::string>& EVCError();

  // The record type of a full name ("Message.LoginACK"), or null.
  static const NetworkCore::MessageType* FindRecordType(const std::string& fullName);

// The expansion already ends in a semicolon, so the uses below have none. The argument is ignored
// here; it tells the reader which record the declaration belongs to.
#define QM_RECORD(T) \
  static const NetworkCore::MessageType& Type();

  struct LoginREQ : NetworkCore::Record<LoginREQ> {
    int32_t LoginType = 0;
    Text Phone;
    int32_t ThirdAccountType = 0;
    // Text members start absent, which differs from an empty string. The numbers have no absent
    // state, so an untouched ThirdAccountType reads as 0.
    Text ThirdAccount, VerificationCode, Password, Token;
    template <class V>
    static void Fields(V&& v) {
      // A visitor meets the members in the order of these calls, so keep them in step with the
      // declarations, which give the member order of the JSON object.
      v("LoginType", &LoginREQ::LoginType);
      v("Phone", &LoginREQ::Phone);
      v("ThirdAccountType", &LoginREQ::ThirdAccountType);
      v("ThirdAccount", &LoginREQ::ThirdAccount);
      v("VerificationCode", &LoginREQ::VerificationCode);
      v("Password", &LoginREQ::Password);
      v("Token", &LoginREQ::Token);
    }
    QM_RECORD(LoginREQ)
  };
  struct LoginACK : NetworkCore::Record<LoginACK> {
    int32_t LoginType = 0;
    Text Token;
    // Starts at 0, the number of LECSuccess, so code that builds a failed answer has to set it.
    int32_t ACKCode = 0;
    template <class V>
    static void Fields(V&& v) {
      v("LoginType", &LoginACK::LoginType);
      v("Token", &LoginACK::Token);
      v("ACKCode", &LoginACK::ACKCode);
    }
    QM_RECORD(LoginACK)
  };
  struct TamskLoginREQ : NetworkCore::Record<TamskLoginREQ> {
    Text LoginID, Password;
    template <class V>
    static void Fields(V&& v) {
      v("LoginID", &TamskLoginREQ::LoginID);
      v("Password", &TamskLoginREQ::Password);
    }
    QM_RECORD(TamskLoginREQ)
  };
  struct TamskLoginACK : NetworkCore::Record<TamskLoginACK> {
    // The outcome is text here and there is no ACKCode, so the tables keyed by number do not apply
    // to this answer.
    Text Status, Msg;
    template <class V>
    static void Fields(V&& v) {
      v("Status", &TamskLoginACK::Status);
      v("Msg", &TamskLoginACK::Msg);
    }
    QM_RECORD(TamskLoginACK)
  };
  struct RegisterREQ : NetworkCore::Record<RegisterREQ> {
    int32_t Action = 0;
    Text Phone;
    int32_t ThirdAccountType = 0;
    Text ThirdAccount, VerificationCode, Password;
    template <class V>
    static void Fields(V&& v) {
      v("Action", &RegisterREQ::Action);
      v("Phone", &RegisterREQ::Phone);
      v("ThirdAccountType", &RegisterREQ::ThirdAccountType);
      v("ThirdAccount", &RegisterREQ::ThirdAccount);
      v("VerificationCode", &RegisterREQ::VerificationCode);
      v("Password", &RegisterREQ::Password);
    }
    QM_RECORD(RegisterREQ)
  };
  struct RegisterACK : NetworkCore::Record<RegisterACK> {
    int32_t Action = 0;
    Text VerificationCode;
    int32_t ACKCode = 0;
    template <class V>
    static void Fields(V&& v) {
      v("Action", &RegisterACK::Action);
      v("VerificationCode", &RegisterACK::VerificationCode);
      v("ACKCode", &RegisterACK::ACKCode);
    }
    QM_RECORD(RegisterACK)
  };
  struct UpdateREQ : NetworkCore::Record<UpdateREQ> {
    // There is one UpdateFields number and one Value, so by the EUpdateFields numbering a new
    // nickname (2) and a new avatar (3) take two requests.
    int32_t UpdateFields = 0;
    int32_t ThirdAccountType = 0;
    Text Phone, Value, Token, VerificationCode;
    template <class V>
    static void Fields(V&& v) {
      v("UpdateFields", &UpdateREQ::UpdateFields);
      v("ThirdAccountType", &UpdateREQ::ThirdAccountType);
      v("Phone", &UpdateREQ::Phone);
      v("Value", &UpdateREQ::Value);
      v("Token", &UpdateREQ::Token);
      v("VerificationCode", &UpdateREQ::VerificationCode);
    }
    QM_RECORD(UpdateREQ)
  };
  struct UpdateACK : NetworkCore::Record<UpdateACK> {
    int32_t UpdateFields = 0;
    Text Value;
    int32_t ACKCode = 0;
    template <class V>
    static void Fields(V&& v) {
      v("UpdateFields", &UpdateACK::UpdateFields);
      v("Value", &UpdateACK::Value);
      v("ACKCode", &UpdateACK::ACKCode);
    }
    QM_RECORD(UpdateACK)
  };
  struct BaseInfoREQ : NetworkCore::Record<BaseInfoREQ> {
    Text Token;
    template <class V>
    static void Fields(V&& v) { v("Token", &BaseInfoREQ::Token); }
    QM_RECORD(BaseInfoREQ)
  };
  struct BaseInfoACK : NetworkCore::Record<BaseInfoACK> {
    Text PhoneNumber;
    bool IsBindWechat = false, IsBindWeibo = false, IsBindQQ = false;
    Text Nickname, Avatar, Sex;
    int32_t Vip = 0;
    int32_t ACKCode = 0;
    Text Mood;
    template <class V>
    static void Fields(V&& v) {
      v("PhoneNumber", &BaseInfoACK::PhoneNumber);
      v("IsBindWechat", &BaseInfoACK::IsBindWechat);
      v("IsBindWeibo", &BaseInfoACK::IsBindWeibo);
      v("IsBindQQ", &BaseInfoACK::IsBindQQ);
      v("Nickname", &BaseInfoACK::Nickname);
      v("Avatar", &BaseInfoACK::Avatar);
      v("Sex", &BaseInfoACK::Sex);
      v("Vip", &BaseInfoACK::Vip);
      // Visited before Mood, whereas LoginACK, RegisterACK and UpdateACK end with their code;
      // moving it would change the order of the JSON members.
      v("ACKCode", &BaseInfoACK::ACKCode);
      v("Mood", &BaseInfoACK::Mood);
    }
    QM_RECORD(BaseInfoACK)
  };
  struct VerificationCodeREQ : NetworkCore::Record<VerificationCodeREQ> {
    Text Phone;
    int32_t VCType = 0;
    template <class V>
    static void Fields(V&& v) {
      v("Phone", &VerificationCodeREQ::Phone);
      v("VCType", &VerificationCodeREQ::VCType);
    }
    QM_RECORD(VerificationCodeREQ)
  };
  struct VerificationCodeACK : NetworkCore::Record<VerificationCodeACK> {
    Text VerificationCode;
    int32_t ACKCode = 0;
    template <class V>
    static void Fields(V&& v) {
      v("VerificationCode", &VerificationCodeACK::VerificationCode);
      v("ACKCode", &VerificationCodeACK::ACKCode);
    }
    QM_RECORD(VerificationCodeACK)
  };
  struct CheckVCREQ : NetworkCore::Record<CheckVCREQ> {
    // The code goes under the JSON name VC here, not VerificationCode as in LoginREQ, RegisterREQ
    // and UpdateREQ.
    Text Phone, VC;
    template <class V>
    static void Fields(V&& v) {
      v("Phone", &CheckVCREQ::Phone);
      v("VC", &CheckVCREQ::VC);
    }
    QM_RECORD(CheckVCREQ)
  };
  struct CheckVCACK : NetworkCore::Record<CheckVCACK> {
    Text Phone;
    int32_t ACKCode = 0;
    // false is also the starting value, so read it together with ACKCode: alone it does not show
    // whether the flag was ever set.
    bool IsRegister = false;
    template <class V>
    static void Fields(V&& v) {
      v("Phone", &CheckVCACK::Phone);
      v("ACKCode", &CheckVCACK::ACKCode);
      v("IsRegister", &CheckVCACK::IsRegister);
    }
    QM_RECORD(CheckVCACK)
  };
#undef QM_RECORD
};
