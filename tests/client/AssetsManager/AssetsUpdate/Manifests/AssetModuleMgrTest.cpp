// The module registry of one version file: lookups, flag filters, and the plan of two registries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetModuleMgr.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::AssetItemList;
using AssetsManager::AssetsUpdate::Manifests::AssetModuleList;
using AssetsManager::AssetsUpdate::Manifests::AssetModuleMgr;
using AssetsManager::AssetsUpdate::Manifests::Manifest;
using engine::LogCapture;
using engine::LogLevel;
using Action = AssetItem::EResAction;

std::string Fixture(const std::string& name) { return std::string(QM_TEST_DATA_DIR) + "/manifests/" + name; }

// Keeps the order of the list, so the tests that use it also check the order in which modules are
// returned.
std::vector<std::string> ModuleNames(const AssetModuleList& modules) {
  std::vector<std::string> names;
  for (const auto& m : modules) names.push_back(m->name());
  return names;
}

std::vector<std::string> ItemNames(const AssetItemList& items) {
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i->name);
  return names;
}

TEST(AssetModuleMgr, LookupsOnAVersionFile) {
  AssetModuleMgr registry(Fixture("registry.xml"));
  ASSERT_TRUE(registry.manifest());
  // Logging is captured only from here on, after the file has been read, so the empty check below
  // speaks for the lookups alone: asking for an unknown module returns null and is not an error.
  LogCapture cap;
  auto main = registry.GetMainModule();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->name(), "main");
  EXPECT_EQ(main->desc(), "The game");
  EXPECT_EQ(main->manifest(), registry.manifest());
  EXPECT_EQ(registry.mainModule()->name(), "main");
  EXPECT_EQ(registry.GetModuleByName("dlc"), nullptr);
  EXPECT_TRUE(cap.entries().empty());
  // All modules come back in file order, including "retired", which the filter test below finds
  // only among the modules that are not valid.
  EXPECT_EQ(ModuleNames(registry.GetAllModule()), (std::vector<std::string>{"main", "extra", "retired", "events"}));
}

// Both flags must match exactly; neither acts as a wildcard. The entries of the matching modules
// are joined in module order, and a module such as "events" can match and still contribute none.
TEST(AssetModuleMgr, FlagFilters) {
  AssetModuleMgr registry(Fixture("registry.xml"));
  struct Case {
    bool valid;
    bool isAuto;
    std::vector<std::string> modules;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {true, true, {"main"}, {"main/Android/ui/uimain.ab", "main/lua/ui/main.lua"}},
      // " True " and "TRUE"/"FALSE" read as flags; "extra" comes before "events".
      {true, false, {"extra", "events"}, {"extra/Android/scene/garden.ab"}},
      {false, false, {"retired"}, {"retired/Android/old.ab"}},
      {false, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.valid) + std::to_string(c.isAuto));
    EXPECT_EQ(ModuleNames(registry.GetModuleByAttr(c.valid, c.isAuto)), c.modules);
    EXPECT_EQ(ItemNames(registry.GetAssetsInModuleByAttr(c.valid, c.isAuto)), c.items);
  }
}

TEST(AssetModuleMgr, MissingFileLogsOnce) {
  tests::TempDir dir;
  const std::string missing = (dir.path() / "version.xml").string();
  LogCapture cap;
  // A missing file does not make the constructor throw. It logs one error and leaves the registry
  // without a manifest.
  AssetModuleMgr registry(missing);
  EXPECT_EQ(cap.texts(LogLevel::Error), (std::vector<std::string>{"File of " + missing + " isn't exist."}));
  EXPECT_EQ(registry.manifest(), nullptr);
  // Clearing drops the constructor's message, so the counts below cover only the reads that
  // follow.
  cap.Clear();
  EXPECT_EQ(registry.GetMainModule(), nullptr);
  EXPECT_EQ(registry.mainModule(), nullptr);
  EXPECT_TRUE(registry.GetModuleByAttr(true, true).empty());
  EXPECT_TRUE(registry.GetAllModule().empty());
  EXPECT_TRUE(registry.GetAssetsInModuleByAttr(true, true).empty());
  // Five reads on the empty registry leave three errors and no other entries. Not every read
  // reports on its own, so letting one call another or log for itself would change this count.
  EXPECT_EQ(cap.Count(LogLevel::Error, "_manifest is null."), 3u);
  EXPECT_EQ(cap.entries().size(), 3u);
}

