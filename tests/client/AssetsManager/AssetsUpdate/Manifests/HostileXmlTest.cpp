// Version-file text comes from the server: bad input must give none (or a FormatError while
// reading), never a crash, a hang or the contents of some other file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "engine/app/Log.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetsUpdate::Manifests::AssetModule;
using AssetsManager::AssetsUpdate::Manifests::Manifest;
using engine::LogCapture;
using engine::LogLevel;

// Feeds damaged and hostile version files to the loader, from fixtures, inline strings and random
// bytes. Bad text must give a null document. Text that parses must also survive being read, so the
// random tests pass each accepted document to ReadEverything, which walks its modules and compares
// them with empty ones. FormatError is the one exception tolerated there; another type would
// escape and fail the test. Both generators have fixed seeds, so a failing round can be repeated.
std::string Fixture(const std::string& name) { return std::string(QM_TEST_DATA_DIR) + "/manifests/" + name; }

// Everything a reader of a version file does with a document; malformed entries may throw.
void ReadEverything(const std::shared_ptr<Manifest>& manifest) {
  // The results are dropped on purpose: these calls only have to return.
  manifest->GetVersion();
  manifest->GetAppVersion();
  manifest->GetAppId();
  for (const auto& name : manifest->GetModuleNames()) {
    // The try block is inside the loop, so one malformed module does not stop the later ones from
    // being read.
    try {
      for (const auto& item : (*manifest)[name]) item->ToString();
      AssetModule::Differ(std::make_shared<AssetModule>(name), std::make_shared<AssetModule>(name, manifest),
                          "/nonexistent");
    } catch (const Manifest::FormatError&) {
    }
  }
}

TEST(HostileXml, TruncatedFileGivesNone) {
  LogCapture cap;
  EXPECT_EQ(Manifest::LoadFromFile(Fixture("hostile/truncated.xml")), nullptr);
  EXPECT_EQ(cap.texts(LogLevel::Error).size(), 1u);
}

TEST(HostileXml, EveryTruncationOfAVersionFileIsRejected) {
  const std::string text = tests::ReadFile(Fixture("registry.xml"));
  // Ends right after the closing tag. Whatever follows it in the file is left out, because a
  // prefix that lacks only trailing blanks would still be a complete document.
  const size_t end = text.rfind("</asset>") + std::string("</asset>").size();
  LogCapture cap;
  for (size_t length = 0; length < end; ++length) {
    EXPECT_EQ(Manifest::LoadFromString(text.substr(0, length)), nullptr) << "accepted a prefix of " << length;
  }
  EXPECT_TRUE(Manifest::LoadFromString(text.substr(0, end)));
}

TEST(HostileXml, SecondDocumentElementGivesNone) {
  LogCapture cap;
  EXPECT_EQ(Manifest::LoadFromFile(Fixture("hostile/two_roots.xml")), nullptr);
  EXPECT_TRUE(cap.Contains(LogLevel::Error, "There are multiple root elements."));
  // pugixml itself accepts several top-level elements, so the loader has to reject the second one,
  // even with a comment in between.
  EXPECT_EQ(Manifest::LoadFromString("<asset/><!-- fine --><asset/>"), nullptr);
  EXPECT_TRUE(Manifest::LoadFromString("<asset/><!-- a comment after the element is fine -->"));
}

