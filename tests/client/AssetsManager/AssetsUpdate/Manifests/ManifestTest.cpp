// The version file: reading entries, queries, in-memory changes with their logs, and saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "tests/support/TestPlayer.h"
#include "engine/app/Log.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::Manifest;
using engine::LogCapture;
using engine::LogLevel;
using Action = AssetItem::EResAction;

// The result is compared verbatim with the manifest's remembered path in RootAttributes, so the
// loading call and the check must both build it here.
std::string Fixture(const std::string& name) { return std::string(QM_TEST_DATA_DIR) + "/manifests/" + name; }

// A fatal assertion cannot be used in a function that returns a value, so a failed parse is
// recorded with its text and the null pointer still goes back to the caller. Use this for text
// that must parse; tests of malformed text call LoadFromString directly.
std::shared_ptr<Manifest> Parse(const std::string& text) {
  auto manifest = Manifest::LoadFromString(text);
  EXPECT_TRUE(manifest) << text;
  return manifest;
}

// The items land in a module named main, because assets() and the overloads without a module name
// work on that one. The root carries a version but no appVersion.
std::string Document(const std::string& items) {
  return "<asset version=\"1.0.0\"><module name=\"main\" valid=\"true\" auto=\"true\" desc=\"\">" + items +
         "</module></asset>";
}

// Attribute names of an element, in document order.
std::vector<std::string> AttributeNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_attribute a : node.attributes()) names.emplace_back(a.name());
  return names;
}

// Order and duplicates are kept, so a comparison with the result also checks the order of the
// entries.
std::vector<std::string> Names(const std::vector<std::shared_ptr<AssetItem>>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->name);
  return names;
}

// ---- Reading entries ----

struct ItemCase {
  // Raw XML attribute text, pasted unchanged into the item element. It has to supply size, since
  // an entry without that attribute throws.
  const char* attributes;
  int64_t size;
  Action action;
};

