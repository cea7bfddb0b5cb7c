// Module views: initialisation on a document, plan modules, the plan of two modules, module folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::AssetModule;
using AssetsManager::AssetsUpdate::Manifests::AssetModuleList;
using AssetsManager::AssetsUpdate::Manifests::Manifest;
using engine::LogCapture;
using engine::LogLevel;
using Action = AssetItem::EResAction;

// Checks module views over a version document: binding to a given document or creating one,
// comparing two views into a list of planned actions, and mapping a module name to its folder.
// Parse turns inline XML into the shared document a view is built on. Its check is non-fatal, so
// after a failed parse the caller still gets the null pointer. Views hold on to the document they
// are given and may append to it, so tests that share one between views see each other's
// additions. Calls without a root path work under the local root, for which the tests set up a
// TestPlayer first.
std::shared_ptr<Manifest> Parse(const std::string& text) {
  auto manifest = Manifest::LoadFromString(text);
  EXPECT_TRUE(manifest) << text;
  return manifest;
}

TEST(AssetModule, PlanModuleOwnsAFreshDocument) {
  auto plan = std::make_shared<AssetModule>("dlc");
  EXPECT_EQ(plan->name(), "dlc");
  EXPECT_TRUE(plan->valid());
  EXPECT_TRUE(plan->auto_());
  EXPECT_EQ(plan->desc(), "");
  ASSERT_TRUE(plan->manifest());
  // The new document is not blank: it already lists the module and starts with an XML declaration
  // node.
  EXPECT_EQ(plan->manifest()->GetModuleNames(), (std::vector<std::string>{"dlc"}));
  EXPECT_EQ(plan->manifest()->_data.first_child().type(), pugi::node_declaration);
  ASSERT_TRUE(plan->assets());
  EXPECT_TRUE(plan->assets()->empty());

  auto item = std::make_shared<AssetItem>("dlc/a.ab", 5, "m", "u", "ab");
  item->action = Action::Add;
  plan->manifest()->AddItem("dlc", item);
  auto entries = *plan->assets();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->action, Action::Add);
  // Shared pointers compare by address. The entry read back is not the object passed to AddItem,
  // and a second call to assets() yields yet another object, so entries are snapshots of the
  // document.
  EXPECT_NE(entries[0], item);
  EXPECT_NE(plan->assets()->at(0), entries[0]);
}

TEST(AssetModule, ReadsFlagsFromTheDocument) {
  // Flags are true only for the word "true", with case and surrounding blanks ignored: " TRUE "
  // and "tRuE" pass, while "yes", "1" and an empty value count as false. Module c has no desc at
  // all, which reads as empty and does not throw.
  auto manifest = Parse(R"(<asset>
      <module name="a" valid=" TRUE " auto="False" desc="first"/>
      <module name="b" valid="yes" auto="1" desc=""/>
      <module name="c" valid="" auto="tRuE"/>
    </asset>)");
  struct Case {
    const char* name;
    bool valid;
    bool isAuto;
    const char* desc;
  };
  for (const Case& c : {Case{"a", true, false, "first"}, Case{"b", false, false, ""}, Case{"c", false, true, ""}}) {
    SCOPED_TRACE(c.name);
    AssetModule module(c.name, manifest);
    EXPECT_EQ(module.valid(), c.valid);
    EXPECT_EQ(module.auto_(), c.isAuto);
    EXPECT_EQ(module.desc(), c.desc);
    EXPECT_EQ(module.manifest(), manifest);
  }
  // A module the document lacks is appended to it.
  AssetModule added("d", manifest);
  EXPECT_TRUE(manifest->ExistModule("d"));
  EXPECT_TRUE(added.valid() && added.auto_());
}

TEST(AssetModule, MissingFlagThrows) {
  auto manifest = Manifest::LoadFromFile(std::string(QM_TEST_DATA_DIR) + "/manifests/malformed_module.xml");
  ASSERT_TRUE(manifest);
  // Caught by hand because the message matters too: it names the missing attribute and the module.
  // FAIL covers a constructor that returns normally.
  try {
    AssetModule module("main", manifest);
    FAIL() << "no error";
  } catch (const Manifest::FormatError& e) {
    EXPECT_STREQ(e.what(), "Attribute of auto isn't exist in module of main.");
  }
}

TEST(AssetModule, InitialisationFailuresAreLogged) {
  LogCapture cap;
  // A null document does not throw. The view keeps its name, but assets() is null, so callers have
  // to test it before dereferencing.
  AssetModule noDocument("main", nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "_manifest is null."));
  EXPECT_FALSE(noDocument.assets());
  EXPECT_EQ(noDocument.name(), "main");

  cap.Clear();
  // The root element is catalog, so there is no asset element to append the module to. Both errors
  // are expected, in this order.
  auto other = Parse("<catalog/>");
  AssetModule cannotAppend("main", other);
  EXPECT_EQ(cap.texts(LogLevel::Error), (std::vector<std::string>{"assetRootNode == null", "moduleNode is null."}));
}

