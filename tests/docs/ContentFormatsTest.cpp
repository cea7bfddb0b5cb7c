// The documents for script and content authors stay true: every example of docs/content-formats.md
// opens with the loader the game uses, its list of component types is the registry's, and the
// first-panel walkthrough runs from a click to its handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "ClientTypes.h"
#include "engine/app/Log.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/SceneFile.h"
#include "engine/bt/BehaviorTree.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/SceneSearch.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "lua/LuaVM.h"
#include "lua/behaviours/LuaUIBase.h"
#include "support/Command.h"
#include "support/TestPlayer.h"

namespace {

// The test data folder sits two levels below the source root, hence two steps up. A macro value
// ending in a slash would use up one of them: the parent of "a/b/" is "a/b".
const std::filesystem::path kSource = std::filesystem::path(QM_TEST_DATA_DIR).parent_path().parent_path();

// The kind picks the branch that opens the example; the file is a path below the test's temporary
// folder.
struct Example {
  std::string kind;
  std::string file;
  std::string text;
};

std::string Document() { return tests::ReadFile(kSource / "docs" / "content-formats.md"); }

// Collects, in document order, the fenced blocks that directly follow an example marker. Fences
// without one are skipped silently, so the caller checks the kinds it got against a fixed set.
std::vector<Example> Examples(const std::string& doc) {
  std::vector<Example> out;
  // The lazy body ends at the first closing fence, not the last one in the document. The line
  // break before that fence is outside the capture, so it is added back below.
  const std::regex block(R"(<!-- example: (\w+) (\S+) -->\n```\w*\n([\s\S]*?)\n```)");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), block); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3].str() + "\n"});
  return out;
}

std::string Tool() { return std::string(QM_BINARY_DIR) + "/bin/quillmere-content"; }

TEST(ContentFormatsDocTest, EveryExampleOpensWithTheGamesOwnLoader) {
  const std::vector<Example> examples = Examples(Document());
  std::set<std::string> kinds;
  for (const auto& e : examples) kinds.insert(e.kind);
  // A kind that vanishes, or a new one without a branch, stops the test here. "script" and "text"
  // have no branch below: those examples are only written to disk.
  ASSERT_EQ(kinds,
            (std::set<std::string>{"answers", "contents", "scene", "script", "template", "text", "tree", "version"}));

  tests::TestPlayer t;
  RegisterClientTypes();
  tests::TempDir dir;
  // Everything is written before anything is opened, because an example may need another that
  // stands later in the document.
  for (const auto& e : examples) tests::WriteFile(dir.path() / e.file, e.text);
  // The panel script example is the template example's script, found as a script author's would be.
  LuaVM::AddScriptFolder(dir.path().string());

  for (const auto& e : examples) {
    SCOPED_TRACE(e.kind + " " + e.file);
    // A fresh capture for each example ties a logged error to the one that caused it. Branches
    // that run a command are judged by its exit status as well.
    engine::LogCapture log;
    if (e.kind == "template") {
      auto tpl = engine::ObjectTemplate::Parse(e.file, e.text);
      ASSERT_NE(tpl, nullptr);
      auto go = tpl->Instantiate();
      ASSERT_NE(go, nullptr);
      EXPECT_NE(go->Find("OK/Label"), nullptr);
      ASSERT_NE(go->GetComponent<LuaUIBase>(), nullptr);
      go->GetComponent<LuaUIBase>()->OnOpen(std::any{});
      EXPECT_EQ(go->Find("OK/Label")->GetComponent<engine::Text>()->text, "Hello, nil");
    } else if (e.kind == "scene") {
      engine::Scene* scene = engine::SceneFile::Load(t.player(), "Yard", e.text, true);
      ASSERT_NE(scene, nullptr);
      EXPECT_NE(engine::FindSceneObject(t.player(), "Bench/Seat"), nullptr);
    } else if (e.kind == "tree") {
      std::unique_ptr<engine::bt::BehaviorTree> tree;
      // The tree is declared outside the macro to be usable after it; if Parse throws, it stays
      // null and the next assertion ends the test.
      EXPECT_NO_THROW(tree = engine::bt::BehaviorTree::Parse(e.text));
      ASSERT_NE(tree, nullptr);
      EXPECT_NE(tree->GetVariable("speed"), nullptr);
    } else if (e.kind == "version") {
      auto m = AssetsManager::AssetsUpdate::Manifests::Manifest::LoadFromString(e.text);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->GetVersion(), "1.0.1");
      EXPECT_EQ(m->GetAppVersion(), "1.1.1");
      EXPECT_FALSE(m->GetModuleNode("main").empty());
    } else if (e.kind == "contents") {
      const auto out = dir.path() / "bundles";
      const auto r = tests::RunCommand(Tool() + " bundle --contents " + (dir.path() / e.file).string() + " --out " +
                                       out.string() + " --platform Android");
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(std::filesystem::is_regular_file(out / "ui" / "uiprefab" / "greeting.ab")) << r.output;
      EXPECT_TRUE(std::filesystem::is_regular_file(out / "Android")) << r.output;
    } else if (e.kind == "answers") {
      // The script only quits, so the run tests little more than a start with the answers file.
      tests::WriteFile(dir.path() / "quit.lua", "Main.Quit()\n");
      const auto r = tests::RunCommand(tests::PlayerBinary() + " script " + (dir.path() / "quit.lua").string() +
                                       " --package " + tests::DemoPackageDir().string() + " --data " +
                                       (dir.path() / "data").string() + " --native-answers " +
                                       (dir.path() / e.file).string());
      EXPECT_EQ(r.status, 0) << r.output;
    }
    EXPECT_EQ(log.texts(engine::LogLevel::Error), std::vector<std::string>{});
  }
}

