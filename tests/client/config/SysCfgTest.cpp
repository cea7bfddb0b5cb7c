/*
 * Checks the SysCfg configuration: its fixed values, the forms of its URLs, the maps between Lua
 * language numbers and SystemLanguage, and the i18N table with its lookup GetValueByKey. Expected
 * values come either from BuildSettings or from literals written here, so a change to the
 * configuration has to be repeated in the matching test. SysCfg's members are writable and shared
 * by the whole process, so a test that edits them has to put them back before the next one runs.
 * The SysCfgEditedTexts fixture does that for i18N, and the reset test does it through
 * ResetToBuildValues.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "BuildSettings.h"
#include "SysCfg.h"
#include "engine/app/Log.h"
#include "engine/app/SystemLanguage.h"

namespace {

using engine::SystemLanguage;
using L = engine::SystemLanguage;

// The full key list of i18N in table order. It is compared as a whole vector, so adding, removing
// or moving a key in the table needs the same change here.
const std::vector<std::string> kKeysInOrder = {
    "decompressionDesc", "versionComp", "assetDownload", "validation",   "hasAssetUpdate",
    "isUpdate",          "updateApp",   "restart",       "languageType", "netWorkError",
    "confirm",           "netWorkErrorTitle", "cancel",  "update",       "updateContent",
    "updateFailed",      "restartT",    "Tips",          "tryAgain",     "downloadFailed",
    "Tips1",             "Tips2",       "Tips3",         "Tips4",        "Tips5",
};

// The languages each i18N entry holds, in the order they are listed there. Arabic and Belarusian
// have Lua numbers in the language maps but no texts, so they do not belong in this list.
const std::vector<SystemLanguage> kLanguagesInOrder = {L::Chinese,  L::ChineseSimplified,
                                                       L::ChineseTraditional, L::English,
                                                       L::Japanese, L::Korean};

// Pins the numbers themselves, because code that stores or passes a language as an int depends on
// them. The values have gaps (1, 3, 6, 10), so an enumerator that lost its explicit value would
// take its predecessor's plus one and fail here.
TEST(SystemLanguage, NumericValuesAreThePlatformOnes) {
  const std::pair<SystemLanguage, int> cases[] = {
      {L::Arabic, 1},    {L::Belarusian, 3}, {L::Chinese, 6},
      {L::English, 10},  {L::Japanese, 22},  {L::Korean, 23},
      {L::ChineseSimplified, 40}, {L::ChineseTraditional, 41},
  };
  for (const auto& [language, value] : cases) EXPECT_EQ(static_cast<int>(language), value);
}

// Runs one map through its whole life: each step works on what the step before left, so the order
// of the lines matters. Position is fixed by the first insertion; later writes change the value
// but not the place.
TEST(SysCfgOrderedMap, KeepsInsertionOrderAndUniqueKeys) {
  using Map = SysCfg::OrderedMap<std::string, int>;
  // Collects the keys by iterating, which is what exposes the order; lookups alone could not tell
  // an ordered map from an unordered one.
  auto keys = [](const Map& map) {
    std::vector<std::string> out;
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
  };
  Map map = {{"c", 1}, {"a", 2}, {"c", 9}};  // the later "c" is ignored
  EXPECT_EQ(keys(map), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(map.at("c"), 1);
  // emplace on a present key returns false and inserts nothing: "a" stays the second key, and the
  // order check below would show a duplicate.
  EXPECT_FALSE(map.emplace("a", 5));
  EXPECT_TRUE(map.emplace("b", 3));
  // operator[] adds the missing "z" as int's default 0 at the end, and += then makes it 4. For
  // "c", which exists, it only replaces 1 with 7, so the order becomes c, a, b, z.
  map["z"] += 4;  // appended with a default value first
  map["c"] = 7;   // changed in place
  EXPECT_EQ(keys(map), (std::vector<std::string>{"c", "a", "b", "z"}));
  EXPECT_EQ(map.at("z"), 4);
  EXPECT_EQ(map.at("c"), 7);
  // erase returns the number of entries removed, so the second call on the same key gives 0. The
  // remaining keys close up without changing their relative order: c, b, z.
  EXPECT_EQ(map.erase("a"), 1u);
  EXPECT_EQ(map.erase("a"), 0u);
  EXPECT_EQ(keys(map), (std::vector<std::string>{"c", "b", "z"}));
  // std::string is not implicitly built from a string_view, so this line compiles only while count
  // accepts a view directly.
  EXPECT_EQ(map.count(std::string_view("b")), 1u);
  // A missing key is reported in two ways: find returns end(), while at throws. Callers that
  // cannot rule out a missing key need find or count.
  EXPECT_EQ(map.find("a"), map.end());
  EXPECT_THROW(map.at("a"), std::out_of_range);

  Map copy;
  copy = map;  // assignable, as scripts replace whole tables
  EXPECT_EQ(copy, map);
  // The assignment must copy the entries and not share them: "b" becomes 0 in the copy and stays 3
  // in the original, so the two compare unequal.
  copy["b"] = 0;
  EXPECT_NE(copy, map);
}

// These members can be assigned at run time, so this test also relies on earlier tests having
// restored them.
TEST(SysCfg, FixedValues) {
  EXPECT_EQ(SysCfg::appId, "com.corvane.quillmerecn");
  EXPECT_EQ(SysCfg::gameName, "Quillmere");
  EXPECT_EQ(SysCfg::appVersion, "1.1.1");
  EXPECT_TRUE(SysCfg::isEncrypt);
  EXPECT_EQ(SysCfg::timeOut, 15);
  EXPECT_FALSE(SysCfg::isGuide);
}

TEST(SysCfg, KeyIsTheBuildsTwentyOneCharacterAsciiKey) {
  EXPECT_EQ(SysCfg::key, BuildSettings::kTextKey);
  EXPECT_EQ(SysCfg::key.size(), 21u);
  // Accepts 0x20 to 0x7E, the printable ASCII range. A byte of 0x80 or more fails whether char is
  // signed (it is negative, below 0x20) or unsigned (it is not below 0x7F). For such a key the
  // character count and the byte count are both 21.
  EXPECT_TRUE(std::all_of(SysCfg::key.begin(), SysCfg::key.end(),
                          [](char c) { return c >= 0x20 && c < 0x7F; }));
}

// The URL after one of the given schemes, or "" when it starts with none of them.
std::string_view WithoutScheme(std::string_view url, std::initializer_list<std::string_view> schemes) {
  for (const auto scheme : schemes) {
    if (url.starts_with(scheme)) return url.substr(scheme.size());
  }
  // Callers need no separate scheme check: an empty result fails their test for a host or for the
  // expected ending.
  return {};
}

TEST(SysCfg, UrlsHaveTheirForms) {
  EXPECT_EQ(SysCfg::versionFileUrl, BuildSettings::kVersionFileUrl);
  EXPECT_EQ(SysCfg::resUrl, BuildSettings::kResUrl);
  EXPECT_EQ(SysCfg::serverUrl, BuildSettings::kServerUrl);

  for (const std::string* url : {&SysCfg::versionFileUrl, &SysCfg::resUrl}) {
    SCOPED_TRACE(*url);
    const std::string_view rest = WithoutScheme(*url, {"http://", "https://"});
    EXPECT_FALSE(rest.empty() || rest.front() == '/');  // a host
    EXPECT_TRUE(rest.ends_with("/DomesticVersion"));
  }
  {
    SCOPED_TRACE(SysCfg::serverUrl);
    const std::string_view rest = WithoutScheme(SysCfg::serverUrl, {"https://"});
    EXPECT_TRUE(rest.ends_with(":8189"));
    // ends_with alone would accept ":8189" by itself. Its size is 5, so rest needs at least 6
    // characters, which leaves one or more for the host.
    EXPECT_GT(rest.size(), std::string_view(":8189").size());  // a host
    EXPECT_EQ(rest.find('/'), std::string_view::npos);         // no path
  }

  // Holds pointers to the members, so the loop reads their current values without copying the
  // strings.
  const std::pair<const std::string*, const char*> notices[] = {
      {&SysCfg::IosUpdateContentUrl, "/iOS/notice.json"},
      {&SysCfg::AndroidUpdateContentUrl, "/Android/notice.json"},
      {&SysCfg::WindowsUpdateContentUrl, "/Windows/notice.json"},
  };
  for (const auto& [url, suffix] : notices) {
    // The notice addresses are built on the version file URL, so changing that build setting moves
    // all three of them together.
    EXPECT_EQ(*url, std::string(BuildSettings::kVersionFileUrl) + suffix);
  }
}

TEST(SysCfg, LanguageMapsArePairedInverseInOrder) {
  // One table checks both directions: each pair is expected as number to language in the first map
  // and as language to number in the second, at the same index. For example, index 4 must be 5 to
  // Belarusian in one and Belarusian to 5 in the other.
  const std::vector<std::pair<int32_t, SystemLanguage>> pairs = {
      {1, L::ChineseSimplified}, {2, L::English},    {3, L::Japanese},          {4, L::Korean},
      {5, L::Belarusian},        {6, L::Arabic},     {7, L::ChineseTraditional},
  };
  // The sizes are asserted, not just expected, because the loop steps both maps up to
  // pairs.size(); with a shorter map it would read past the end.
  ASSERT_EQ(SysCfg::luaLangToCSharpLang.size(), pairs.size());
  ASSERT_EQ(SysCfg::csharpLangToLuaLang.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& lua = *(SysCfg::luaLangToCSharpLang.begin() + static_cast<std::ptrdiff_t>(i));
    const auto& system = *(SysCfg::csharpLangToLuaLang.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(lua.first, pairs[i].first);
    EXPECT_EQ(lua.second, pairs[i].second);
    EXPECT_EQ(system.first, pairs[i].second);
    EXPECT_EQ(system.second, pairs[i].first);
  }
  EXPECT_EQ(SysCfg::csharpLangToLuaLang.at(L::ChineseTraditional), 7);
  // Chinese has texts in i18N but no Lua number, so calling at with it on this map would throw.
  // Code that may hold this value has to check first.
  EXPECT_EQ(SysCfg::csharpLangToLuaLang.count(L::Chinese), 0u);
}

// The default is stored as a Lua number, not as a SystemLanguage, so it has to be a key of
// luaLangToCSharpLang; the second check follows it through that map.
TEST(SysCfg, DefaultLangIsTheNumberOfChineseSimplified) {
  EXPECT_EQ(SysCfg::defaultLang, 1);
  EXPECT_EQ(SysCfg::luaLangToCSharpLang.at(SysCfg::defaultLang), L::ChineseSimplified);
}

TEST(SysCfg, CurrentLanguageIsChineseSimplified) {
  EXPECT_EQ(SysCfg::GetCurrentLanguage(), L::ChineseSimplified);
}

// Compares the languages of every entry as an ordered vector, so a missing, extra or misplaced
// translation fails, with the key named in the trace.
TEST(SysCfgTexts, EveryKeyInOrderWithSixLanguagesInOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, texts] : SysCfg::i18N) {
    keys.push_back(key);
    SCOPED_TRACE(key);
    std::vector<SystemLanguage> languages;
    for (const auto& [language, text] : texts) {
      languages.push_back(language);
      EXPECT_FALSE(text.empty()) << static_cast<int>(language);
    }
    EXPECT_EQ(languages, kLanguagesInOrder);
  }
  EXPECT_EQ(keys, kKeysInOrder);
}

TEST(SysCfgTexts, ChineseDiffersFromChineseSimplifiedOnlyForFourKeys) {
  const std::set<std::string> differing = {"versionComp", "Tips2", "Tips3", "Tips4"};
  for (const auto& [key, texts] : SysCfg::i18N) {
    SCOPED_TRACE(key);
    // Comparing two booleans checks both directions: a listed key must have different texts, and
    // an unlisted key must have equal ones. Editing one of the two Chinese texts alone therefore
    // fails here unless the key is in the set.
    EXPECT_EQ(texts.at(L::Chinese) != texts.at(L::ChineseSimplified), differing.count(key) == 1);
  }
}

// The placeholder is searched for in its exact spelling, so a translation that writes {0} or
// leaves out the number fails, with its key and language value in the message.
TEST(SysCfgTexts, SizeTextsCarryTheNumberPlaceholderInEveryLanguage) {
  for (const char* key : {"assetDownload", "hasAssetUpdate", "isUpdate"}) {
    for (const auto& [language, text] : SysCfg::i18N.at(key)) {
      EXPECT_NE(text.find("{0:N2}"), std::string::npos) << key << " " << static_cast<int>(language);
    }
  }
}

TEST(SysCfgTexts, RepresentativeTextsAreExact) {
  struct Case {
    const char* key;
    SystemLanguage language;
    const char* text;
  };
  const Case cases[] = {
      {"decompressionDesc", L::English, "Resource decompression, this process does not consume traffic!"},
      {"decompressionDesc", L::ChineseTraditional, "資源解壓中，此過程不消耗流量！"},
      // The four keys whose Chinese text differs from the ChineseSimplified one.
      {"versionComp", L::Chinese, "版本比较中, 此过程不消耗流量"},
      {"versionComp", L::ChineseSimplified, "版本比较中，此过程不消耗流量！"},
      {"versionComp", L::ChineseTraditional, "版本比較中, 此過程不消耗流量!"},
      {"Tips2", L::Chinese, "商城里的无人机可以在您不在线的时候帮忙照顾学校哦~！！"},
      {"Tips2", L::ChineseSimplified, "商城里的无人机可以在您不在线的时候帮忙照顾学校哦~！"},
      {"Tips3", L::Chinese, "可不能让学生们饿肚子呀，要有足够的大厨和厨具才能满足学生们的胃"},
      {"Tips3", L::ChineseSimplified, "可不能让学生们饿肚子呀，要有足够的大厨和厨具才能满足学生们的胃！"},
      {"Tips4", L::Chinese, "不要让学生的压力太大啦！暴走的学生们可会很吓人的"},
      {"Tips4", L::ChineseSimplified, "不要让学生的压力太大啦！暴走的学生们可会很吓人的！"},
      {"assetDownload", L::English, "Download resources...{0:N2}M/s"},
      {"hasAssetUpdate", L::ChineseSimplified, "有资源更新,资源包大小：{0:N2}M"},
      {"isUpdate", L::ChineseSimplified, "有資源更新,資源包大小：{0:N2}M,是否進行更新？"},
      {"isUpdate", L::English, "Resource bundle size: {0:N2}M. Do you want to update?"},
      {"updateApp", L::Korean, "發佈新版本啦，新版本內有超多的新內容等待校長們發現哦，還有多處陞級與錯誤修復。"},
      {"restart", L::ChineseTraditional, "更新失敗，請嘗試重啟遊戲客戶端。"},
      {"languageType", L::Chinese, "Zh"},
      {"languageType", L::ChineseSimplified, "Zh"},
      {"languageType", L::ChineseTraditional, "Zh_Tw"},
      {"languageType", L::English, "En"},
      {"languageType", L::Japanese, "En"},
      {"languageType", L::Korean, "En"},
      {"netWorkError", L::ChineseSimplified, "网络连接失敗!请检查网络"},
      {"netWorkError", L::Japanese, "Network connection failed!Please check the network"},
      {"confirm", L::ChineseTraditional, "確定"},
      {"netWorkErrorTitle", L::English, "Network Connection Failed"},
      {"cancel", L::Korean, "Cancel"},
      {"updateContent", L::ChineseTraditional, "更新內容"},
      {"restartT", L::ChineseSimplified, "重启游戏"},
      {"Tips", L::ChineseSimplified, "提示"},
      {"Tips", L::English, "Tips"},
      {"Tips", L::Japanese, "促す"},
      {"Tips", L::Korean, "신속한"},
      {"tryAgain", L::Japanese, "リトライ"},
      {"tryAgain", L::Korean, "다시 해 보다"},
      {"downloadFailed", L::Korean, "일부 파일을 다운로드하지 못했습니다. 다시 다운로드하십시오."},
      {"Tips1", L::ChineseSimplified, "欢迎来到Quillmere！"},
      {"Tips1", L::ChineseTraditional, "歡迎來到Quillmere"},
      {"Tips1", L::Korean, "Quillmere 에 오신 걸 환영 합 니 다!"},
      {"Tips2", L::ChineseTraditional, "商城裏的無人機可以在您不線上的時候幫忙照顧學校哦~"},
      {"Tips2", L::Japanese, "商店街の無人機はあなたがオンラインでない時に学校の世話をしてくれます。"},
      {"Tips3", L::English, "We can't let students go hungry! We need plenty of chefs and utensils!"},
      {"Tips3", L::Korean,
       "학생 들 을 굶 겨 서 는 안 됩 니 다. 충분 한 요리사 와 주방 도구 가 있어 야 학생 들 의 위 를 만족 시 킬 수 있 습 니 다!"},
      {"Tips4", L::English, "Don't let students be too stressed out! Rioting students can be scary"},
      {"Tips4", L::Japanese, "学生たちにストレスをかけすぎないようにしましょう！暴走した学生たちはとても怖いですよ！"},
      {"Tips4", L::Korean, "학생들이 스트레스를 너무 많이 받지 않게 해 주세요! 폭주하는 학생들은 정말 무서울 수 있습니다!"},
      {"Tips5", L::Chinese, "嘘！快听，学生们正在说悄悄话"},
      {"Tips5", L::ChineseTraditional, "噓！快聽，學生們正在說悄悄話"},
      {"Tips5", L::English, "Shh! Listen! The students are whispering"},
      {"Tips5", L::Japanese, "しーっ！耳を澄ませて。学生たちがひそひそ話をしています。"},
      {"Tips5", L::Korean, "쉿! 들어 보세요. 학생들이 속삭이고 있습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(static_cast<int>(c.language)));
    const auto entry = SysCfg::i18N.find(c.key);
    // Both lookups are asserted before their iterators are used, since dereferencing end() is
    // undefined. A failed assertion leaves the whole test, so the cases after it are not checked.
    ASSERT_NE(entry, SysCfg::i18N.end());
    const auto text = entry->second.find(c.language);
    ASSERT_NE(text, entry->second.end());
    EXPECT_EQ(text->second, c.text);
  }
}

// A key is matched exactly, with no trimming and no change of case, and an unknown one gives an
// empty string.
TEST(SysCfgGetValueByKey, ReturnsTheChineseSimplifiedTextOrNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tips1", "欢迎来到Quillmere！"},
      {"languageType", "Zh"},
      {"versionComp", "版本比较中，此过程不消耗流量！"},  // not the Chinese entry
      {"Tips", "提示"},
      {"tips", ""},  // lookups are case-sensitive
      {"Tips6", ""},
      {" Tips1", ""},
      {"Tips1 ", ""},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    // A new capture for each case keeps the log check to that one lookup. An unknown key must stay
    // silent; only the empty key logs an error, as the next test shows.
    engine::LogCapture capture;
    EXPECT_EQ(SysCfg::GetValueByKey(key), expected);
    EXPECT_TRUE(capture.entries().empty());
  }
}

TEST(SysCfgGetValueByKey, EmptyKeyLogsAnError) {
  engine::LogCapture capture;
  EXPECT_EQ(SysCfg::GetValueByKey(""), "");
  EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "key是空。"));
  EXPECT_EQ(capture.entries().size(), 1u);
}

// These edit i18N (as a script may) and put the table back afterwards.
class SysCfgEditedTexts : public ::testing::Test {
 protected:
  // Takes a copy of the whole table before each test, so the edits in a test body cannot reach it.
  void SetUp() override { saved_ = SysCfg::i18N; }
  // Runs even when a test stops at a fatal assertion, so a failing test does not leave its edits
  // to the tests after it.
  void TearDown() override { SysCfg::i18N = saved_; }

 private:
  SysCfg::OrderedMap<std::string, SysCfg::LanguageTexts> saved_;
};

// Each step removes one more fallback from the same entry, so the order of the steps matters:
// ChineseSimplified is tried first, then English, then the result is empty.
TEST_F(SysCfgEditedTexts, FallsBackToEnglishThenNothing) {
  SysCfg::i18N.at("Tips1").erase(L::ChineseSimplified);
  EXPECT_EQ(SysCfg::GetValueByKey("Tips1"), "Welcome to Quillmere!");

  SysCfg::i18N.at("Tips1").erase(L::English);
  EXPECT_EQ(SysCfg::GetValueByKey("Tips1"), "");  // Chinese, Japanese, ... are not consulted

  SysCfg::i18N["onlyJapanese"] = {{L::Japanese, "テスト"}};
  EXPECT_EQ(SysCfg::GetValueByKey("onlyJapanese"), "");
  // An entry that exists but holds no texts behaves like an unknown key: the lookup gives an empty
  // string and does not throw.
  SysCfg::i18N["noTexts"] = {};
  EXPECT_EQ(SysCfg::GetValueByKey("noTexts"), "");
}

// Shows that GetValueByKey reads i18N at each call and keeps no copy of its own. "scriptKey" has
// only an English text, so it is found through the fallback.
TEST_F(SysCfgEditedTexts, ReadsTheCurrentTable) {
  SysCfg::i18N.at("confirm").at(L::ChineseSimplified) = "好的";
  SysCfg::i18N["scriptKey"] = {{L::English, "from a script"}};
  EXPECT_EQ(SysCfg::GetValueByKey("confirm"), "好的");
  EXPECT_EQ(SysCfg::GetValueByKey("scriptKey"), "from a script");
}

TEST(SysCfg, ResetRestoresTheBuildValues) {
  // Copies of the tables as they stand before the edits serve as the expected values, so the test
  // needs them to be unmodified when it starts.
  const auto texts = SysCfg::i18N;
  const auto luaToSystem = SysCfg::luaLangToCSharpLang;
  const auto systemToLua = SysCfg::csharpLangToLuaLang;
  SysCfg::appId = "changed";
  SysCfg::versionFileUrl = "changed";
  SysCfg::AndroidUpdateContentUrl = "changed";
  SysCfg::key = "changed";
  SysCfg::isEncrypt = false;
  SysCfg::timeOut = 1;
  SysCfg::isGuide = true;
  SysCfg::defaultLang = 5;
  SysCfg::luaLangToCSharpLang.clear();
  SysCfg::csharpLangToLuaLang.erase(L::English);
  SysCfg::i18N.erase("Tips1");

  // This call is also the test's cleanup: without it, later tests would read "changed" and the
  // emptied language map.
  SysCfg::ResetToBuildValues();

  EXPECT_EQ(SysCfg::appId, "com.corvane.quillmerecn");
  EXPECT_EQ(SysCfg::versionFileUrl, BuildSettings::kVersionFileUrl);
  EXPECT_EQ(SysCfg::AndroidUpdateContentUrl,
            std::string(BuildSettings::kVersionFileUrl) + "/Android/notice.json");
  EXPECT_EQ(SysCfg::key, BuildSettings::kTextKey);
  EXPECT_TRUE(SysCfg::isEncrypt);
  EXPECT_EQ(SysCfg::timeOut, 15);
  EXPECT_FALSE(SysCfg::isGuide);
  EXPECT_EQ(SysCfg::defaultLang, 1);
  EXPECT_EQ(SysCfg::luaLangToCSharpLang, luaToSystem);
  EXPECT_EQ(SysCfg::csharpLangToLuaLang, systemToLua);
  EXPECT_EQ(SysCfg::i18N, texts);
}

}  // namespace
