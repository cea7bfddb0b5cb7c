// The journal beside a version file: what a load sees, folding, torn tails, journals that belong
// to another version file, and entries whose file was being replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::AssetItemList;
using AssetsManager::AssetsUpdate::Manifests::Manifest;
using AssetsManager::AssetsUpdate::Manifests::ManifestJournal;
using Action = ManifestJournal::Action;
using tests::ReadFile;
using tests::TempDir;
using tests::WriteFile;

const char* kBase =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<asset version=\"1.0.0\">\n"
    "  <module name=\"main\" valid=\"true\" auto=\"true\" desc=\"\">\n"
    "    <item name=\"a.txt\" type=\"txt\" size=\"1\" md5=\"m-a\" url=\"u\" action=\"None\" />\n"
    "    <item name=\"b.txt\" type=\"txt\" size=\"2\" md5=\"m-b\" url=\"u\" action=\"None\" />\n"
    "  </module>\n"
    "</asset>\n";

ManifestJournal::Record Rec(Action action, std::string name, std::string md5 = "", std::string module = "main") {
  return {action, std::move(module), std::move(name), "txt", static_cast<int64_t>(md5.size()), md5, "u2"};
}

// "name:md5" of each entry of a module, in document order.
std::vector<std::string> Entries(const Manifest& m, const std::string& module = "main") {
  std::vector<std::string> out;
  for (const auto& item : m[module]) out.push_back(item->name + ":" + item->md5);
  return out;
}

class ManifestJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(file, kBase); }
  std::string Journal(const std::vector<ManifestJournal::Record>& records) {
    std::string text = ManifestJournal::HeaderFor(kBase);
    for (const auto& r : records) text += ManifestJournal::Encode(r);
    return text;
  }
  TempDir dir;
  std::string file = (dir.path() / "version.xml").string();
  std::string journal = ManifestJournal::PathFor(file);
};

TEST_F(ManifestJournalTest, ALoadSeesTheRecordsAndFoldsThemIntoTheFile) {
  {
    ManifestJournal writer(file);
    writer.Append(Rec(Action::Add, "c.txt", "m-c"));
    writer.Append(Rec(Action::Modify, "a.txt", "m-a2"));
    writer.Append(Rec(Action::Delete, "b.txt"));
    writer.Append(Rec(Action::Add, "s.txt", "m-s", "second"));
    writer.Append({Action::Version, {}, "1.0.1", {}, 0, {}, {}});
    // Someone loading while the update runs sees everything, and the journal stays in use.
    auto during = Manifest::LoadFromFile(file);
    ASSERT_TRUE(during);
    EXPECT_EQ(Entries(*during), (std::vector<std::string>{"a.txt:m-a2", "c.txt:m-c"}));
    EXPECT_EQ(ReadFile(file), kBase) << "not folded while its update writes it";
    EXPECT_TRUE(fs::exists(journal));
  }
  auto loaded = Manifest::LoadFromFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetVersion(), "1.0.1");
  EXPECT_EQ(Entries(*loaded), (std::vector<std::string>{"a.txt:m-a2", "c.txt:m-c"}));
  EXPECT_EQ(Entries(*loaded, "second"), (std::vector<std::string>{"s.txt:m-s"}));
  EXPECT_FALSE(fs::exists(journal)) << "folded by the load";
  // The file itself now holds the records (read as plain text, without any journal).
  auto plain = Manifest::LoadFromString(ReadFile(file));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetVersion(), "1.0.1");
  EXPECT_EQ(Entries(*plain), (std::vector<std::string>{"a.txt:m-a2", "c.txt:m-c"}));
  EXPECT_EQ((*plain)["main"][1]->action, AssetsManager::AssetsUpdate::Manifests::AssetItem::EResAction::Add);
}