TEST(AssetModule, DifferOfTwoModules) {
  tests::TempDir root;
  auto local = Parse(R"(<asset><module name="main" valid="true" auto="true" desc="">
      <item name="a" type="ab" size="1" md5="m1" url="u"/>
      <item name="gone" type="ab" size="1" md5="g" url="u"/>
    </module></asset>)");
  auto remote = Parse(R"(<asset><module name="main" valid="true" auto="true" desc="">
      <item name="a" type="ab" size="1" md5="m2" url="u"/>
      <item name="new" type="ab" size="4" md5="n" url="u"/>
    </module></asset>)");
  auto left = std::make_shared<AssetModule>("main", local);
  auto right = std::make_shared<AssetModule>("main", remote);
  auto plan = AssetModule::Differ(left, right, root.path().string());
  // Additions come first, then modifications, then deletions. "new" is only in remote, "a" differs
  // by md5 (m1 against m2) and is planned with the remote value, and "gone" is only in local.
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0]->name, "new");
  EXPECT_EQ(plan[0]->action, Action::Add);
  EXPECT_EQ(plan[1]->md5, "m2");
  EXPECT_EQ(plan[1]->action, Action::Modify);
  EXPECT_EQ(plan[2]->name, "gone");
  EXPECT_EQ(plan[2]->action, Action::Delete);
  // The documents are left as they were.
  EXPECT_EQ((*remote)["main"][0]->action, Action::None);

  // An empty module against a remote one: everything is added.
  auto fresh = AssetModule::Differ(std::make_shared<AssetModule>("main"), right, root.path().string());
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0]->action, Action::Add);
  EXPECT_EQ(fresh[1]->action, Action::Add);

  LogCapture cap;
  // A null on either side gives an empty plan and one logged error, hence the count of 2 after
  // both calls.
  EXPECT_TRUE(AssetModule::Differ(left, nullptr, "/").empty());
  EXPECT_TRUE(AssetModule::Differ(nullptr, right).empty());
  EXPECT_EQ(cap.Count(LogLevel::Error, "left or right is null."), 2u);
  cap.Clear();
  // Both views exist here, but the left one has no entries list, which is reported with a
  // different message than a null view.
  auto noDocument = std::make_shared<AssetModule>("main", nullptr);
  EXPECT_TRUE(AssetModule::Differ(noDocument, right, "/").empty());
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "leftAssets or leftAssets is null"));
}

TEST(AssetModule, MemberDifferUsesThePlayersRoot) {
  tests::TestPlayer tp;
  auto lua = Parse(R"(<asset><module name="main" valid="true" auto="true" desc="">
      <item name="main/lua/a.lua" type="lua" size="1" md5="m" url="u"/>
    </module></asset>)");
  auto module = std::make_shared<AssetModule>("main", lua);
  // The module is compared with itself, so the documents cannot differ. With the script folder
  // gone, its single lua entry is planned twice. Creating the empty folder is enough to clear the
  // plan, although a.lua itself is never written.
  fs::remove_all(AssetsManager::Utility::GetLocalLuaFilePath());
  EXPECT_EQ(module->Differ(module).size(), 2u);
  fs::create_directories(AssetsManager::Utility::GetLocalLuaFilePath());
  EXPECT_TRUE(module->Differ(module).empty());
}

TEST(AssetModule, ModuleLists) {
  // The null element sits before "extra", so the search has to step over it to find the match.
  // Names are compared with case, and the pointer overload accepts a null list.
  AssetModuleList list = {std::make_shared<AssetModule>("main"), nullptr, std::make_shared<AssetModule>("extra")};
  EXPECT_TRUE(AssetModule::IsExistModuleInList(list, "extra"));
  EXPECT_FALSE(AssetModule::IsExistModuleInList(list, "Extra"));
  EXPECT_TRUE(AssetModule::IsExistModuleInList(&list, "main"));
  EXPECT_FALSE(AssetModule::IsExistModuleInList(nullptr, "main"));
}

TEST(AssetModule, ModuleFolders) {
  tests::TempDir root;
  const std::string rootPath = root.path().string();
  EXPECT_EQ(AssetModule::GetModulePath("extra", rootPath), (root.path() / "extra").string());
  EXPECT_FALSE(AssetModule::IsDownloadedSpecificModule("extra", rootPath));
  // The path now exists but is a plain file, which does not count as a downloaded module. An empty
  // folder does, as "main" shows below.
  tests::WriteFile(root.path() / "extra", "a file, not a folder");
  EXPECT_FALSE(AssetModule::IsDownloadedSpecificModule("extra", rootPath));
  fs::create_directories(root.path() / "main");
  EXPECT_TRUE(AssetModule::IsDownloadedSpecificModule("main", rootPath));

  // Without a root argument both functions use the local root path, so the player is set up before
  // that path is asked for.
  tests::TestPlayer tp;
  const fs::path localRoot = AssetsManager::Utility::GetLocalRootPath();
  EXPECT_EQ(AssetModule::GetModulePath("dlc"), (localRoot / "dlc").string());
  EXPECT_FALSE(AssetModule::IsDownloadedSpecificModule("dlc"));
  fs::create_directories(localRoot / "dlc");
  EXPECT_TRUE(AssetModule::IsDownloadedSpecificModule("dlc"));
}

}  // namespace
