// Small static utilities for scripts: the player preferences store (optionally encrypted), GUIDs
// and a navigation-mesh test.
#pragma once

#include <glm/glm.hpp>

#include <string>

class Common {
 public:
  // Deletes every key of the preferences store.
  static void ClearPalyerData();
  // A new random GUID: 32 lower-case hexadecimal digits in groups 8-4-4-4-12 joined by "-".
  static std::string GetGuid();
  // True when the navigation mesh has a point within 0.05 units of pos.
  static bool IsOnNavMesh(const glm::vec3& pos);
  // Reads a text preference, deciphering it when encryption is on. Values that are not in the
  // stored cipher form (written before encryption was on, or defaults) come back unchanged.
  static std::string LoadPlayerPrefs(const std::string& key, const std::string& defaultValue);
  // Writes a text preference, enciphered (XXTEA, then base64) when encryption is on. An empty
  // value is refused.
  static bool SavePlayerPrefs(const std::string& key, const std::string& value);
};