// A size that does not parse as a whole becomes 0 instead of failing the entry. Outer spaces and
// one sign are accepted, so " 42 " gives 42 and "-3" gives -3, but "1 2" and "12x" give 0.
// INT64_MAX is kept and one more gives 0, not a clamped value. Actions match exactly, by case and
// without trimming: "Add" is recognised, while "add" and " Add" become None.
TEST(ManifestReadItem, SizeAndActionParsing) {
  const std::vector<ItemCase> cases = {
      {R"(size="12x")", 0, Action::None},
      {R"(size="")", 0, Action::None},
      {R"(size=" 42 ")", 42, Action::None},
      {R"(size="+7")", 7, Action::None},
      {R"(size="-3")", -3, Action::None},
      {R"(size="1 2")", 0, Action::None},
      {R"(size="--1")", 0, Action::None},
      {R"(size="9223372036854775807")", INT64_MAX, Action::None},
      {R"(size="9223372036854775808")", 0, Action::None},
      {R"(size="1" action="add")", 1, Action::None},
      {R"(size="1" action="Add")", 1, Action::Add},
      {R"(size="1" action="Modify")", 1, Action::Modify},
      {R"(size="1" action="Delete")", 1, Action::Delete},
      {R"(size="1" action="None")", 1, Action::None},
      {R"(size="1" action=" Add")", 1, Action::None},
      {R"(size="1" action="Remove")", 1, Action::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto manifest = Parse(Document(std::string(R"(<item name="a/b.ab" type="ab" md5="m" url="u" )") +
                                   c.attributes + "/>"));
    auto items = manifest->assets();
    // Fatal, because the next two lines index the list.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->size, c.size);
    EXPECT_EQ(items[0]->action, c.action);
  }
}

// The tag name plays no part: item and file elements are both entries, listed in document order,
// while an XML comment between them is skipped.
TEST(ManifestReadItem, TakesEveryElementChildWithItsFields) {
  auto manifest = Parse(Document(R"(<item name="main/a.ab" type="ab" size="10" md5="m1" url="http://h/x"/>)"
                                 R"(<!-- a comment is not an entry -->)"
                                 R"(<file name="main/b.lua" type="lua" size="20" md5="m2" url="http://h/y"/>)"));
  // This list stays alive to the end of the test. The last check compares addresses, and that only
  // means something while the first objects still occupy theirs.
  auto items = manifest->assets();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->name, "main/a.ab");
  EXPECT_EQ(items[0]->type, "ab");
  EXPECT_EQ(items[0]->md5, "m1");
  EXPECT_EQ(items[0]->url, "http://h/x");
  EXPECT_EQ(items[1]->name, "main/b.lua");
  EXPECT_EQ(items[1]->size, 20);
  // Read afresh: every call gives new objects.
  EXPECT_NE(manifest->assets()[0].get(), items[0].get());
}

// One of the five attributes is left out on each round; action is not among them because it is
// optional. The others all hold "v", which is no number, yet size="v" reads as 0 without an
// exception, so the throw can only come from the absent attribute.
TEST(ManifestReadItem, MissingRequiredAttributeThrows) {
  const std::string all[] = {"name", "type", "size", "md5", "url"};
  for (const auto& missing : all) {
    SCOPED_TRACE(missing);
    std::string attributes;
    for (const auto& a : all) {
      if (a != missing) attributes += " " + a + "=\"v\"";
    }
    // Parsing succeeds even with the incomplete entry. The error appears when assets() converts
    // the elements, so a manifest that loaded can still throw on reading.
    auto manifest = Parse(Document("<item" + attributes + "/>"));
    EXPECT_THROW(manifest->assets(), Manifest::FormatError);
    try {
      // Called a second time to look at the message, which must name the absent attribute.
      // Catching std::runtime_error also requires FormatError to derive from it; otherwise the
      // exception would escape and fail the test.
      manifest->assets();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
  }
}

TEST(ManifestReadItem, NullElementLogsAndGivesNone) {
  LogCapture cap;
  // A default-constructed xml_node is pugixml's null handle, the same value a failed child lookup
  // returns.
  EXPECT_EQ(Manifest::ConvertXmlNodeToAssetItem(pugi::xml_node()), nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "assetNode is null."));
}

// ---- Queries ----

TEST(ManifestQuery, RootAttributes) {
  auto manifest = Manifest::LoadFromFile(Fixture("registry.xml"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetVersion(), "1.0.5");
  EXPECT_EQ(manifest->GetAppVersion(), "1.2.0");
  EXPECT_EQ(manifest->GetAppId(), "com.quillmere.demo");
  EXPECT_EQ(manifest->_path, Fixture("registry.xml"));

  // Starts after the fixture was loaded, so only the queries below are captured. A root without a
  // version attribute gives an empty string silently, whereas a document without the asset root
  // logs an error on each query, hence three for the three getters.
  LogCapture cap;
  auto noVersion = Parse(R"(<asset appVersion="1.0"/>)");
  EXPECT_EQ(noVersion->GetVersion(), "");
  EXPECT_TRUE(cap.entries().empty());

  // Create() without a path gives a document that has no asset element yet.
  auto empty = Manifest::Create();
  EXPECT_EQ(empty->GetVersion(), "");
  EXPECT_EQ(empty->GetAppVersion(), "");
  EXPECT_EQ(empty->GetAppId(), "");
  EXPECT_EQ(cap.Count(LogLevel::Error, "assetRootNode == null"), 3u);
}

TEST(ManifestQuery, ModuleLookup) {
  auto manifest = Parse(R"(<asset>
      <module name="main" valid="true" auto="true" desc="first"/>
      <!-- comment -->
      <module valid="true" auto="true" desc="no name"/>
      <pack name="extra" valid="true" auto="true" desc=""/>
      <module name="main" valid="true" auto="true" desc="second"/>
      <module name="Main" valid="true" auto="true" desc=""/>
    </asset>)");
  // Two modules are called main, and the lookup returns the first in document order.
  EXPECT_EQ(std::string(manifest->GetModuleNode("main").attribute("desc").value()), "first");
  // Declared by a pack element: as with entries, the name attribute decides and not the tag.
  EXPECT_TRUE(manifest->ExistModule("extra"));
  EXPECT_FALSE(manifest->ExistModule("MAIN"));
  // pugixml gives an empty string for an absent attribute, so a plain comparison would match the
  // module that has no name. The lookup must not do that.
  EXPECT_FALSE(manifest->ExistModule(""));
  // The nameless module is left out, but the repeated main is listed twice, so the result is not a
  // set of unique names.
  EXPECT_EQ(manifest->GetModuleNames(), (std::vector<std::string>{"main", "extra", "main", "Main"}));
  EXPECT_EQ(manifest->moduleNames(), manifest->GetModuleNames());

  auto empty = Manifest::Create();
  // The null node converts to false; callers test it this way before using it.
  EXPECT_FALSE(empty->GetModuleNode("main"));
  EXPECT_TRUE(empty->GetModuleNames().empty());
  EXPECT_FALSE(Parse("<asset/>")->ExistModule("main"));
}

TEST(ManifestQuery, MissingModuleLogsAndGivesEmptyList) {
  auto manifest = Parse(R"(<asset><module name="extra" valid="true" auto="true" desc=""/></asset>)");
  LogCapture cap;
  // The operator belongs to Manifest, so the shared pointer is dereferenced first. An absent
  // module gives an empty list and an error in the log, not an exception.
  EXPECT_TRUE((*manifest)["dlc"].empty());
  EXPECT_TRUE(manifest->assets().empty());
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Module of dlc isn't found."));
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Module of main isn't found."));
  // A module that exists without entries gives an empty list too, so the result alone does not
  // tell the two situations apart; ExistModule does.
  EXPECT_TRUE((*manifest)["extra"].empty());
}

// ---- Changes ----

TEST(ManifestChange, AddItemCreatesTheModuleThenAppends) {
  // There is no asset element at this point. The first AddItem has to build the root, the module
  // and the entry, while the second finds the module and only appends.
  auto manifest = Manifest::Create();
  auto first = std::make_shared<AssetItem>("dlc/a.ab", 10, "m1", "http://h", "ab");
  first->action = Action::Add;
  manifest->AddItem("dlc", first);
  manifest->AddItem("dlc", std::make_shared<AssetItem>("dlc/a.ab", 11, "m2", "http://h", "ab"));

  pugi::xml_node module = manifest->GetModuleNode("dlc");
  ASSERT_TRUE(module);
  EXPECT_EQ(std::string(module.parent().name()), "asset");
  // The exact attribute order is checked because it is the order in which they are written to the
  // file.
  EXPECT_EQ(AttributeNames(module), (std::vector<std::string>{"name", "valid", "auto", "desc"}));
  EXPECT_STREQ(module.attribute("valid").value(), "true");
  EXPECT_STREQ(module.attribute("auto").value(), "true");
  EXPECT_STREQ(module.attribute("desc").value(), "");
  pugi::xml_node entry = module.first_child();
  // The order in the document differs from the constructor's, which takes name, size, md5, url and
  // type.
  EXPECT_EQ(AttributeNames(entry), (std::vector<std::string>{"name", "type", "size", "md5", "url", "action"}));
  // Written as the exact word that reading accepts; another spelling would come back as None.
  EXPECT_STREQ(entry.attribute("action").value(), "Add");
  EXPECT_STREQ(entry.attribute("size").value(), "10");

  // No check for an entry of the same name: both are listed.
  auto items = (*manifest)["dlc"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->md5, "m2");
  // The second item never had its action set, so None is what it was constructed with.
  EXPECT_EQ(items[1]->action, Action::None);
}

// Without a module name the items go to main. The same objects are also added to extra, and both
// modules then list them.
TEST(ManifestChange, AddItemRangesAndNull) {
  auto manifest = Manifest::Create();
  std::vector<std::shared_ptr<AssetItem>> range = {std::make_shared<AssetItem>("a", 1, "m", "u", "t"),
                                                   std::make_shared<AssetItem>("b", 2, "m", "u", "t")};
  manifest->AddItem(range);
  manifest->AddItem("extra", range);
  manifest->AddItem(std::make_shared<AssetItem>("c", 3, "m", "u", "t"));
  EXPECT_EQ(Names(manifest->assets()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Names((*manifest)["extra"]), (std::vector<std::string>{"a", "b"}));

  LogCapture cap;
  manifest->AddItem(nullptr);
  // A list holding one null element, not an empty list. The element is logged and skipped just
  // like the single null above, which makes two errors in total.
  manifest->AddItem("extra", AssetsManager::AssetsUpdate::Manifests::AssetItemList{nullptr});
  EXPECT_EQ(cap.Count(LogLevel::Error, "item is null."), 2u);
  EXPECT_EQ(manifest->assets().size(), 3u);
}

// The root is created only for an empty document. Here another element already holds that place,
// so AddItem logs an error and leaves the document without an asset element.
TEST(ManifestChange, AddItemOnADocumentWithAnotherElement) {
  auto manifest = Parse("<other/>");
  LogCapture cap;
  manifest->AddItem(std::make_shared<AssetItem>("a", 1, "m", "u", "t"));
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "assetRootNode == null"));
  EXPECT_FALSE(manifest->_data.child("asset"));
}

TEST(ManifestChange, ModifyItemOverwritesFourAttributes) {
  auto manifest = Parse(Document(R"(<item name="a.ab" type="ab" size="1" md5="m1" url="u1" action="Add"/>)"
                                 R"(<item name="b.ab" type="ab" size="2" md5="m2" url="u2"/>)"));
  AssetItem changed("a.ab", 99, "m9", "u9", "bundle");
  // Deliberately different from the stored Add. ModifyItem copies type, size, md5 and url but not
  // the action, so the entry must still say Add afterwards.
  changed.action = Action::Delete;
  LogCapture cap;
  manifest->ModifyItem(std::make_shared<AssetItem>(changed));
  EXPECT_TRUE(cap.entries().empty());
  pugi::xml_node entry = manifest->GetModuleNode("main").first_child();
  EXPECT_STREQ(entry.attribute("name").value(), "a.ab");
  EXPECT_STREQ(entry.attribute("type").value(), "bundle");
  EXPECT_STREQ(entry.attribute("size").value(), "99");
  EXPECT_STREQ(entry.attribute("md5").value(), "m9");
  EXPECT_STREQ(entry.attribute("url").value(), "u9");
  EXPECT_STREQ(entry.attribute("action").value(), "Add");
  // The neighbouring entry must not be touched by the change.
  EXPECT_STREQ(entry.next_sibling().attribute("md5").value(), "m2");
}

// A null item is an error, while an unknown module or entry is just a warning; in each case the
// call returns without changing the document. Whole lists are compared, so an extra message would
// fail the test as well. An unknown module gives one warning, with no second one about the entry.
TEST(ManifestChange, ModifyAndRemoveLogWhatTheyMiss) {
  auto manifest = Parse(Document(R"(<item name="a.ab" type="ab" size="1" md5="m1" url="u1"/>)"));
  LogCapture cap;
  manifest->ModifyItem(nullptr);
  manifest->ModifyItem("dlc", std::make_shared<AssetItem>("a.ab", 2, "m", "u", "t"));
  manifest->ModifyItem(std::make_shared<AssetItem>("z.ab", 2, "m", "u", "t"));
  manifest->RemoveItem("dlc", "a.ab");
  manifest->RemoveItem("z.ab");
  EXPECT_EQ(cap.texts(LogLevel::Error), (std::vector<std::string>{"newItem is null."}));
  EXPECT_EQ(cap.texts(LogLevel::Warning), (std::vector<std::string>{
                                              "Don't found any module of dlc",
                                              "Don't found any asset of z.ab on main",
                                              "Don't found any module of dlc",
                                              "Don't found any asset of z.ab on main",
                                          }));
  ASSERT_EQ(manifest->assets().size(), 1u);
  EXPECT_EQ(manifest->assets()[0]->md5, "m1");
}

// Entries are matched by name alone, so the first "a" goes even though the later one has another
// type. The rest keep their order, and a second call would be needed to remove the duplicate.
TEST(ManifestChange, RemoveItemTakesTheFirstMatch) {
  auto manifest = Parse(Document(R"(<item name="a" type="x" size="1" md5="first" url="u"/>)"
                                 R"(<item name="b" type="x" size="1" md5="b" url="u"/>)"
                                 R"(<item name="a" type="y" size="1" md5="second" url="u"/>)"));
  manifest->RemoveItem("main", "a");
  auto items = manifest->assets();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->md5, "b");
  EXPECT_EQ(items[1]->md5, "second");
}

TEST(ManifestChange, ModifyVersion) {
  LogCapture cap;
  auto manifest = Parse(R"(<asset appVersion="1.0"/>)");
  // An empty version is refused before anything is written; the attribute list further down shows
  // what the later calls leave behind.
  manifest->ModifyVersion("");
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "version is empty."));
  manifest->ModifyVersion("1.0.7");
  EXPECT_EQ(manifest->GetVersion(), "1.0.7");
  manifest->ModifyVersion("1.0.8");
  EXPECT_EQ(manifest->GetVersion(), "1.0.8");
  // The first accepted call appends the attribute after appVersion and the second overwrites it; a
  // repeated append would list version twice.
  EXPECT_EQ(AttributeNames(manifest->_data.child("asset")), (std::vector<std::string>{"appVersion", "version"}));

  auto empty = Manifest::Create();
  // Unlike AddItem, ModifyVersion does not create the asset root. On an empty document it logs and
  // leaves it empty.
  empty->ModifyVersion("1.0.0");
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "assetRootNode == null"));
  EXPECT_FALSE(empty->_data.child("asset"));
}

