// The content tool's keygen, sign, verify and version --sign, run as the real program: the key
// pair's file modes, signatures that the client's own check accepts, and a verify whose exit code
// tells a build pipeline whether the published bytes are the signed ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "support/Command.h"
#include "support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;
using namespace AssetsManager::AssetsUpdate;

const std::string kTool = std::string(QM_BINARY_DIR) + "/bin/quillmere-content";

tests::CommandResult Tool(const std::string& args) { return tests::RunCommand(kTool + " " + args); }

unsigned ModeOf(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(SignCommandsTest, KeygenWritesAnOwnerOnlyPrivateKeyAndNeverReplacesOne) {
  tests::TempDir dir;
  const fs::path keys = dir.path() / "keys";
  // Whatever the umask, the private key is owner-only and the public key readable by all.
  const auto made = tests::RunCommand("umask 000 && " + kTool + " keygen -o " + keys.string());
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(ModeOf(keys / "content.key"), 0600u);
  EXPECT_EQ(ModeOf(keys / "content.pub"), 0644u);
  EXPECT_EQ(ContentKeys::FromPem(tests::ReadFile(keys / "content.pub")).size(), 1u);

  const std::string before = tests::ReadFile(keys / "content.key");
  const auto again = Tool("keygen -o " + keys.string());
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_NE(again.output.find("never overwritten"), std::string::npos) << again.output;
  EXPECT_EQ(tests::ReadFile(keys / "content.key"), before);
}

TEST(SignCommandsTest, VersionSignsWhatItWritesAndVerifyTellsTheResultByItsExitCode) {
  tests::TempDir dir;
  const fs::path keys = dir.path() / "keys", other = dir.path() / "other", root = dir.path() / "content";
  ASSERT_EQ(Tool("keygen -o " + keys.string()).status, 0);
  ASSERT_EQ(Tool("keygen -o " + other.string()).status, 0);
  tests::WriteFile(root / "main" / "a.txt", "hello");
  const fs::path version = root / "version.xml";
  const fs::path signature = version.string() + ".sig";
  const auto made = tests::RunCommand("umask 077 && " + kTool + " version --root " + root.string() +
                                      " --url http://127.0.0.1/x --version 1.0.1 --app-version 1.1.1 --app-id a -o " +
                                      version.string() + " --sign " + (keys / "content.key").string());
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(ModeOf(signature), 0644u) << "the server publishes the signature";

  // The entry lists the file's SHA-256 beside its MD5, and the client's check accepts the file.
  auto manifest = Manifests::Manifest::LoadFromFile(version.string());
  ASSERT_TRUE(manifest);
  const auto entries = (*manifest)["main"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->sha256, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  const auto pub = ContentKeys::FromPem(tests::ReadFile(keys / "content.pub"));
  EXPECT_TRUE(pub.Verify(tests::ReadFile(version), tests::ReadFile(signature)));

  const std::string verify = "verify --pub " + (keys / "content.pub").string() + " " + version.string();
  EXPECT_EQ(Tool(verify).status, 0);
  EXPECT_EQ(Tool("verify --pub " + (other / "content.pub").string() + " " + version.string()).status, 1);

  // One byte more: not the signed file. Signing it again makes it so.
  tests::WriteFile(version, tests::ReadFile(version) + " ");
  const auto changed = Tool(verify);
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.output.find("no content key accepts the signature"), std::string::npos) << changed.output;
  ASSERT_EQ(Tool("sign --key " + (keys / "content.key").string() + " " + version.string()).status, 0);
  EXPECT_EQ(Tool(verify).status, 0);

  fs::remove(signature);
  EXPECT_EQ(Tool(verify).status, 1);
  // A private key is no public key, and a missing file is unreadable input.
  EXPECT_EQ(Tool("verify --pub " + (keys / "content.key").string() + " " + version.string()).status, 2);
  EXPECT_EQ(Tool("sign --key " + (dir.path() / "none").string() + " " + version.string()).status, 2);
}

}  // namespace