// The document's last section lists every registered component type with its template fields, one
// row a type: "| `Image` | `color`, `texture`, ... |".
TEST(ContentFormatsDocTest, TheComponentListIsTheRegistrysTypesAndFields) {
  // Registered here too, so that the test can run alone; in a full run both tests make this call
  // in one process.
  RegisterClientTypes();
  const std::string doc = Document();
  const size_t at = doc.find("<!-- component-table -->");
  ASSERT_NE(at, std::string::npos);
  std::map<std::string, std::set<std::string>> documented;
  // The first cell must be a back-quoted name, which passes over the header and separator rows. A
  // row for Image with color and texture gives documented["Image"] = {color, texture}.
  const std::regex row(R"(\| `([^`]+)` \|([^\n]*)\|)");
  const std::string table = doc.substr(at);
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
    // A named copy, because the iterators below point into this string and must not outlive it.
    const std::string fields = (*it)[2];
    // Indexing creates the entry even if the row names no field, so types without fields are
    // compared too.
    std::set<std::string>& set = documented[(*it)[1]];
    const std::regex name("`([^`]+)`");
    for (auto f = std::sregex_iterator(fields.begin(), fields.end(), name); f != std::sregex_iterator(); ++f)
      set.insert((*f)[1]);
  }

  std::map<std::string, std::set<std::string>> registered;
  for (const std::string& type : engine::TypeRegistry::Global().Names()) {
    std::set<std::string>& set = registered[type];
    for (const auto& [field, setter] : engine::TypeRegistry::Global().Find(type)->fields) set.insert(field);
  }
  // What the table should read, for the author to paste when a type or field is added.
  std::ostringstream expected;
  expected << "| type | fields |\n|---|---|\n";
  // Map and set order sort the pasted table. A type without fields gets a blank second cell, which
  // the row pattern still accepts.
  for (const auto& [type, fields] : registered) {
    expected << "| `" << type << "` |";
    std::string sep = " ";
    for (const auto& f : fields) {
      expected << sep << "`" << f << "`";
      sep = ", ";
    }
    expected << " |\n";
  }
  // The order of rows and fields in the document does not matter; a name missing or extra on
  // either side fails.
  EXPECT_EQ(documented, registered) << "the table in docs/content-formats.md should read:\n" << expected.str();
}

// content/examples/first-panel: bundled with the content tool, opened by its script, clicked.
TEST(ContentFormatsDocTest, TheFirstPanelWalkthroughRunsFromAClickToItsHandler) {
  const auto example = kSource / "content" / "examples" / "first-panel";
  tests::TempDir dir;
  const auto data = dir.path() / "data";
  // The bundles are built straight into main/Android below the folder that the player later gets
  // as --data.
  auto r = tests::RunCommand(Tool() + " bundle --contents " + (example / "bundles.json").string() + " --out " +
                             (data / "main" / "Android").string() + " --platform Android");
  ASSERT_EQ(r.status, 0) << r.output;
  // The button sits at the middle of the 1080x1920 screen; the click comes once the panel is shown.
  for (const char* script : {"main.lua", "prototype.lua"}) {
    SCOPED_TRACE(script);
    r = tests::RunCommand(tests::PlayerBinary() + " script " + (example / script).string() + " --package " +
                          tests::DemoPackageDir().string() + " --data " + data.string() +
                          " --click 540,960@20 --frames 120");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("first panel: opened for "), std::string::npos) << r.output;
    // Exit status 0 alone would not show that the click reached the button's handler; this line
    // does.
    EXPECT_NE(r.output.find("first panel: clicked Hello"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("first panel: closed"), std::string::npos) << r.output;
  }
}

}  // namespace
