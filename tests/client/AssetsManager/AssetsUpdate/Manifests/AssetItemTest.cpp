// One entry: its texts and addresses, equality, the update size, and the update plan of two entry
// lists (checked against a plain pairwise implementation on many random lists).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/Utility.h"
#include "engine/app/Log.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::AssetItemList;
using engine::LogCapture;
using engine::LogLevel;
using Action = AssetItem::EResAction;

// All entries share one address, so a difference between two of them comes from name, size, md5 or
// type. Each call makes a new object, which matters because planning writes the action into the
// entries.
std::shared_ptr<AssetItem> Item(const std::string& name, int64_t size, const std::string& md5,
                                const std::string& type = "ab") {
  return std::make_shared<AssetItem>(name, size, md5, "http://cdn/v1", type);
}

// A local root with or without the script folder.
struct Root {
  // Whether main/lua exists under the root decides if script entries can match at all, so the
  // tests choose it explicitly. The folder belongs to this object, which must live as long as its
  // path is in use.
  explicit Root(bool withScripts) {
    if (withScripts) fs::create_directories(dir.path() / "main" / "lua");
  }
  std::string path() const { return dir.path().string(); }
  tests::TempDir dir;
};

// The md5 is part of the text so that a left and a right entry of the same name can be told apart:
// "a/m1" is the old one, "a/m2" the new.
std::vector<std::pair<std::string, Action>> Plan(const AssetItemList& plan) {
  std::vector<std::pair<std::string, Action>> out;
  for (const auto& item : plan) out.emplace_back(item->name + "/" + item->md5, item->action);
  return out;
}

// ---- The record ----

TEST(AssetItem, ConstructorsAndTexts) {
  AssetItem empty;
  // The default size is -1, which keeps an unset entry distinct from one whose size is really
  // zero.
  EXPECT_EQ(empty.size, -1);
  EXPECT_EQ(empty.action, Action::None);
  EXPECT_TRUE(empty.name.empty() && empty.md5.empty() && empty.url.empty() && empty.type.empty());

  AssetItem item("main/Android/ui/uimain.ab", 2048, "0cc175b9c0f1b6a831c399e269772661", "http://cdn/Android", "ab");
  item.action = Action::Modify;
  // The text is compared exactly, including the full-width punctuation and the uneven spaces, so
  // any tidying of the format has to be made here too.
  EXPECT_EQ(item.ToString(),
            "Name：main/Android/ui/uimain.ab，Action：Modify， Size：2048，Type： ab,  MD5:0cc175b9c0f1b6a831c399e269772661, "
            "URL:http://cdn/Android");
  EXPECT_EQ(item.FullName(), "main/Android/ui/uimain.ab");
  // The short name is whatever follows the last slash: the whole name if there is none, and
  // nothing if the name ends in one.
  EXPECT_EQ(item.ShortName(), "uimain.ab");
  EXPECT_EQ(AssetItem("top.ab", 1, "", "", "").ShortName(), "top.ab");
  EXPECT_EQ(AssetItem("dir/", 1, "", "", "").ShortName(), "");
  EXPECT_EQ(item.LocalUri("/data/root"), "/data/root/main/Android/ui/uimain.ab");
  EXPECT_EQ(item.LocalUri("/data/root/"), "/data/root/main/Android/ui/uimain.ab");
}

// The join behaves like joining paths: exactly one slash between the parts, an empty address
// leaves the bare name, an empty name leaves the address unchanged, and a name that starts with a
// slash replaces the address altogether.
TEST(AssetItem, RemoteUriJoin) {
  struct Case {
    const char* url;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"http://cdn/v1", "main/a.ab", "http://cdn/v1/main/a.ab"},
      {"http://cdn/v1/", "main/a.ab", "http://cdn/v1/main/a.ab"},
      {"", "main/a.ab", "main/a.ab"},
      {"http://cdn/v1", "/abs/a.ab", "/abs/a.ab"},
      {"http://cdn/v1", "", "http://cdn/v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(AssetItem(c.name, 1, "", c.url, "").RemoteUri(), c.expected);
  }
}

