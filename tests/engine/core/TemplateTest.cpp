/*
 * Checks how JSON templates become scene objects, how bad ones are reported, how resources are
 * found by path, and that state kept per player starts afresh. Each test builds a TestPlayer
 * before it uses the engine. The Widget component stands for a user type: once registered, its
 * fields are filled from the template, and it notes in Awake whether that had already happened.
 */
#include <gtest/gtest.h>

#include "engine/assets/BuiltInTemplates.h"
#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Component.h"
#include "engine/core/ProcessState.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "support/TestPlayer.h"

namespace {

struct Widget : engine::Component {
  QM_COMPONENT(Widget)
 public:
  std::string label;
  int count = 0;
  std::vector<std::string> items;
  engine::Ref<engine::SceneObject> target;
  bool targetSetBeforeAwake = false;
  void Awake() override { targetSetBeforeAwake = static_cast<bool>(target); }
};

// The static initializer registers the type once per process, however often this is called. It
// must run before a template naming "Widget" is instantiated.
void RegisterWidget() {
  static bool done = [] {
    engine::TypeRegistry::Global()
        .Register<Widget>()
        .Field("label", &Widget::label)
        .Field("count", &Widget::count)
        .Field("items", &Widget::items)
        .Field("target", [](Widget& w, const nlohmann::ordered_json& v, const engine::FieldContext& ctx) {
          // Needs a function instead of a member pointer because the JSON holds a path, not a
          // value. Resolve turns "Body/Title" into the object below the instance's root.
          w.target = engine::Ref<engine::SceneObject>(ctx.Resolve(v.get<std::string>()));
        });
    return true;
  }();
  (void)done;
}

// target names a child listed further down, so it can be resolved only when the children exist,
// and yet before Awake runs.
constexpr const char* kTemplate = R"({
  "name": "Panel", "layer": 5,
  "components": [ { "type": "Widget", "fields": {
      "label": "hello", "count": 3, "items": ["a", "b"], "target": "Body/Title" } } ],
  "children": [
    { "name": "Body", "position": [1, 2, 3], "children": [ { "name": "Title", "active": false } ] }
  ]
})";

TEST(TemplateTest, InstantiatesTheTreeWithFieldsAndRelativeReferences) {
  tests::TestPlayer tp;
  RegisterWidget();
  auto tpl = engine::ObjectTemplate::Parse("Panel", kTemplate);
  ASSERT_TRUE(tpl);
  auto root = tpl->Instantiate();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->layer(), 5);
  auto* w = root->GetComponent<Widget>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->label, "hello");
  EXPECT_EQ(w->count, 3);
  EXPECT_EQ(w->items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(w->target.get(), root->Find("Body/Title"));
  EXPECT_TRUE(w->targetSetBeforeAwake) << "fields are set before the instance wakes";
  EXPECT_FALSE(root->Find("Body/Title")->activeSelf());
  EXPECT_EQ(root->Find("Body")->transform().position(), glm::vec3(1, 2, 3));
  // Two instances are independent.
  auto second = tpl->Instantiate();
  EXPECT_NE(second->GetComponent<Widget>(), w);
}

TEST(TemplateTest, UnknownTypesAndBadDocumentsAreReported) {
  tests::TestPlayer tp;
  engine::LogCapture cap;
  EXPECT_EQ(engine::ObjectTemplate::Parse("Bad", "{not json"), nullptr);
  // Byte 3 is the o: after the brace, n can only begin null, and the o breaks it.
  EXPECT_TRUE(cap.Contains(engine::LogLevel::Error,
                           "Template Bad is not a JSON object. parse error at byte 3 near \"{not json\""));
  auto tpl = engine::ObjectTemplate::Parse("T", R"({"components":[{"type":"NoSuchType"}]})");
  ASSERT_TRUE(tpl);
  // An unknown component type costs only that component: the object is still made and the error
  // goes to the log.
  EXPECT_TRUE(tpl->Instantiate());
  EXPECT_TRUE(cap.ContainsSubstring(engine::LogLevel::Error, "unknown component type \"NoSuchType\""));
}

TEST(TemplateTest, ResourcesFindFilesByPathWithoutTheirLastExtension) {
  tests::TestPlayer tp;
  const auto res = tp.packageDir() / "Resources";
  tests::WriteFile(res / "UIPrefab/UpdatePanel.json", R"({"name":"UpdatePanel"})");
  // Only .txt is dropped for the lookup, so the dots inside ui.main.lua stay part of the name.
  tests::WriteFile(res / "main/lua/ui.main.lua.txt", "return 1");
  auto& r = tp.player().resources();
  EXPECT_EQ(r.LoadText("main/lua/ui.main.lua"), std::optional<std::string>("return 1"));
  EXPECT_EQ(r.LoadText("main/lua/ui.other.lua"), std::nullopt);
  auto tpl = engine::BuiltInTemplates::Load(tp.player(), "UIPrefab/UpdatePanel");
  ASSERT_TRUE(tpl);
  // Compares pointers: the second load hands out the same template.
  EXPECT_EQ(engine::BuiltInTemplates::Load(tp.player(), "UIPrefab/UpdatePanel"), tpl) << "parsed once";
  EXPECT_EQ(engine::BuiltInTemplates::Load(tp.player(), "../outside"), nullptr);
}

TEST(ProcessStateTest, EachPlayerStartsFresh) {
  struct Counter {
    int value = 0;
  };
  {
    // The block ends this player before the next one is built, so the 0 below comes from a new
    // player's state. Get gives access to the stored object itself, which is why the 7 is still
    // there on the second call.
    tests::TestPlayer tp;
    tp.player().state().Get<Counter>().value = 7;
    EXPECT_EQ(tp.player().state().Get<Counter>().value, 7);
  }
  tests::TestPlayer tp;
  EXPECT_EQ(tp.player().state().Get<Counter>().value, 0);
}

}  // namespace