TEST(AssetModuleMgr, MalformedFiles) {
  tests::TempDir dir;
  // Text that breaks off inside a tag cannot be parsed at all. The constructor handles that
  // itself, with one error and a null manifest, while the well-formed files below fail only when
  // their contents are read.
  tests::WriteFile(dir.path() / "broken.xml", "<asset><module name=\"main\"");
  LogCapture cap;
  AssetModuleMgr broken((dir.path() / "broken.xml").string());
  EXPECT_EQ(broken.manifest(), nullptr);
  EXPECT_EQ(cap.texts(LogLevel::Error).size(), 1u);

  // A malformed entry or module element reaches the caller of the read.
  AssetModuleMgr badEntry(Fixture("malformed_entry.xml"));
  ASSERT_TRUE(badEntry.manifest());
  // Entries are read on demand: the file loads, and the exception comes only when its entries are
  // asked for. Callers of the reads therefore have to expect FormatError, even after a successful
  // load.
  EXPECT_THROW(badEntry.GetAssetsInModuleByAttr(true, true), Manifest::FormatError);
  AssetModuleMgr badModule(Fixture("malformed_module.xml"));
  EXPECT_THROW(badModule.GetMainModule(), Manifest::FormatError);
  EXPECT_THROW(badModule.GetModuleByAttr(true, true), Manifest::FormatError);
}

// The remote file lists its modules in the opposite order, so the plan must pick modules by their
// flags and not by position. An explicit root is passed, which lets the test run without a player.
TEST(AssetModuleMgr, DifferOverFilteredModules) {
  tests::TempDir dir;
  const fs::path local = dir.path() / "version.xml";
  const fs::path remote = dir.path() / "version.xml.remote";
  tests::WriteFile(local, R"(<asset version="1.0.0">
      <module name="main" valid="true" auto="true" desc="">
        <item name="main/a.ab" type="ab" size="1" md5="a1" url="u"/>
        <item name="main/b.ab" type="ab" size="1" md5="b1" url="u"/>
      </module>
      <module name="extra" valid="true" auto="false" desc="">
        <item name="extra/x.ab" type="ab" size="1" md5="x1" url="u"/>
      </module>
    </asset>)");
  tests::WriteFile(remote, R"(<asset version="1.0.1">
      <module name="extra" valid="true" auto="false" desc="">
        <item name="extra/x.ab" type="ab" size="1" md5="x2" url="u"/>
      </module>
      <module name="main" valid="true" auto="true" desc="">
        <item name="main/b.ab" type="ab" size="1" md5="b1" url="u"/>
        <item name="main/c.ab" type="ab" size="1" md5="c1" url="u"/>
      </module>
    </asset>)");
  auto left = std::make_shared<AssetModuleMgr>(local.string());
  auto right = std::make_shared<AssetModuleMgr>(remote.string());
  // Only "main" has both flags set. Of its entries b.ab is the same on both sides, c.ab is new and
  // a.ab is gone, which leaves an addition followed by a deletion. The change in "extra" must not
  // show up here.
  auto plan = AssetModuleMgr::Differ(left, right, true, true, dir.path().string());
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0]->name, "main/c.ab");
  EXPECT_EQ(plan[0]->action, Action::Add);
  EXPECT_EQ(plan[1]->name, "main/a.ab");
  EXPECT_EQ(plan[1]->action, Action::Delete);
  // With auto off only "extra" is compared. Its md5 goes from x1 to x2, and the plan carries the
  // remote entry.
  auto extra = AssetModuleMgr::Differ(left, right, true, false, dir.path().string());
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0]->md5, "x2");
  EXPECT_EQ(extra[0]->action, Action::Modify);

  LogCapture cap;
  // A missing registry on either side gives an empty plan and one error per call. It must not be
  // taken for an empty registry, which would plan every entry as an addition or a deletion.
  EXPECT_TRUE(AssetModuleMgr::Differ(left, nullptr, true, true).empty());
  EXPECT_TRUE(AssetModuleMgr::Differ(nullptr, right, true, true, "/").empty());
  EXPECT_EQ(cap.Count(LogLevel::Error, "left or right is null"), 2u);
}

// The member form uses the running player's root. A registry compared with itself should need no
// work, but its single script entry cannot match while the script folder is missing, so it is
// planned as one addition and one deletion.
TEST(AssetModuleMgr, MemberDifferUsesThePlayersRoot) {
  tests::TestPlayer tp;
  tests::TempDir dir;
  const fs::path file = dir.path() / "version.xml";
  tests::WriteFile(file, R"(<asset><module name="main" valid="true" auto="true" desc="">
      <item name="main/lua/a.lua" type="lua" size="1" md5="m" url="u"/>
    </module></asset>)");
  auto registry = std::make_shared<AssetModuleMgr>(file.string());
  fs::remove_all(AssetsManager::Utility::GetLocalLuaFilePath());
  EXPECT_EQ(registry->Differ(registry, true, true).size(), 2u);
  fs::create_directories(AssetsManager::Utility::GetLocalLuaFilePath());
  EXPECT_TRUE(registry->Differ(registry, true, true).empty());
}

}  // namespace