// Each action must survive the trip to text and back. Parsing is case-sensitive and reports an
// unknown word with an empty result, not with a default action. The number of Delete is pinned as
// well.
TEST(AssetItem, ActionNames) {
  for (Action a : {Action::None, Action::Add, Action::Modify, Action::Delete}) {
    EXPECT_EQ(AssetItem::ParseAction(AssetItem::ActionName(a)), a);
  }
  EXPECT_EQ(static_cast<int32_t>(Action::Delete), 3);
  EXPECT_FALSE(AssetItem::ParseAction("modify"));
}

// Only what has to be downloaded counts: 10 for the addition plus 5 for the modification gives 15.
// The deletion (7) and the untouched entry (3) add nothing, and a null entry is skipped.
TEST(AssetItem, GetUpdateSizeCountsAddAndModify) {
  auto add = Item("a", 10, "m");
  auto modify = Item("b", 5, "m");
  auto remove = Item("c", 7, "m");
  auto none = Item("d", 3, "m");
  add->action = Action::Add;
  modify->action = Action::Modify;
  remove->action = Action::Delete;
  EXPECT_EQ(AssetItem::GetUpdateSize({add, modify, remove, none, nullptr}), 15);
  EXPECT_EQ(AssetItem::GetUpdateSize({}), 0);
}

// Size and md5 must stay out of the hash: two versions of one file are the same item and have to
// land on the same hash for a lookup to find them.
TEST(AssetItem, HashFollowsNameAndType) {
  EXPECT_EQ(Item("a", 1, "m1")->GetHashCode(), Item("a", 2, "m2")->GetHashCode());
  EXPECT_NE(Item("a", 1, "m", "ab")->GetHashCode(), Item("b", 1, "m", "ab")->GetHashCode());
}

TEST(AssetItem, SameItemNeedsNameAndType) {
  Root root(true);
  auto a = Item("main/a.ab", 1, "m1", "ab");
  // Size and md5 differ here and the items still match; that is what lets the plan recognise a
  // modified file. Names are compared case-sensitively, as "main/A.ab" shows below.
  EXPECT_TRUE(a->IsSameItem(Item("main/a.ab", 2, "m2", "ab"), root.path()));
  EXPECT_FALSE(a->IsSameItem(Item("main/a.ab", 1, "m1", "bundle"), root.path()));
  EXPECT_FALSE(a->IsSameItem(Item("main/A.ab", 1, "m1", "ab"), root.path()));
  EXPECT_FALSE(a->IsSameItem(nullptr, root.path()));

  // A script entry matches only while the script folder exists. Without the folder it does not
  // even match itself, so the plan treats the scripts as not being there.
  auto script = Item("main/lua/ui/main.lua", 1, "m", "lua");
  EXPECT_TRUE(script->IsSameItem(script, root.path()));
  Root bare(false);
  EXPECT_FALSE(script->IsSameItem(script, bare.path()));
  // This entry has type "ab", so its name alone is enough to make it subject to the script folder
  // rule. The plain bundle on the next line is unaffected.
  EXPECT_FALSE(Item("main/x.luac", 1, "m")->IsSameItem(Item("main/x.luac", 1, "m"), bare.path()));
  EXPECT_TRUE(a->IsSameItem(a, bare.path()));
}

