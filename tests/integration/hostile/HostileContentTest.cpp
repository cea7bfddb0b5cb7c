// Content and scripts as an attacker or an unlucky author would write them: deeply nested
// documents of every kind the client reads, an image whose header claims a huge size, a nil
// message handed to a peer, scripts that never end. None may crash or stop the game: each is
// refused with a short error, and the next thing works.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/app/Log.h"
#include "engine/app/Resources.h"
#include "engine/assets/BuiltInTemplates.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/SceneFile.h"
#include "engine/assets/Texture.h"
#include "engine/bt/BehaviorTree.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/ui/Graphic.h"
#include "lua/LuaVM.h"
#include "net/JsonMessageReflector.h"
#include "net/Msg.h"
#include "net/NetworkMgr.h"
#include "net/TCPNetworkMgr.h"
#include "support/TestPlayer.h"

namespace {

using engine::LogCapture;
using engine::LogLevel;

// Built with plain loops, so the text itself can be made at any depth. Nested(2, "[", "", "]")
// gives "[[]]"; the reserve is the exact final length.
std::string Nested(size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// A PNG of just its signature and header chunk, claiming width x height pixels.
std::string PngHeader(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // The explicit length keeps the zero bytes; without it the string would end at the first one.
  // The length field 0x0d is 13: four bytes each for width and height, and the five below.
  png += std::string("\0\0\0\x0dIHDR", 8);
  // PNG numbers go out with the high byte first: 40000 is 0x9c40 and becomes 00 00 9c 40.
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  png += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA
  png += std::string("\0\0\0\0", 4);        // CRC (not checked by the header reader)
  return png;
}

// The player is a member, so it exists before SetUp creates the network object in it, and one step
// runs with both components in place before a test body starts.
class HostileContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto object = engine::SceneObject::Create("Network");
    object->AddComponent<TCPNetworkMgr>();
    object->AddComponent<NetworkMgr>();
    tp.Step();
  }
  engine::lua::LuaEnv& env() { return LuaVM::luaEnv(); }
  tests::TestPlayer tp{tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}}};
};

