/*
 * Builds the two sides of an update test, a server folder with its version file and a player on a
 * package folder, and drives the update between them. Publish and SetPackage turn a ContentVersion
 * into files through VersionXml. MakeDevice creates the player and adds listeners that record the
 * manager's events and answer its question. RunLink then starts the link and steps frames through
 * RunUntil until a completion is recorded.
 */
#include "integration/update/UpdateFixture.h"
#include "support/Requirements.h"

#include <openssl/evp.h>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/AssetsUpdate/NetworkUtility.h"
#include "engine/core/SceneObject.h"
#include "engine/net/WebRequestPump.h"

namespace tests {

using namespace AssetsManager::AssetsUpdate;

std::string Md5Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first, so byte 0x3a becomes "3a".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// Names and values go into the XML unescaped, so they must not hold quotes, & or <. The overrides
// change only what is listed; the bytes that get served stay as they are.
std::string VersionXml(const ContentVersion& c, const std::string& url) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<asset version=\"" + c.version + "\" appVersion=\"" +
                    c.appVersion + "\" appId=\"" + c.appId + "\">\n";
  for (const auto& [module, files] : c.modules) {
    xml += "  <module name=\"" + module + "\" valid=\"true\" auto=\"true\" desc=\"\">\n";
    for (const auto& [name, bytes] : files) {
      auto over = c.md5Override.find(name);
      const std::string md5 = over != c.md5Override.end() ? over->second : Md5Of(bytes);
      auto listed = c.sizeOverride.find(name);
      const std::string size = listed != c.sizeOverride.end() ? listed->second : std::to_string(bytes.size());
      std::string sha256;
      // With listSha256 off the attribute is left out altogether and sha256Override has no effect.
      // An empty override still writes the attribute, with an empty value.
      if (c.listSha256) {
        auto sha = c.sha256Override.find(name);
        if (sha != c.sha256Override.end()) {
          sha256 = sha->second;
        } else {
          Sha256 hash;
          hash.Update(bytes.data(), bytes.size());
          sha256 = hash.HexDigest();
        }
        sha256 = " sha256=\"" + sha256 + "\"";
      }
      xml += "    <item name=\"" + name + "\" type=\"file\" size=\"" + size + "\" md5=\"" + md5 +
             "\" url=\"" + url + "\"" + sha256 + " />\n";
    }
    xml += "  </module>\n";
  }
  return xml + "</asset>\n";
}

// The package gets only the listing; the content files it names are not written.
void WriteHeadlessPackage(const std::filesystem::path& package, const ContentVersion& c) {
  WriteFile(package / "Resources" / "package.json", R"({"firstScene": "Scenes/Start"})");
  WriteFile(package / "Resources" / "Scenes" / "Start.json",
            R"({"objects": [{"name": "Main", "components": [{"type": "Main"}]},
                            {"name": "Network", "components": [{"type": "NetworkUtility"}]}]})");
  WriteFile(package / "StreamingAssets" / "version.xml", VersionXml(c, "unused"));
}

void UpdateFixture::SetUp() {
  QM_REQUIRE_NGINX();
  std::filesystem::create_directories(ServerDir());
  server = std::make_unique<NginxServer>(cdn.path());
  MakeDevice();
}

void UpdateFixture::TearDown() {
  // The device goes first, while the server it talks to still exists. Both resets do nothing when
  // SetUp ended before creating them.
  device.reset();
  server.reset();
}

void UpdateFixture::MakeDevice() {
  infos.clear();
  processes.clear();
  completions.clear();
  // Ends the old player before the new one is built; make_unique below would otherwise run while
  // the old one is alive.
  device.reset();
  std::filesystem::create_directories(packageDir.path() / "Resources");
  std::filesystem::create_directories(packageDir.path() / "StreamingAssets");
  device = std::make_unique<TestPlayer>(TestPlayerOptions{"Android", packageDir.path(), dataDir_.path()});
  engine::SceneObject::Create("Network")->AddComponent<NetworkUtility>();
  // Set again on every launch, so a test that wants another address has to set it after this.
  AssetsUpdateMgr::remoteHostUri() = server->url() + "/DomesticVersion";
  mgr = &AssetsUpdateMgr::Instance();
  mgr->onCheckUpdateInfo.Add([this](EUpdateType type, bool has, const AssetsUpdateMgr::ModuleList* modules) {
    // The list may be null and then counts as 0 modules. The answer is given only when there is
    // something to update.
    infos.push_back({type, has, modules ? modules->size() : 0});
    if (has) mgr->userAction = answer;
  });
  mgr->onProcess.Add([this](const std::string& task, EUpdateResult r, float p, float s, const std::string& msg) {
    processes.push_back({task, r, p, s, msg});
  });
  mgr->onCompleted.Add([this](ECompleteResult cr) { completions.push_back(cr); });
}

void UpdateFixture::Relaunch() { MakeDevice(); }

void UpdateFixture::SetPackage(const ContentVersion& c) {
  WriteFile(packageDir.path() / "StreamingAssets" / "version.xml", VersionXml(c, "unused-package-url"));
}

void UpdateFixture::Publish(const ContentVersion& c) {
  // Files of an earlier publication go away, so a file that c no longer has cannot be fetched.
  std::filesystem::remove_all(ServerDir());
  std::filesystem::create_directories(ServerDir());
  for (const auto& [module, files] : c.modules)
    for (const auto& [name, bytes] : files) WriteFile(ServerDir() / name, bytes);
  WriteFile(ServerDir() / "version.xml", VersionXml(c, ServerUrl()));
}

std::string UpdateFixture::LocalFile(const std::string& name) const { return (localRoot() / name).string(); }

bool UpdateFixture::RunUntil(const std::function<bool()>& done, int maxFrames) {
  auto& pump = engine::net::WebRequestPump::Of(device->player());
  // The condition is tested before each frame, so none is run if it already holds.
  for (int i = 0; i < maxFrames && !done(); ++i) {
    device->Step(frameSeconds);
    // The clock is manual, so frames cost little real time; without this wait the frame budget
    // could run out before the server has answered.
    if (pump.active() > 0) pump.WaitForActivity(20);
  }
  return done();
}

// Returns nothing when the budget ends first. Completions of an earlier run are not cleared here,
// so call Relaunch between two runs, or the old result can come back at once.
std::optional<ECompleteResult> UpdateFixture::RunLink(EUserAction a, int maxFrames) {
  answer = a;
  const int hook = device->player().AddHook(engine::FramePhase::Early, [this] { mgr->Update(); });
  mgr->StartupDefaultTaskLink();
  RunUntil([this] { return !completions.empty(); }, maxFrames);
  device->player().RemoveHook(hook);
  if (completions.empty()) return std::nullopt;
  return completions.back();
}

}  // namespace tests
