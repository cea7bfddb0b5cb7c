/*
 * Holds the client's build-time settings as static fields, together with the tables that map
 * script language numbers to SystemLanguage values and the texts of the update screen. Constant
 * tables at the top feed small builder functions, and both the static definitions and
 * ResetToBuildValues call those builders, so start-up and reset give the same values.
 * GetValueByKey reads the built text map, choosing the language through GetCurrentLanguage. The
 * fields are shared process-wide and no lock guards them, so a reset must not overlap with reads
 * on another thread.
 */
#include "SysCfg.h"

#include <utility>

#include "BuildSettings.h"
#include "engine/app/Log.h"

using engine::SystemLanguage;

namespace {

// One row of the update-screen texts, in the languages' insertion order.
struct TextRow {
  // Rows of kTexts fill these fields by position, so the order here must match the order of the
  // strings in each row. A row that is one string short still compiles and leaves its last field
  // null, which BuildI18N would then pass on as a text.
  const char* key;
  const char* chinese;
  const char* chineseSimplified;
  const char* chineseTraditional;
  const char* english;
  const char* japanese;
  const char* korean;
};

// Constant data: usable at any time, also during static initialisation.
constexpr TextRow kTexts[] = {
    {"decompressionDesc", "资源解压中，此过程不消耗流量！", "资源解压中，此过程不消耗流量！", "資源解壓中，此過程不消耗流量！", "Resource decompression, this process does not consume traffic!", "资源解压中，此过程不消耗流量！", "资源解压中，此过程不消耗流量！"},
    {"versionComp", "版本比较中, 此过程不消耗流量", "版本比较中，此过程不消耗流量！", "版本比較中, 此過程不消耗流量!", "In version comparison, this process consumes no traffic!", "版本比较中, 此过程不消耗流量", "版本比较中, 此过程不消耗流量"},
    {"assetDownload", "资源下载中...{0:N2}M/s", "资源下载中...{0:N2}M/s", "資源下載中...{0:N2}M/s", "Download resources...{0:N2}M/s", "资源下载中...{0:N2}M/s", "资源下载中...{0:N2}M/s"},
    {"validation", "资源效验中，此过程不消耗流量！", "资源效验中，此过程不消耗流量！", "資源效驗中，此過程不消耗流量！", "Resource efficiency, this process does not consume flow!", "资源效验中，此过程不消耗流量！", "资源效验中，此过程不消耗流量！"},
    {"hasAssetUpdate", "有资源更新,资源包大小：{0:N2}M", "有资源更新,资源包大小：{0:N2}M", "有資源更新,資源包大小：{0:N2}M", "Resource bundle size: {0:N2}M", "有资源更新,资源包大小：{0:N2}M", "有资源更新,资源包大小：{0:N2}M"},
    {"isUpdate", "有資源更新,資源包大小：{0:N2}M,是否進行更新？", "有資源更新,資源包大小：{0:N2}M,是否進行更新？", "有資源更新,資源包大小：{0:N2}M,是否進行更新？", "Resource bundle size: {0:N2}M. Do you want to update?", "有資源更新,資源包大小：{0:N2}M,是否進行更新？", "有資源更新,資源包大小：{0:N2}M,是否進行更新？"},
    {"updateApp", "发布新版本啦，新版本内有超多的新内容等待校长们发现哦，还有多处升级与错误修复。", "发布新版本啦，新版本内有超多的新内容等待校长们发现哦，还有多处升级与错误修复。", "發佈新版本啦，新版本內有超多的新內容等待校長們發現哦，還有多處陞級與錯誤修復。", "A new version has been released, and there are a lot of new content waiting for principals to discover, as well as a number of updates and bug fixes", "發佈新版本啦，新版本內有超多的新內容等待校長們發現哦，還有多處陞級與錯誤修復。", "發佈新版本啦，新版本內有超多的新內容等待校長們發現哦，還有多處陞級與錯誤修復。"},
    {"restart", "更新失败，请尝试重启游戏客户端。", "更新失败，请尝试重启游戏客户端。", "更新失敗，請嘗試重啟遊戲客戶端。", "The update failed. Please try to restart the game client.", "更新失败，请尝试重启游戏客户端。", "更新失败，请尝试重启游戏客户端。"},
    {"languageType", "Zh", "Zh", "Zh_Tw", "En", "En", "En"},
    {"netWorkError", "网络连接失敗!请检查网络", "网络连接失敗!请检查网络", "網絡連接失敗!請檢查網絡", "Network connection failed!Please check the network", "Network connection failed!Please check the network", "Network connection failed!Please check the network"},
    {"confirm", "确定", "确定", "確定", "Confirm", "Confirm", "Confirm"},
    {"netWorkErrorTitle", "网络连接失败", "网络连接失败", "網絡連接失敗", "Network Connection Failed", "Network Connection Failed", "Network Connection Failed"},
    {"cancel", "取消", "取消", "取消", "Cancel", "Cancel", "Cancel"},
    {"update", "更新", "更新", "更新", "Update", "Update", "Update"},
    {"updateContent", "更新内容", "更新内容", "更新內容", "Update the content", "Update the content", "Update the content"},
    {"updateFailed", "更新失败", "更新失败", "更新失敗", "Update Failed", "Update Failed", "Update Failed"},
    {"restartT", "重启游戏", "重启游戏", "重啟遊戲", "Restart", "Restart", "Restart"},
    {"Tips", "提示", "提示", "提示", "Tips", "促す", "신속한"},
    {"tryAgain", "重试", "重试", "重試", "Try Again", "リトライ", "다시 해 보다"},
    {"downloadFailed", "部分文件下载失败，请重试下载", "部分文件下载失败，请重试下载", "部分文件下載失敗，請重試下載", "Some files failed to download, please try to download again", "一部のファイルのダウンロードに失敗しました。もう一度ダウンロードしてみてください", "일부 파일을 다운로드하지 못했습니다. 다시 다운로드하십시오."},
    {"Tips1", "欢迎来到Quillmere！", "欢迎来到Quillmere！", "歡迎來到Quillmere", "Welcome to Quillmere!", "Quillmereにようこそ！", "Quillmere 에 오신 걸 환영 합 니 다!"},
    {"Tips2", "商城里的无人机可以在您不在线的时候帮忙照顾学校哦~！！", "商城里的无人机可以在您不在线的时候帮忙照顾学校哦~！", "商城裏的無人機可以在您不線上的時候幫忙照顧學校哦~", "Drones can help you to manage the school when you're offline!", "商店街の無人機はあなたがオンラインでない時に学校の世話をしてくれます。", "쇼핑 몰 에 있 는 무인 기 는 당신 이 오프라인 상태 에서 학 교 를 돌 볼 수 있 습 니 다."},
    {"Tips3", "可不能让学生们饿肚子呀，要有足够的大厨和厨具才能满足学生们的胃", "可不能让学生们饿肚子呀，要有足够的大厨和厨具才能满足学生们的胃！", "可不能讓學生們餓肚子呀，要有足夠的大廚和廚具才能滿足學生們的胃", "We can't let students go hungry! We need plenty of chefs and utensils!", "学生たちを空腹にさせてはいけません。料理人と調理器具があれば、学生たちの胃袋を満足させられます。", "학생 들 을 굶 겨 서 는 안 됩 니 다. 충분 한 요리사 와 주방 도구 가 있어 야 학생 들 의 위 를 만족 시 킬 수 있 습 니 다!"},
    {"Tips4", "不要让学生的压力太大啦！暴走的学生们可会很吓人的", "不要让学生的压力太大啦！暴走的学生们可会很吓人的！", "不要讓學生的壓力太大啦！暴走的學生們可會很嚇人的", "Don't let students be too stressed out! Rioting students can be scary", "学生たちにストレスをかけすぎないようにしましょう！暴走した学生たちはとても怖いですよ！", "학생들이 스트레스를 너무 많이 받지 않게 해 주세요! 폭주하는 학생들은 정말 무서울 수 있습니다!"},
    {"Tips5", "嘘！快听，学生们正在说悄悄话", "嘘！快听，学生们正在说悄悄话", "噓！快聽，學生們正在說悄悄話", "Shh! Listen! The students are whispering", "しーっ！耳を澄ませて。学生たちがひそひそ話をしています。", "쉿! 들어 보세요. 학생들이 속삭이고 있습니다."},
};

// One pairing, read in both directions: BuildLuaLangToCSharpLang keys on the number,
// BuildCSharpLangToLuaLang on the language.
struct LanguagePair {
  int32_t luaLang;
  SystemLanguage systemLanguage;
};

// Each number and each language occurs once, which makes the two maps exact inverses: 7 gives
// ChineseTraditional and ChineseTraditional gives 7. A new row has to keep both columns unique.
// Belarusian and Arabic have a number here but no column in TextRow.
constexpr LanguagePair kLanguagePairs[] = {
    {1, SystemLanguage::ChineseSimplified},
    {2, SystemLanguage::English},
    {3, SystemLanguage::Japanese},
    {4, SystemLanguage::Korean},
    {5, SystemLanguage::Belarusian},
    {6, SystemLanguage::Arabic},
    {7, SystemLanguage::ChineseTraditional},
};

// These constants are used both by the static definitions and by ResetToBuildValues, so a value
// changed here changes in both places.
constexpr const char* kAppId = "com.corvane.quillmerecn";
constexpr const char* kGameName = "Quillmere";
constexpr const char* kAppVersion = "1.1.1";
constexpr bool kIsEncrypt = true;
constexpr int32_t kTimeOutSeconds = 15;
constexpr bool kIsGuide = false;

// Joins base, folder and file name with single slashes, so "iOS" gives the base address followed
// by "/iOS/notice.json". The base should not end in a slash, or the result has two in a row.
std::string NoticeUrl(const char* platformFolder) {
  return std::string(BuildSettings::kVersionFileUrl) + "/" + platformFolder + "/notice.json";
}

SysCfg::OrderedMap<int32_t, SystemLanguage> BuildLuaLangToCSharpLang() {
  SysCfg::OrderedMap<int32_t, SystemLanguage> map;
  for (const auto& pair : kLanguagePairs) map.emplace(pair.luaLang, pair.systemLanguage);
  return map;
}

SysCfg::OrderedMap<SystemLanguage, int32_t> BuildCSharpLangToLuaLang() {
  SysCfg::OrderedMap<SystemLanguage, int32_t> map;
  for (const auto& pair : kLanguagePairs) map.emplace(pair.systemLanguage, pair.luaLang);
  return map;
}

// Turns each row into a map of six texts keyed by language, then files it under the row's key.
// Chinese and ChineseSimplified are separate keys, so a lookup of one does not find the other.
SysCfg::OrderedMap<std::string, SysCfg::LanguageTexts> BuildI18N() {
  SysCfg::OrderedMap<std::string, SysCfg::LanguageTexts> map;
  for (const auto& row : kTexts) {
    SysCfg::LanguageTexts texts;
    texts.emplace(SystemLanguage::Chinese, row.chinese);
    texts.emplace(SystemLanguage::ChineseSimplified, row.chineseSimplified);
    texts.emplace(SystemLanguage::ChineseTraditional, row.chineseTraditional);
    texts.emplace(SystemLanguage::English, row.english);
    texts.emplace(SystemLanguage::Japanese, row.japanese);
    texts.emplace(SystemLanguage::Korean, row.korean);
    // The row's map is moved in, not copied; a fresh one is made on the next pass.
    map.emplace(row.key, std::move(texts));
  }
  return map;
}

}  // namespace

