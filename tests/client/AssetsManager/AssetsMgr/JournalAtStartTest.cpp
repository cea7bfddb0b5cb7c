// An update that ended without writing its version file leaves its journal beside it. The next
// start folds it in before anything reads the version file, so a reader of the raw file finds it
// current as soon as the facade exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "AssetsManager/AssetsMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "engine/core/SceneObject.h"
#include "support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::ManifestJournal;
using Record = ManifestJournal::Record;

constexpr const char* kVersionFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<asset version="1.0.0" appVersion="1.1.1" appId="a">
  <module name="main" valid="true" auto="true" desc="">
    <item name="main/a.txt" type="txt" size="1" md5="0cc175b9c0f1b6a831c399e269772661" url="http://127.0.0.1/Android" />
  </module>
</asset>
)";

TEST(JournalAtStartTest, TheRawVersionFileIsCurrentOnceTheFacadeExists) {
  const Record modified{ManifestJournal::Action::Modify, "main", "main/a.txt", "txt", 2, "4124bc0a9335c27f086f24ba207a4912",
                        "http://127.0.0.1/Android"};
  const Record raised{ManifestJournal::Action::Version, "", "1.0.1", "", 0, "", ""};
  const struct {
    const char* what;
    std::vector<Record> records;
    bool replacedSince;  // the version file was replaced after the journal began
    std::vector<const char*> expected;  // texts the raw file holds after the start
  } cases[] = {
      {"a changed entry", {modified}, false, {"md5=\"4124bc0a9335c27f086f24ba207a4912\"", "version=\"1.0.0\""}},
      {"a changed entry and the raised version", {modified, raised}, false,
       {"md5=\"4124bc0a9335c27f086f24ba207a4912\"", "version=\"1.0.1\""}},
      {"a journal of a version file since replaced", {modified, raised}, true,
       {"md5=\"0cc175b9c0f1b6a831c399e269772661\"", "version=\"1.0.0\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tests::TempDir data;
    const std::string file = (data.path() / "version.xml").string();
    tests::WriteFile(file, kVersionFile);
    {
      ManifestJournal journal(file);  // the run that ends before writing the version file
      for (const auto& r : c.records) journal.Append(r);
      journal.Sync();
    }
    if (c.replacedSince) tests::WriteFile(file, kVersionFile + std::string("\n"));
    ASSERT_TRUE(fs::exists(ManifestJournal::PathFor(file)));

    tests::TestPlayer device(tests::TestPlayerOptions{"Android", {}, data.path()});
    engine::SceneObject::Create("Main")->AddComponent<AssetsManager::AssetsMgr>();
    const std::string raw = tests::ReadFile(file);
    for (const char* text : c.expected) EXPECT_NE(raw.find(text), std::string::npos) << text << " in\n" << raw;
    EXPECT_FALSE(fs::exists(ManifestJournal::PathFor(file))) << "the journal is folded and gone";
  }
}

}  // namespace