// ---- Loading from files ----

TEST(ManifestLoad, MissingPathsAndMalformedText) {
  tests::TempDir dir;
  LogCapture cap;
  EXPECT_EQ(Manifest::LoadFromFile(""), nullptr);
  const std::string missing = (dir.path() / "version.xml").string();
  EXPECT_EQ(Manifest::LoadFromFile(missing), nullptr);
  // A folder counts as not existing, since only a file can be loaded.
  EXPECT_EQ(Manifest::LoadFromFile(dir.path().string()), nullptr);
  // The message is the path followed by fixed text, so the empty path leaves just the leading
  // space.
  EXPECT_EQ(cap.texts(LogLevel::Error), (std::vector<std::string>{
                                            " isn't exist.",
                                            missing + " isn't exist.",
                                            dir.path().string() + " isn't exist.",
                                        }));
  // Clears the three path errors, so the count at the end covers only the malformed file and the
  // two bad strings, one error each. An empty string is a failure as well, not an empty manifest.
  cap.Clear();
  tests::WriteFile(dir.path() / "bad.xml", "<asset><module></asset>");
  EXPECT_EQ(Manifest::LoadFromFile((dir.path() / "bad.xml").string()), nullptr);
  EXPECT_EQ(Manifest::LoadFromString("not xml"), nullptr);
  EXPECT_EQ(Manifest::LoadFromString(""), nullptr);
  EXPECT_EQ(cap.texts(LogLevel::Error).size(), 3u);
}