// Equality, hashing and the local address read the running player's local root.
TEST(AssetItem, EqualityOnThePlayersRoot) {
  // The player has to be created first, since the calls without a root argument ask it for the
  // local root.
  tests::TestPlayer tp;
  const std::string localRoot = AssetsManager::Utility::GetLocalRootPath();
  auto a = Item("main/a.ab", 1, "m1");
  // Two nulls are equal and a null never equals an entry, in either position. Beyond that, full
  // equality needs name, type, size and md5 all to agree.
  EXPECT_TRUE(AssetItem::Equals(nullptr, nullptr));
  EXPECT_FALSE(AssetItem::Equals(a, nullptr));
  EXPECT_FALSE(AssetItem::Equals(nullptr, a));
  EXPECT_TRUE(AssetItem::Equals(a, Item("main/a.ab", 1, "m1")));
  EXPECT_FALSE(AssetItem::Equals(a, Item("main/a.ab", 2, "m1")));
  EXPECT_FALSE(AssetItem::Equals(a, Item("main/a.ab", 1, "m2")));
  EXPECT_FALSE(AssetItem::Equals(a, Item("main/a.ab", 1, "m1", "bundle")));
  EXPECT_FALSE(a->Equals(nullptr));
  EXPECT_TRUE(*a == *Item("main/a.ab", 1, "m1"));
  EXPECT_TRUE(*a != *Item("main/a.ab", 1, "m2"));
  EXPECT_EQ(a->LocalUri(), (fs::path(localRoot) / "main/a.ab").string());

  auto script = Item("main/lua/main.lua", 1, "m", "lua");
  // The same object changes from unequal to equal as the folder comes back, so the folder's
  // presence must be looked up on each comparison and not remembered.
  fs::remove_all(fs::path(localRoot) / "main" / "lua");
  EXPECT_FALSE(script->Equals(script));
  EXPECT_FALSE(script->IsSameItem(script));
  fs::create_directories(fs::path(localRoot) / "main" / "lua");
  EXPECT_TRUE(script->Equals(script));
  EXPECT_TRUE(script->IsSameItem(script));
}

// ---- The update plan ----

TEST(AssetItemDiffer, AdditionsThenModificationsThenDeletions) {
  Root root(true);
  auto a1 = Item("a", 1, "m1");
  auto a2 = Item("a", 1, "m2");
  auto b = Item("b", 1, "mb");
  // Right is the wanted state and left the present one. "b" exists only on the right and is added;
  // "a" is on both sides with m1 against m2 and is modified. Additions come first even though "a"
  // precedes "b" in the right list.
  auto plan = AssetItem::Differ(AssetItemList{a1}, AssetItemList{a2, b}, root.path());
  EXPECT_EQ(Plan(plan), (std::vector<std::pair<std::string, Action>>{{"b/mb", Action::Add}, {"a/m2", Action::Modify}}));
  // The entries are the input objects; the modified one is the right-hand one.
  EXPECT_EQ(plan[0], b);
  EXPECT_EQ(plan[1], a2);
  EXPECT_EQ(a1->action, Action::None);

  // A size change alone is a modification too.
  auto plan2 = AssetItem::Differ(AssetItemList{Item("a", 1, "m")}, AssetItemList{Item("a", 2, "m")}, root.path());
  EXPECT_EQ(Plan(plan2), (std::vector<std::pair<std::string, Action>>{{"a/m", Action::Modify}}));
}