TEST_F(ManifestJournalTest, ATornOrDamagedTailIsIgnored) {
  const std::vector<ManifestJournal::Record> records = {Rec(Action::Add, "c.txt", "m-c"),
                                                        Rec(Action::Add, "d.txt", "m-d")};
  const std::string whole = Journal(records);
  const size_t lastStart = whole.size() - ManifestJournal::Encode(records[1]).size();
  struct Case {
    std::string text;
    std::string what;
  };
  std::vector<Case> cases;
  for (size_t cut = lastStart; cut < whole.size(); ++cut) cases.push_back({whole.substr(0, cut), "cut at " + std::to_string(cut)});
  for (size_t at = lastStart; at < whole.size(); ++at) {
    std::string damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    cases.push_back({damaged, "byte " + std::to_string(at) + " flipped"});
  }
  for (const auto& c : cases) {
    WriteFile(file, kBase);
    WriteFile(journal, c.text);
    auto loaded = Manifest::LoadFromFile(file);
    ASSERT_TRUE(loaded) << c.what;
    EXPECT_EQ(Entries(*loaded), (std::vector<std::string>{"a.txt:m-a", "b.txt:m-b", "c.txt:m-c"})) << c.what;
  }
  // The whole journal, for contrast.
  WriteFile(file, kBase);
  WriteFile(journal, whole);
  EXPECT_EQ(Entries(*Manifest::LoadFromFile(file)).size(), 4u);
}

TEST_F(ManifestJournalTest, AJournalOfOtherTextIsIgnoredAndRemoved) {
  // A version file that was replaced after its journal began (a fold whose journal removal was
  // cut short, a new first-run set-up): the journal's records are not this file's.
  WriteFile(journal, Journal({Rec(Action::Delete, "a.txt")}));
  const std::string replaced = std::string(kBase).replace(std::string(kBase).find("1.0.0"), 5, "1.0.1");
  WriteFile(file, replaced);
  auto loaded = Manifest::LoadFromFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Entries(*loaded), (std::vector<std::string>{"a.txt:m-a", "b.txt:m-b"}));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(ReadFile(file), replaced);
}

TEST_F(ManifestJournalTest, AnEntryLeftPendingLosesItsEntry) {
  struct Case {
    std::vector<ManifestJournal::Record> records;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      // The file was being replaced when the journal ended: no entry describes it any more.
      {{Rec(Action::Pending, "a.txt")}, {"b.txt:m-b"}},
      // Replaced and recorded: changed in place.
      {{Rec(Action::Pending, "a.txt"), Rec(Action::Modify, "a.txt", "m-a2")}, {"a.txt:m-a2", "b.txt:m-b"}},
      // A pending entry of another module leaves this one alone.
      {{Rec(Action::Pending, "a.txt", "", "other")}, {"a.txt:m-a", "b.txt:m-b"}},
  };
  for (const auto& c : cases) {
    WriteFile(file, kBase);
    WriteFile(journal, Journal(c.records));
    auto loaded = Manifest::LoadFromFile(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Entries(*loaded), c.entries);
  }
}

// A fold removes the files of entries the journal leaves deleted; a file deleted and then added
// again is in place, and its entry describes it.
TEST_F(ManifestJournalTest, AFoldRemovesOnlyTheFilesItLeavesDeleted) {
  struct Case {
    std::string what;
    std::vector<ManifestJournal::Record> records;
    std::vector<std::string> entries;
    bool bInPlace;
  };
  const std::vector<Case> cases = {
      {"deleted", {Rec(Action::Delete, "b.txt")}, {"a.txt:m-a"}, false},
      {"deleted, then added again", {Rec(Action::Delete, "b.txt"), Rec(Action::Add, "b.txt", "m-b2")},
       {"a.txt:m-a", "b.txt:m-b2"}, true},
      {"deleted, then replaced", {Rec(Action::Delete, "b.txt"), Rec(Action::Pending, "b.txt"), Rec(Action::Add, "b.txt", "m-b3")},
       {"a.txt:m-a", "b.txt:m-b3"}, true},
      {"changed, then deleted", {Rec(Action::Modify, "b.txt", "m-b2"), Rec(Action::Delete, "b.txt")}, {"a.txt:m-a"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, kBase);
    WriteFile(dir.path() / "a.txt", "a");
    WriteFile(dir.path() / "b.txt", "b2");
    WriteFile(journal, Journal(c.records));
    auto loaded = Manifest::LoadFromFile(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Entries(*loaded), c.entries);
    EXPECT_FALSE(fs::exists(journal)) << "folded";
    EXPECT_EQ(Entries(*Manifest::LoadFromString(ReadFile(file))), c.entries) << "the file holds the fold";
    EXPECT_EQ(fs::exists(dir.path() / "b.txt"), c.bInPlace);
    EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
  }
}

}  // namespace