// Defined in declaration order: the maps before defaultLang, i18N last.
std::string SysCfg::appId = kAppId;
std::string SysCfg::gameName = kGameName;
std::string SysCfg::appVersion = kAppVersion;
std::string SysCfg::versionFileUrl = BuildSettings::kVersionFileUrl;
std::string SysCfg::resUrl = BuildSettings::kResUrl;
std::string SysCfg::IosUpdateContentUrl = NoticeUrl("iOS");
std::string SysCfg::AndroidUpdateContentUrl = NoticeUrl("Android");
std::string SysCfg::WindowsUpdateContentUrl = NoticeUrl("Windows");
std::string SysCfg::serverUrl = BuildSettings::kServerUrl;
std::string SysCfg::key = BuildSettings::kTextKey;
bool SysCfg::isEncrypt = kIsEncrypt;
int32_t SysCfg::timeOut = kTimeOutSeconds;
bool SysCfg::isGuide = kIsGuide;
SysCfg::OrderedMap<int32_t, SystemLanguage> SysCfg::luaLangToCSharpLang = BuildLuaLangToCSharpLang();
SysCfg::OrderedMap<SystemLanguage, int32_t> SysCfg::csharpLangToLuaLang = BuildCSharpLangToLuaLang();
// Looks up the number in the map defined just above, which gives 1. Statics in one source file are
// initialised in the order of their definitions, so moving this line above that map would read it
// before it is built.
int32_t SysCfg::defaultLang = SysCfg::csharpLangToLuaLang.at(SystemLanguage::ChineseSimplified);
SysCfg::OrderedMap<std::string, SysCfg::LanguageTexts> SysCfg::i18N = BuildI18N();

