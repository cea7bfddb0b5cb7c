// What the content tool writes for a server or a package is readable by everyone, whatever the
// umask it runs under, and a stock web server (workers under an unprivileged user) serves the
// built demo content as it stands.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Nginx.h"
#include "support/Requirements.h"
#include "support/TestPlayer.h"
#include "tests/engine/assets/TestBundles.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(QM_BINARY_DIR) + "/bin/quillmere-content";

unsigned Mode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

int RunUnderStrictUmask(const std::string& args) {
  const std::string cmd = "umask 077 && exec " + kTool + " " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file below `root` is 0644 and every folder 0755 (`root` itself excepted).
void ExpectServable(const fs::path& root) {
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const unsigned want = e.is_directory() ? 0755 : 0644;
    EXPECT_EQ(Mode(e.path()), want) << e.path().lexically_relative(root).string() << " is "
                                    << std::oct << Mode(e.path());
    files += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_GT(files, 0u) << "nothing was written below " << root;
}

TEST(ServedContentTest, TheToolWritesContentReadableByAllWhateverTheUmask) {
  tests::TempDir dir;
  const fs::path src = dir.path() / "src";
  tests::WriteFile(src / "ui/Panel.json", tests::bundles::TemplateJson("Panel"));
  tests::WriteFile(src / "bundles.json", R"({ "bundles": [ { "name": "ui/panel.ab", "assets": ["ui/Panel.json"] } ] })");
  tests::WriteFile(src / "lua/ui/main.lua", "return {}");
  const struct {
    const char* what;
    std::string args;
    fs::path out;  // the folder the command writes into (made by the command)
  } cases[] = {
      {"bundles with their manifest",
       "bundle --contents " + (src / "bundles.json").string() + " --out " + (dir.path() / "b/main/Android").string() +
           " --platform Android",
       dir.path() / "b"},
      {"enciphered scripts", "encrypt-lua --key-from-build " + (src / "lua").string() + " " + (dir.path() / "l/main/lua").string(),
       dir.path() / "l"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunUnderStrictUmask(c.args), 0);
    ExpectServable(c.out);
  }
  // The version file of the bundles just built, beside them.
  SCOPED_TRACE("version file");
  ASSERT_EQ(RunUnderStrictUmask("version --root " + (dir.path() / "b").string() + " --url http://127.0.0.1/Android" +
                                " --version 1.0.1 --app-version 1.1.1 --app-id a -o " +
                                (dir.path() / "b/version.xml").string()),
            0);
  EXPECT_EQ(Mode(dir.path() / "b/version.xml"), 0644u);
  ExpectServable(dir.path() / "b");
}

// The demo content as the build made it (server content and the package), served by nginx with
// its workers under the user nobody: every file answers 200 with its bytes.
TEST(ServedContentTest, AStockWebServerServesTheBuiltDemoContent) {
  QM_REQUIRE_NGINX();
  QM_REQUIRE(tests::CheckTool("root", ::geteuid() == 0, "the test's own user",
                              "run the tests as root: nginx only drops its workers to another user from root"));
  tests::TempDir dir;
  // A copy keeps every file's and folder's permissions; the copy's root is reachable by anyone.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  for (const char* tree : {"cdn", "package"}) {
    const fs::path from = fs::path(QM_BINARY_DIR) / tree;
    ASSERT_TRUE(fs::is_directory(from)) << from << " is not built";
    fs::copy(from, dir.path() / tree, fs::copy_options::recursive);
    fs::permissions(dir.path() / tree, fs::status(from).permissions());
  }
  tests::NginxServer server(dir.path(), {}, "nobody nogroup");
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) files.push_back(e.path().lexically_relative(dir.path()));
  ASSERT_FALSE(files.empty());
  bool sawVersionFiles = false;
  for (const auto& rel : files) {
    SCOPED_TRACE(rel.generic_string());
    auto res = client.Get("/" + rel.generic_string());
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, tests::ReadFile(dir.path() / rel));
    sawVersionFiles = sawVersionFiles || rel.filename() == "version.xml";
  }
  EXPECT_TRUE(sawVersionFiles);
}

}  // namespace