// Each case runs a hostile input and gives back the error text it ended with ("" for none).
TEST_F(HostileContentTest, DeepDocumentsHugeImagesAndNilMessagesAreRefused) {
  // Each level opens an object and its children array, so 100,000 levels are 200,000 JSON
  // nestings. The built-in template and the scene cases share this text.
  const std::string deepTemplate = Nested(100000, R"({"name":"n","children":[)", "{}", "]}");
  // Deep in objects but not in JSON: a template built from a document made in code.
  nlohmann::ordered_json tall = nlohmann::ordered_json::object();
  // Each pass wraps the value so far as a child of a new object. No text is parsed on this path,
  // so the limit on JSON depth does not apply and the limit on objects has to refuse it.
  for (int i = 0; i < 100; ++i) tall = nlohmann::ordered_json{{"name", "n"}, {"children", {tall}}};
  // The lambdas capture the locals above by reference, which holds because the table is used only
  // inside this test. A run that returns "" fails its case, since no expected part is empty.
  const struct {
    const char* what;
    std::function<std::string()> run;
    const char* error;  // a part of the error text
  } cases[] = {
      {"a PNG whose header claims 40000x40000 pixels",
       [] {
         std::string error;
         // 40000 x 40000 is 1,600,000,000 pixels against a limit of 16,777,216 (4096 x 4096). The
         // data is 33 bytes with no pixels at all, so the refusal has to come from the header.
         EXPECT_EQ(engine::Texture2D::Decode("bomb", PngHeader(40000, 40000), error), nullptr);
         return error;
       },
       "the image is 40000x40000 pixels, more than the 16777216 allowed"},
      {"the same PNG in a bundle, asked for on every frame",
       [&] {
         const auto file = tp.root() / "bomb.ab";
         engine::BundleWriter writer("bomb.ab");
         std::string error, bytes;
         // Writing the bundle must accept the image; the refusal is expected only when the asset
         // is loaded.
         EXPECT_TRUE(writer.Add("bomb", engine::AssetKind::Texture, PngHeader(40000, 40000), error)) << error;
         EXPECT_TRUE(writer.Build(bytes, error)) << error;
         tests::WriteFile(file, bytes);
         auto bundle = engine::AssetBundle::LoadFromFile(file.string());
         EXPECT_TRUE(bundle);
         // EXPECT_TRUE does not end the run, so this return keeps a null bundle from being used
         // below. The empty text then fails the case.
         if (!bundle) return std::string();
         LogCapture log;
         // Five requests with a frame between them must leave exactly one error in the log.
         for (int frame = 0; frame < 5; ++frame) {
           EXPECT_FALSE(bundle->LoadAsset("bomb"));
           tp.Step();
         }
         const auto errors = log.texts(LogLevel::Error);
         EXPECT_EQ(errors.size(), 1u) << "a refused image is remembered, not decoded again";
         return errors.empty() ? std::string() : errors.front();
       },
       "more than the 16777216 allowed"},
      {"a nil message sent from a script",
       [&] {
         return env().DoString(R"(
           local ok, err = pcall(function() TCPNetworkMgr.GamePeer:SendMsg(nil) end)
           return tostring(ok) .. ': ' .. tostring(err))", "nilmsg").As<std::string>();
       },
       "false: nilmsg:2: bad argument #1 to 'SendMsg' (NetworkCore.MessageObject expected, got nil)"},
      {"a packet body nested 200,000 deep",
       [] {
         auto r = JsonMessageReflector::GetInstance();
         r->Init("Msg", "MsgID", "ID");
         // The arrays sit inside a member, so the body is still a JSON object on the outside and
         // the depth is what gets it refused.
         const std::string body = R"({"Success":)" + Nested(200000, "[", "", "]") + "}";
         NetworkCore::MemoryStream stream(std::vector<uint8_t>(body.begin(), body.end()));
         try {
           r->Deserialize(static_cast<uint32_t>(Msg::OnlineACK::MsgID::ID), stream);
         } catch (const std::exception& e) {
           return std::string(e.what());
         }
         // Reached only when nothing was thrown; the empty text makes the case fail.
         return std::string();
       },
       "the text nests deeper than 128 levels"},
      {"a built-in template with 100,000-deep children",
       [&] {
         // Written under Resources in the package, where Load looks for "UIPrefab/Deep" without
         // the extension.
         tests::WriteFile(tp.packageDir() / "Resources" / "UIPrefab" / "Deep.json", deepTemplate);
         LogCapture log;
         EXPECT_EQ(engine::BuiltInTemplates::Load(tp.player(), "UIPrefab/Deep"), nullptr);
         const auto errors = log.texts(LogLevel::Error);
         // Load reports through the log and a null result, so the last logged error is the one
         // checked. The empty test matters because back() on an empty list is undefined.
         return errors.empty() ? std::string() : errors.back();
       },
       "the text nests deeper than 128 levels"},
      {"a template 100 objects deep made in code",
       [&] {
         LogCapture log;
         engine::ObjectTemplate tpl("Tall", tall);
         // Building the template from the document is accepted; the limit of 64 objects is met on
         // instantiation, which gives null.
         EXPECT_EQ(tpl.Instantiate(), nullptr);
         const auto errors = log.texts(LogLevel::Error);
         return errors.empty() ? std::string() : errors.back();
       },
       "objects nest deeper than 64 levels"},
      {"a behaviour tree 50,000 deep",
       [] {
         try {
           // Each Repeater adds one JSON nesting, so the parser's limit of 128 is passed long
           // before the limit on tasks could matter.
           engine::bt::BehaviorTree::Parse(R"({"root":)" + Nested(50000, R"({"type":"Repeater","child":)", R"({"type":"Sequence","children":[]})", "}") + "}");
         } catch (const std::exception& e) {
           return std::string(e.what());
         }
         return std::string();
       },
       "the text nests deeper than 128 levels"},
      {"a behaviour tree 100 tasks deep within the JSON limit",
       [] {
         try {
           // The JSON depth is 103: the root object, 100 Repeaters, the Sequence and its empty
           // array. That is under 128, so the text parses and the 101 nested tasks meet the limit
           // of 64 instead.
           engine::bt::BehaviorTree::Parse(R"({"root":)" + Nested(100, R"({"type":"Repeater","child":)", R"({"type":"Sequence","children":[]})", "}") + "}");
         } catch (const std::exception& e) {
           return std::string(e.what());
         }
         return std::string();
       },
       "tasks nest deeper than 64 levels"},
      {"a scene nested 100,000 deep",
       [&] {
         LogCapture log;
         // The deep template becomes the one entry of the scene's object list.
         EXPECT_EQ(engine::SceneFile::Load(tp.player(), "Deep", R"({"objects":[)" + deepTemplate + "]}", true), nullptr);
         const auto errors = log.texts(LogLevel::Error);
         return errors.empty() ? std::string() : errors.back();
       },
       "the text nests deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = c.run();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_LT(error.size(), 400u) << "errors quote a short excerpt at most";
    // The time covers the whole run, including making the hostile text, so a refusal that first
    // worked through all the levels slowly would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // The client goes on: a small template still builds.
  EXPECT_TRUE(engine::ObjectTemplate::Parse("Small", R"({"name":"a","children":[{"name":"b"}]})")->Instantiate());
}

// Scripts that never end are stopped after the call time limit with an error naming the script
// and line; the next call runs as usual.
TEST_F(HostileContentTest, EndlessScriptsAreStoppedAndTheGameGoesOn) {
  env().SetCallTimeLimit(0.2);
  // This chunk only defines the function and returns at once. The loop runs when the callback case
  // calls it, and its error still names this chunk and its single line.
  env().DoString("function forever() local n = 0 while true do n = n + 1 end end", "setup");
  const struct {
    const char* what;
    std::function<void()> run;
    const char* where;
  } cases[] = {
      {"a chunk", [&] { env().DoString("local x = 0\nwhile true do x = x + 1 end", "loop"); }, "loop:2:"},
      {"a callback", [&] { env().Global().Get<engine::lua::LuaFunction>("forever").Call<void>(); }, "setup:1:"},
      {"inside a coroutine",
       [&] { env().DoString("coroutine.wrap(function()\n while true do end\nend)()", "co"); }, "co:2:"},
      {"one that catches its own errors",
       [&] { env().DoString("while true do pcall(function() while true do end end) end", "catcher"); }, "catcher:1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    // A script that returns without an error leaves the text empty and fails both searches below;
    // an exception of another type fails the test.
    try {
      c.run();
    } catch (const engine::lua::LuaError& e) {
      error = e.message();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_NE(error.find("the call ran longer than 0.2 seconds and was stopped"), std::string::npos) << error;
    // Far above the 0.2 second limit, to leave room for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(3));
    // The same environment is used right after a call that spent its whole limit, so this also
    // shows that the time is counted anew for each call.
    EXPECT_EQ(env().DoString("return 1 + 1", "after").As<int64_t>(), 2) << "the environment goes on";
  }
  tp.StepFrames(3);
}

}  // namespace
