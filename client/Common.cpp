/*
 * Gives scripts static access to the current player's preferences and navigation mesh, and makes
 * random identifiers. SavePlayerPrefs and LoadPlayerPrefs are a pair: both consult
 * SysCfg::isEncrypt and SysCfg::key, and loading undoes the save's two steps in reverse order.
 */
#include "Common.h"

#include <random>

#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/app/Preferences.h"
#include "engine/core/Player.h"
#include "engine/util/Base64.h"
#include "engine/util/Xxtea.h"
#include "engine/world/NavMesh.h"

void Common::ClearPalyerData() {
  engine::Player::Current().preferences().DeleteAll();
  engine::Log::Info("清除成功");
}

std::string Common::GetGuid() {
  // Each thread seeds its own generator on first use, so callers need no lock.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  uint64_t hi = gen(), lo = gen();
  // Version 4 (random), variant 1.
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
  // Sets the top two bits to 10, so the fourth group starts with 8, 9, a or b.
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  // The text takes 36 characters and a terminator, which fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

bool Common::IsOnNavMesh(const glm::vec3& pos) {
  return engine::NavMesh::Of(engine::Player::Current()).SamplePosition(pos, 0.05f).has_value();
}

std::string Common::LoadPlayerPrefs(const std::string& key, const std::string& defaultValue) {
  std::string value = engine::Player::Current().preferences().GetString(key, defaultValue);
  // An empty value has nothing to decipher and is returned directly.
  if (value.empty() || !SysCfg::isEncrypt) return value;
  auto cipher = engine::Base64Decode(value);
  if (!cipher) return value;
  auto plain = engine::XxteaDecrypt(*cipher, SysCfg::key);
  if (!plain) return value;
  return *plain;
}

bool Common::SavePlayerPrefs(const std::string& key, const std::string& value) {
  if (value.empty()) {
    engine::Log::Error("需要保存的值为空");
    return false;
  }
  std::string stored = value;
  if (SysCfg::isEncrypt) stored = engine::Base64Encode(engine::XxteaEncrypt(value, SysCfg::key));
  engine::Player::Current().preferences().SetString(key, stored);
  return true;
}
