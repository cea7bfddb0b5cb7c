// SysCfg: the static configuration of the client — app identity and version, server addresses,
// the cipher settings of scripts and encrypted preferences, the web-request time-out, the maps
// between the scripts' language numbers and the system languages, and the texts the update
// screen shows before any script runs.
//
// Every member is static and public; scripts read and write them (a write lasts for the rest of
// the run). The values come from the build (BuildSettings.h) and from fixed tables, and are set
// during static initialisation of SysCfg.cpp, in declaration order: the two language maps before
// defaultLang (derived from them), i18N last.
//
// Initialisation order: the members are ordinary static data members with dynamic initialisers,
// all defined in one translation unit, so their order among themselves is fixed. Their order
// relative to other translation units is not: code in another file must not read SysCfg from its
// own static initialisers (namespace-scope objects, static members). Everything that runs from
// main() on — components, tasks, scripts, tests — may use SysCfg freely. Plain static fields
// (rather than accessor functions) keep the names exactly as scripts and the client use them
// (SysCfg::appId, SysCfg.isGuide in Lua).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app/SystemLanguage.h"

class SysCfg {
 public:
  // A map that keeps its entries in insertion order (iteration follows the order in which keys
  // were first added; erasing keeps the order of the rest). Lookups compare keys exactly with ==
  // and are linear, which suits the few dozen entries held here. Keys cannot be changed in
  // place, so they stay unique; values are changed through at() or operator[].
  template <class K, class V>
  class OrderedMap {
   public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    // Later duplicates of a key are ignored, as with emplace.
    OrderedMap(std::initializer_list<value_type> entries) {
      for (const auto& entry : entries) emplace(entry.first, entry.second);
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    template <class Q>
    const_iterator find(const Q& key) const {
      return std::find_if(entries_.begin(), entries_.end(),
                          [&key](const value_type& entry) { return entry.first == key; });
    }
    template <class Q>
    bool contains(const Q& key) const { return find(key) != end(); }
    template <class Q>
    size_t count(const Q& key) const { return contains(key) ? 1 : 0; }

    // Throws std::out_of_range for an absent key.
    template <class Q>
    const V& at(const Q& key) const {
      const auto it = find(key);
      if (it == end()) throw std::out_of_range("OrderedMap::at: no such key");
      return it->second;
    }
    template <class Q>
    V& at(const Q& key) {
      const auto it = findEntry(key);
      if (it == entries_.end()) throw std::out_of_range("OrderedMap::at: no such key");
      return it->second;
    }

    // The value of key, appended with a default value when absent.
    V& operator[](const K& key) {
      if (const auto it = findEntry(key); it != entries_.end()) return it->second;
      return entries_.emplace_back(key, V{}).second;
    }

    // Appends key with value unless key is present; true when it was appended.
    bool emplace(K key, V value) {
      if (contains(key)) return false;
      entries_.emplace_back(std::move(key), std::move(value));
      return true;
    }

    // Removes key if present; returns the number of entries removed (0 or 1).
    template <class Q>
    size_t erase(const Q& key) {
      const auto it = find(key);
      if (it == end()) return 0;
      entries_.erase(it);
      return 1;
    }

    void clear() { entries_.clear(); }

    bool operator==(const OrderedMap& other) const = default;

   private:
    template <class Q>
    typename std::vector<value_type>::iterator findEntry(const Q& key) {
      return std::find_if(entries_.begin(), entries_.end(),
                          [&key](const value_type& entry) { return entry.first == key; });
    }

    std::vector<value_type> entries_;
  };

  using LanguageTexts = OrderedMap<engine::SystemLanguage, std::string>;

  static std::string appId;
  static std::string gameName;
  static std::string appVersion;
  // Base URL of the folder holding the version files; ends in "/DomesticVersion", no trailing "/".
  static std::string versionFileUrl;
  // Base URL of the content file server; ends in "/DomesticVersion".
  static std::string resUrl;
  // Update-content notices: the version-file folder followed by "/<platform>/notice.json".
  static std::string IosUpdateContentUrl;
  static std::string AndroidUpdateContentUrl;
  static std::string WindowsUpdateContentUrl;
  // Base URL of the account server (port 8189, no path).
  static std::string serverUrl;
  // 21-character XXTEA text key of the scripts and of encrypted preferences.
  static std::string key;
  // Scripts on local storage and encrypted preferences are XXTEA-encrypted.
  static bool isEncrypt;
  // Seconds; time-out of every JSON web request.
  static int32_t timeOut;
  // While true, click-to-close panels stay open (tutorial guidance); only scripts change it.
  static bool isGuide;
  // Script language number -> system language, and its exact inverse (same pairs, same order).
  static OrderedMap<int32_t, engine::SystemLanguage> luaLangToCSharpLang;
  static OrderedMap<engine::SystemLanguage, int32_t> csharpLangToLuaLang;
  // Script language number of ChineseSimplified.
  static int32_t defaultLang;
  // Update-screen texts: key -> (system language -> text), keys in table order, each with the
  // languages Chinese, ChineseSimplified, ChineseTraditional, English, Japanese, Korean.
  static OrderedMap<std::string, LanguageTexts> i18N;

  // The language of the update-screen texts: always ChineseSimplified (the device's language is
  // not consulted).
  static engine::SystemLanguage GetCurrentLanguage();

  // The text of textKey in the current language, else its English text, else "". An empty key
  // logs the error "key是空。" and yields ""; a key that is not in i18N yields "" without a log.
  // Keys are exact and case-sensitive.
  static std::string GetValueByKey(std::string_view textKey);

  // Sets every member back to its build value, as at start of the process. For hosts that start
  // a fresh run in the same process, and for tests.
  static void ResetToBuildValues();
};