TEST(ManifestLoad, ByteOrderMarkIsAccepted) {
  tests::TempDir dir;
  const fs::path file = dir.path() / "version.xml";
  // The three bytes are the UTF-8 byte order mark. The last hex escape ends at '<' because that is
  // no hex digit; a letter from a to f there would be swallowed by it.
  tests::WriteFile(file, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><asset version=\"2.0.1\"/>");
  auto manifest = Manifest::LoadFromFile(file.string());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetVersion(), "2.0.1");
}

TEST(ManifestLoad, CreateWithPath) {
  tests::TempDir dir;
  LogCapture cap;
  EXPECT_EQ(Manifest::Create(""), nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, " isn't exist."));

  // A new path: a document with just the declaration, saved at once.
  const fs::path fresh = dir.path() / "fresh.xml";
  auto created = Manifest::Create(fresh.string());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->_path, fresh.string());
  // Create itself wrote this, with no call to Save. The file has no root element yet.
  EXPECT_EQ(tests::ReadFile(fresh), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

  // An existing file is loaded, not replaced.
  const fs::path existing = dir.path() / "existing.xml";
  tests::WriteFile(existing, R"(<asset version="3.1.4"/>)");
  auto loaded = Manifest::Create(existing.string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetVersion(), "3.1.4");
  EXPECT_EQ(loaded->_path, existing.string());

  // Failures while loading or saving are logged and give none.
  cap.Clear();
  tests::WriteFile(dir.path() / "bad.xml", "<asset>");
  EXPECT_EQ(Manifest::Create((dir.path() / "bad.xml").string()), nullptr);
  // The parent folders do not exist and are not created, so the initial save fails. Create turns
  // that failure into a null result and a log entry naming the file, whereas Save throws.
  EXPECT_EQ(Manifest::Create((dir.path() / "no" / "such" / "folder.xml").string()), nullptr);
  EXPECT_EQ(cap.texts(LogLevel::Error).size(), 2u);
  EXPECT_TRUE(cap.ContainsSubstring(LogLevel::Error, "folder.xml"));
}