// A fixed answer: neither the device's language nor defaultLang has a part in it, so changing
// defaultLang does not change the texts GetValueByKey returns.
SystemLanguage SysCfg::GetCurrentLanguage() { return SystemLanguage::ChineseSimplified; }

// Returns a copy of the text in the current language, else the English one, else an empty string.
// With the tables as built, "confirm" gives "确定". Placeholders such as {0:N2} come back unfilled,
// for the caller to replace.
std::string SysCfg::GetValueByKey(std::string_view textKey) {
  if (textKey.empty()) {
    engine::Log::Error("key是空。");
    return {};
  }
  // An unknown key gives an empty string without a log entry, unlike an empty key, which is logged
  // as an error.
  const auto entry = i18N.find(textKey);
  if (entry == i18N.end()) return {};
  const LanguageTexts& texts = entry->second;
  if (auto text = texts.find(GetCurrentLanguage()); text != texts.end()) return text->second;
  // Reached only when the entry has no text in the current language. BuildI18N gives every entry a
  // simplified Chinese text, so the built map does not get here; a current language without a
  // column, such as Arabic, would.
  if (auto text = texts.find(SystemLanguage::English); text != texts.end()) return text->second;
  return {};
}

// Puts every field defined above back to its start-up value and rebuilds the maps from the
// constant tables, dropping any change made at run time. A setting added to the definitions needs
// a line here too, or it keeps its changed value after a reset.
void SysCfg::ResetToBuildValues() {
  appId = kAppId;
  gameName = kGameName;
  appVersion = kAppVersion;
  versionFileUrl = BuildSettings::kVersionFileUrl;
  resUrl = BuildSettings::kResUrl;
  IosUpdateContentUrl = NoticeUrl("iOS");
  AndroidUpdateContentUrl = NoticeUrl("Android");
  WindowsUpdateContentUrl = NoticeUrl("Windows");
  serverUrl = BuildSettings::kServerUrl;
  key = BuildSettings::kTextKey;
  isEncrypt = kIsEncrypt;
  timeOut = kTimeOutSeconds;
  isGuide = kIsGuide;
  luaLangToCSharpLang = BuildLuaLangToCSharpLang();
  csharpLangToLuaLang = BuildCSharpLangToLuaLang();
  // Must follow the rebuilding of csharpLangToLuaLang: at() throws when the key is missing, which
  // a map altered at run time could cause.
  defaultLang = csharpLangToLuaLang.at(SystemLanguage::ChineseSimplified);
  i18N = BuildI18N();
}