// Each row gives both lists, whether the script folder exists, and the expected plan as name/md5
// with its action. Entries of different type never match, so the same name appears once as an
// addition and once as a deletion.
TEST(AssetItemDiffer, Cases) {
  struct Case {
    const char* label;
    AssetItemList left;
    AssetItemList right;
    bool scripts;
    std::vector<std::pair<std::string, Action>> expected;
  };
  auto lua = Item("main/lua/ui/main.lua", 3, "ml", "lua");
  std::vector<Case> cases;
  cases.push_back({"equal lists", {Item("a", 1, "m"), Item("b", 2, "n")}, {Item("a", 1, "m"), Item("b", 2, "n")}, false, {}});
  cases.push_back({"types differ", {Item("a", 1, "old", "ab")}, {Item("a", 1, "new", "bundle")}, true,
                   {{"a/new", Action::Add}, {"a/old", Action::Delete}}});
  // The two entries are identical, yet without the folder they cannot match, so the script is
  // planned as new and its old entry as deleted. With the folder, the next row expects no work.
  cases.push_back({"script folder missing", {lua}, {Item("main/lua/ui/main.lua", 3, "ml", "lua")}, false,
                   {{"main/lua/ui/main.lua/ml", Action::Add}, {"main/lua/ui/main.lua/ml", Action::Delete}}});
  cases.push_back({"script folder present", {lua}, {Item("main/lua/ui/main.lua", 3, "ml", "lua")}, true, {}});
  cases.push_back({"deletion", {Item("a", 1, "m"), Item("gone", 1, "g")}, {Item("a", 1, "m")}, true,
                   {{"gone/g", Action::Delete}}});
  cases.push_back({"empty left", {}, {Item("a", 1, "m"), Item("b", 1, "n")}, true,
                   {{"a/m", Action::Add}, {"b/n", Action::Add}}});
  // Lookups take the first right entry: a left entry listed twice is modified against it twice.
  cases.push_back({"first match", {Item("a", 1, "l1"), Item("a", 1, "l2")}, {Item("a", 1, "r1"), Item("a", 1, "l2")}, true,
                   {{"a/r1", Action::Modify}, {"a/r1", Action::Modify}}});
  cases.push_back({"null entries skipped", {nullptr, Item("a", 1, "m")}, {Item("a", 1, "m"), nullptr}, true, {}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    Root root(c.scripts);
    // The plan is turned into text at once, because the actions live in the entries and a later
    // plan over the same object would overwrite them.
    EXPECT_EQ(Plan(AssetItem::Differ(c.left, c.right, root.path())), c.expected);
  }

  // The same object listed as an addition and a deletion carries the last action set on it.
  Root bare(false);
  // Passing one object on both sides without the script folder puts it in the plan twice.
  // Deletions are handled last, so both places end up showing Delete and the earlier Add is lost.
  auto plan = AssetItem::Differ(AssetItemList{lua}, AssetItemList{lua}, bare.path());
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0], plan[1]);
  EXPECT_EQ(lua->action, Action::Delete);
}

TEST(AssetItemDiffer, NullListLogs) {
  AssetItemList list{Item("a", 1, "m")};
  LogCapture cap;
  EXPECT_TRUE(AssetItem::Differ(nullptr, &list, "/").empty());
  // No root is given and no player runs in this test, so the null check must answer before
  // anything depends on the player. Each call logs one error and returns an empty plan.
  EXPECT_TRUE(AssetItem::Differ(&list, nullptr).empty());
  EXPECT_EQ(cap.Count(LogLevel::Error, "leftAssets or leftAssets is null"), 2u);
}

TEST(AssetItemDiffer, ReadsTheScriptFolderOfThePlayer) {
  tests::TestPlayer tp;
  const fs::path scripts = AssetsManager::Utility::GetLocalLuaFilePath();
  auto lua = Item("main/lua/a.lua", 1, "m", "lua");
  fs::remove_all(scripts);
  // The two-argument form takes the script folder from the running player. With it missing, the
  // entry fails to match itself and appears as an addition and a deletion, hence 2.
  EXPECT_EQ(AssetItem::Differ(AssetItemList{lua}, AssetItemList{lua}).size(), 2u);
  fs::create_directories(scripts);
  EXPECT_TRUE(AssetItem::Differ(AssetItemList{lua}, AssetItemList{lua}).empty());
}