// ---- Saving ----

TEST(ManifestSave, RoundTripKeepsDeclarationAndEntries) {
  tests::TempDir dir;
  auto manifest = Manifest::Create();
  // The arguments after the name fill valid, auto and desc. The false makes auto differ from the
  // true that AddItem writes when it creates a module itself. This call also has to come before
  // ModifyVersion, which needs the asset root to exist.
  manifest->AppendModule("main", true, false, "主模块 & <core>");
  manifest->ModifyVersion("1.0.9");
  // Quotes, ampersands and angle brackets must be escaped in an XML attribute; the checks after
  // reloading show that they come back unchanged.
  auto item = std::make_shared<AssetItem>("main/lua/ui/\"quoted\" & <odd>.lua", 12, "d41d8cd98f00b204e9800998ecf8427e",
                                          "http://h/a?x=1&y=2", "lua");
  item->action = Action::Modify;
  manifest->AddItem(item);
  const fs::path file = dir.path() / "version.xml";
  manifest->Save(file.string());

  const std::string text = tests::ReadFile(file);
  // rfind with position 0 matches only at the very start of the text, so nothing may precede the
  // declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<asset", 0), 0u) << text;
  // Nesting is indented by two spaces per level, which puts entries at four.
  EXPECT_NE(text.find("\n  <module name=\"main\""), std::string::npos) << text;
  EXPECT_NE(text.find("\n    <item "), std::string::npos) << text;

  auto again = Manifest::LoadFromFile(file.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetVersion(), "1.0.9");
  EXPECT_STREQ(again->GetModuleNode("main").attribute("desc").value(), "主模块 & <core>");
  EXPECT_STREQ(again->GetModuleNode("main").attribute("auto").value(), "false");
  auto items = again->assets();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->name, item->name);
  EXPECT_EQ(items[0]->url, item->url);
  EXPECT_EQ(items[0]->size, 12);
  EXPECT_EQ(items[0]->action, Action::Modify);

  // Save() and Flush() write to the remembered path.
  again->ModifyVersion("1.1.0");
  // This manifest was loaded from a file and so has a path to write to, while the first one came
  // from Create() without a path.
  again->Flush();
  EXPECT_EQ(Manifest::LoadFromFile(file.string())->GetVersion(), "1.1.0");
}