TEST(HostileXml, EntitiesAreNeverExpanded) {
  auto laughs = Manifest::LoadFromFile(Fixture("hostile/billion_laughs.xml"));
  ASSERT_TRUE(laughs);
  // The file still loads. The reference stays as its six literal characters, so nested definitions
  // cannot grow in memory.
  EXPECT_EQ(laughs->GetVersion(), "&lol9;");
  EXPECT_STREQ(laughs->GetModuleNode("main").attribute("desc").value(), "&lol9;");
  ASSERT_EQ(laughs->assets().size(), 1u);
  EXPECT_EQ(laughs->assets()[0]->name, "&lol9;");

  // Neither the file named by the external entity nor the remote parameter entity is read.
  auto external = Manifest::LoadFromFile(Fixture("hostile/external_entity.xml"));
  ASSERT_TRUE(external);
  EXPECT_EQ(external->GetVersion(), "&secret;");
  ASSERT_EQ(external->assets().size(), 1u);
  EXPECT_EQ(external->assets()[0]->type, "&secret;");
  tests::TempDir dir;
  external->Save((dir.path() / "saved.xml").string());
  const std::string saved = tests::ReadFile(dir.path() / "saved.xml");
  EXPECT_EQ(saved.find("QM-SECRET-MARKER"), std::string::npos);
  // What is written back reads back as the same literal text.
  EXPECT_EQ(Manifest::LoadFromString(saved)->GetVersion(), "&secret;");
}

TEST(HostileXml, HugeAttributeValue) {
  // 32u << 20 is 33,554,432 characters. Only the sizes are compared below, which keeps a failure
  // from printing the whole value.
  const std::string huge(32u << 20, 'f');
  auto manifest = Manifest::LoadFromString(
      R"(<asset version="1.0"><module name="main" valid="true" auto="true" desc=""><item name="a" type="ab" size="1" md5=")" +
      huge + R"(" url="u"/></module></asset>)");
  ASSERT_TRUE(manifest);
  auto items = manifest->assets();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->md5.size(), huge.size());
}

TEST(HostileXml, DeepNestingInsideAnEntry) {
  // Deep enough that code using one stack frame per level could run out of stack.
  const int depth = 200000;
  std::string text = R"(<asset version="1.0"><module name="main" valid="true" auto="true" desc="">)"
                     R"(<item name="a" type="ab" size="1" md5="m" url="u">)";
  for (int i = 0; i < depth; ++i) text += "<x>";
  for (int i = 0; i < depth; ++i) text += "</x>";
  text += "</item></module></asset>";
  auto manifest = Manifest::LoadFromString(text);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->assets().size(), 1u);

  // Unclosed, the same nesting is rejected.
  EXPECT_EQ(Manifest::LoadFromString(text.substr(0, text.size() / 2)), nullptr);
}

TEST(HostileXml, EmbeddedNulAndBinaryGarbage) {
  LogCapture cap;
  // The explicit length of 21 keeps the text after the embedded NUL. Without it the string would
  // end there and test mere truncation.
  EXPECT_EQ(Manifest::LoadFromString(std::string("<asset version=\"1\0\"/>", 21)), nullptr);
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 512, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    if (auto manifest = Manifest::LoadFromString(bytes)) ReadEverything(manifest);
  }
}

// Random byte changes to a real version file: whatever parses must still read without crashing.
TEST(HostileXml, MutatedVersionFiles) {
  const std::string text = tests::ReadFile(Fixture("registry.xml"));
  // The literal is split before abc because a hex escape takes in all hex digits that follow it.
  // The length is passed below so that the NUL inside stays part of the alphabet, while the
  // terminator is dropped.
  static const char kAlphabet[] = "<>/=\"'&;!?- \n\0\xff\xef\xbb\xbf" "abc";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  LogCapture cap;
  std::mt19937 random(11);
  int parsed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string mutated = text;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // The remainder needs a non-empty string. A round erases at most 4 * 16 = 64 bytes, so the
      // fixture has to be longer than that.
      const size_t at = random() % mutated.size();
      const char with = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: mutated[at] = with; break;
        case 1: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), with); break;
        // Removes 1 to 16 bytes; erase stops at the end of the string when fewer are left.
        default: mutated.erase(at, 1 + random() % 16); break;
      }
    }
    auto manifest = Manifest::LoadFromString(mutated);
    if (!manifest) continue;
    ++parsed;
    ReadEverything(manifest);
  }
  // If each mutation were rejected, ReadEverything would never run and the test would prove
  // nothing about reading.
  EXPECT_GT(parsed, 0);
}

}  // namespace