// The pairwise loops the plan is defined by, kept plain as the reference.
AssetItemList ReferenceDiffer(const AssetItemList& left, const AssetItemList& right, const std::string& root) {
  auto differs = [&](const std::shared_ptr<AssetItem>& l, const std::shared_ptr<AssetItem>& r) {
    return !(l->IsSameItem(r, root) && l->size == r->size && l->md5 == r->md5);
  };
  AssetItemList result;
  for (const auto& r : right) {
    bool found = false;
    for (const auto& l : left) found = found || r->IsSameItem(l, root);
    if (!found) {
      r->action = Action::Add;
      result.push_back(r);
    }
  }
  for (const auto& l : left) {
    for (const auto& r : right) {
      if (l->IsSameItem(r, root)) {
        if (differs(l, r)) {
          r->action = Action::Modify;
          result.push_back(r);
        }
        // The search stops at the first right entry that matches, whether or not it differs. Going
        // on would find later duplicates and break the first-match rule.
        break;
      }
    }
  }
  // This pass must stay last, so that an object present on both sides finishes with Delete as in
  // the real plan.
  for (const auto& l : left) {
    bool found = false;
    for (const auto& r : right) found = found || l->IsSameItem(r, root);
    if (!found) {
      l->action = Action::Delete;
      result.push_back(l);
    }
  }
  return result;
}

// Plain values rather than entries, so the same random input can be built twice, once for each
// implementation.
struct Spec {
  std::string name, type, md5;
  int64_t size;
};

AssetItemList Build(const std::vector<Spec>& specs) {
  AssetItemList items;
  for (const auto& s : specs) items.push_back(std::make_shared<AssetItem>(s.name, s.size, s.md5, "u", s.type));
  return items;
}

TEST(AssetItemDiffer, AgreesWithThePairwiseLoopsOnRandomLists) {
  // Few names, types, sizes and md5 values are used on purpose: with up to nine entries a side,
  // duplicates, matches and near matches come up often. Some names and types fall under the script
  // folder rule.
  const std::vector<std::string> names = {"main/a.ab", "main/b.ab", "main/lua/c.lua", "main/lua/d.lua.bytes",
                                          "extra/e.ab", "main/f.ab"};
  const std::vector<std::string> types = {"ab", "lua", "bundle"};
  Root withScripts(true);
  Root withoutScripts(false);
  // The fixed seed makes every run test the same lists, so a round reported as failing can be
  // repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 4000; ++round) {
    auto randomSpecs = [&] {
      std::vector<Spec> specs(random() % 10);
      for (auto& s : specs) {
        s = {names[random() % names.size()], types[random() % types.size()], random() % 2 ? "m1" : "m2",
             static_cast<int64_t>(random() % 2)};
      }
      return specs;
    };
    const std::vector<Spec> leftSpecs = randomSpecs();
    const std::vector<Spec> rightSpecs = randomSpecs();
    const bool scripts = random() % 2;
    const bool sameList = random() % 8 == 0;  // Differ(L, L): one set of objects on both sides
    const std::string root = scripts ? withScripts.path() : withoutScripts.path();
    SCOPED_TRACE("round " + std::to_string(round));

    auto run = [&](bool reference) {
      AssetItemList left = Build(leftSpecs);
      // Copying the list copies only the pointers, so both sides then hold the very same objects
      // and actions set through one side show on the other.
      AssetItemList right = sameList ? left : Build(rightSpecs);
      AssetItemList plan = reference ? ReferenceDiffer(left, right, root) : AssetItem::Differ(left, right, root);
      // Describe the plan by positions in the inputs, and every input's final action.
      std::map<const AssetItem*, std::string> position;
      // Entries are identified by address because several may have equal contents. For a shared
      // list the second loop overwrites "R" with "L"; this happens alike in both runs, so the
      // texts stay comparable.
      for (size_t i = 0; i < right.size(); ++i) position[right[i].get()] = "R" + std::to_string(i);
      for (size_t i = 0; i < left.size(); ++i) position[left[i].get()] = "L" + std::to_string(i);
      std::vector<std::string> out;
      for (const auto& item : plan) out.push_back(position.at(item.get()) + ":" + AssetItem::ActionName(item->action));
      out.push_back("|");
      // The final actions of all inputs are compared too, which catches an implementation that
      // marks an entry without listing it in the plan.
      for (const auto& item : left) out.push_back(AssetItem::ActionName(item->action));
      for (const auto& item : right) out.push_back(AssetItem::ActionName(item->action));
      return out;
    };
    ASSERT_EQ(run(false), run(true));
  }
}

}  // namespace