TEST(ManifestSave, NoDeclarationIsInventedAndTextDocumentsNeedAPath) {
  tests::TempDir dir;
  auto manifest = Parse(R"(<asset version="1.0"/>)");
  LogCapture cap;
  // Text has no file behind it, so there is no path to save to. This logs an error and returns; it
  // does not throw.
  manifest->Save();
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "Please use Save(string path) to save."));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  manifest->Save((dir.path() / "v.xml").string());
  // The source had no declaration and none is added. The layout is the writer's own, as the space
  // before the slash shows.
  EXPECT_EQ(tests::ReadFile(dir.path() / "v.xml"), "<asset version=\"1.0\" />\n");
}

TEST(ManifestSave, ReplacesTheFileByRenameAndLeavesNoTemporaryFile) {
  tests::TempDir dir;
  const fs::path file = dir.path() / "version.xml";
  const std::string old = R"(<asset version="1.0.0"/>)";
  tests::WriteFile(file, old);
  // A second name for the old file: a save that rewrote the file in place would change it too.
  fs::create_hard_link(file, dir.path() / "old-link.xml");

  auto manifest = Manifest::LoadFromFile(file.string());
  ASSERT_TRUE(manifest);
  manifest->ModifyVersion("1.0.1");
  manifest->Save();

  // The link still shows the old bytes, so version.xml now names a different file. A reader that
  // already had the old one open would go on seeing complete content.
  EXPECT_EQ(tests::ReadFile(dir.path() / "old-link.xml"), old);
  EXPECT_EQ(Manifest::LoadFromFile(file.string())->GetVersion(), "1.0.1");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // The iteration order of a directory is unspecified, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old-link.xml", "version.xml"}));
}

TEST(ManifestSave, FailedSaveThrowsAndKeepsWhatWasThere) {
  tests::TempDir dir;
  // The target is a folder with content: the rename cannot replace it.
  const fs::path target = dir.path() / "version.xml";
  tests::WriteFile(target / "keep.txt", "kept");
  auto manifest = Parse(R"(<asset version="1.0.0"/>)");
  EXPECT_THROW(manifest->Save(target.string()), std::runtime_error);
  EXPECT_EQ(tests::ReadFile(target / "keep.txt"), "kept");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // The folder is still the only name, so the temporary file must be removed even when the rename
  // fails.
  EXPECT_EQ(names, (std::vector<std::string>{"version.xml"}));

  EXPECT_THROW(manifest->Save((dir.path() / "missing" / "version.xml").string()), std::runtime_error);
  // An explicit empty path throws, whereas Save() without an argument only logs when no path is
  // remembered.
  EXPECT_THROW(manifest->Save(""), std::runtime_error);
}

}  // namespace
