// The content tool's bundle, encrypt-lua and serve commands, run as the real program on small
// fixtures; their outputs are read back with the client's own readers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AssetsManager/AssetBundles/AssetEncrypt.h"
#include "BuildSettings.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleArchive.h"
#include "engine/util/Xxtea.h"
#include "support/TestPlayer.h"
#include "tests/engine/assets/TestBundles.h"

namespace {

namespace fs = std::filesystem;
using AssetsManager::AssetBundles::AssetEncrypt;

const std::string kTool = std::string(QM_BINARY_DIR) + "/bin/quillmere-content";

// A status of -1 means there is no exit code: the tool was not started, was ended by a signal or
// ran out of time.
struct Result {
  int status;
  std::string output;
};

// Runs the tool through the shell; `shellPrefix` (shell commands ending in "&&") sets up its process.
Result RunTool(const std::string& args, const std::string& shellPrefix = "") {
  // With exec the tool takes the shell's place, so limits and signal settings from shellPrefix
  // apply to it and the status is its own. The shell splits args, so paths in it must not hold
  // spaces or special characters.
  const std::string cmd = shellPrefix + " exec " + kTool + " " + args + " 2>&1";
  Result r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The output was read to its end first; a tool blocked on a full pipe would otherwise keep
  // pclose waiting.
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Takes from this process, and from what it runs, root's power to read and search past a file's
// mode, so that modes decide for root as for anyone. It stays root, the owner of what root made
// (a build under a folder only root may enter stays reachable). False when it cannot be done.
bool DropReadOverride() {
  constexpr int kCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
  // Out of the bounding set first: a program run by root gets back only what the set holds.
  for (int cap : kCaps)
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : kCaps) {
    const uint32_t bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs `program` (the tool unless named) with `args` (no shell), capturing standard output and
// error together. With `modesBindRoot`, a run as root runs without root's power to read past file
// modes. A run that has not ended within `limitSeconds` is killed and reported with status -1.
Result RunArgs(const std::vector<std::string>& args, bool modesBindRoot = false, int limitSeconds = 30,
               const std::string& program = kTool) {
  Result r{-1, {}};
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (modesBindRoot && geteuid() == 0 && !DropReadOverride()) {
      const char why[] = "cannot give up root's power to read past file modes (no CAP_SETPCAP?)\n";
      (void)!write(STDERR_FILENO, why, sizeof why - 1);
      _exit(126);
    }
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  bool timedOut = false;
  char buf[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      timedOut = true;
      break;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Undoes the scrambling in memory and opens the result as an archive. Gives null if that fails;
// the error text is dropped, so callers check the pointer.
std::unique_ptr<engine::BundleArchive> OpenScrambled(const fs::path& file) {
  std::string bytes = tests::ReadFile(file);
  AssetEncrypt::Decode(bytes);
  std::string error;
  return engine::BundleArchive::OpenMemory(bytes, error);
}

// Each test gets its own temporary folder with one small source file for each of five asset kinds.
// Several builds in a test share the same output folder, which the tests of failed builds rely on.
class BundleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::WriteFile(src() / "ui/Panel.json", tests::bundles::TemplateJson("Panel"));
    tests::WriteFile(src() / "ui/strings.txt", "hello");
    tests::WriteFile(src() / "ui/open.anim", R"({"length": 0.5})");
    tests::WriteFile(src() / "audio/click.ogg", tests::bundles::MakeOgg(4000, 8000));
    tests::WriteFile(src() / "world/Yard.scene", R"({"objects": []})");
  }
  fs::path src() const { return dir.path() / "src"; }
  fs::path out() const { return dir.path() / "out"; }
  // Replaces bundles.json and runs the tool on it. The platform iOS also gives the manifest its
  // file name, out()/iOS. The earlier output is not removed.
  Result Build(const std::string& description) {
    tests::WriteFile(src() / "bundles.json", description);
    return RunTool("bundle --contents " + (src() / "bundles.json").string() + " --out " + out().string() + " --platform iOS");
  }
  tests::TempDir dir;
};

TEST_F(BundleCommandTest, WritesScrambledBundlesAndAnUnscrambledManifestWithFullLists) {
  const Result r = Build(R"({ "bundles": [
      { "name": "ui/panel.ab", "assets": ["ui/Panel.json", "ui/strings.txt",
                                          { "file": "ui/open.anim", "name": "panelopen" }],
        "dependencies": ["ui/common.ab"] },
      { "name": "ui/common.ab", "assets": [], "dependencies": ["audio/sfx.ab"] },
      { "name": "audio/sfx.ab", "assets": ["audio/click.ogg"] },
      { "name": "world/yard.ab", "assets": ["world/Yard.scene"], "dependencies": ["ui/panel.ab", "audio/sfx.ab"] } ] })");
  ASSERT_EQ(r.status, 0) << r.output;

  auto panel = OpenScrambled(out() / "ui/panel.ab");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->bundleName(), "ui/panel.ab");
  ASSERT_EQ(panel->entries().size(), 3u);
  // The entry name is the file name without folder and extension, unless the description gives
  // one, as it does for "panelopen". The kind follows from the extension.
  EXPECT_EQ(panel->entries()[0].name, "Panel");
  EXPECT_EQ(panel->entries()[0].kind, engine::AssetKind::Template);
  EXPECT_EQ(panel->entries()[1].kind, engine::AssetKind::Text);
  EXPECT_EQ(panel->entries()[2].name, "panelopen");
  EXPECT_EQ(panel->entries()[2].kind, engine::AssetKind::AnimationClip);
  // Without unscrambling it is no archive.
  std::string error;
  EXPECT_FALSE(engine::BundleArchive::OpenMemory(tests::ReadFile(out() / "ui/panel.ab"), error));

  auto sfx = OpenScrambled(out() / "audio/sfx.ab");
  ASSERT_TRUE(sfx);
  std::string clip;
  ASSERT_TRUE(sfx->Read(*sfx->Find("click"), clip, error));
  // The clip was made from 4000 samples at 8000 a second, hence 0.5 seconds.
  EXPECT_NEAR(engine::AudioClip::Decode("click", clip, error)->length(), 0.5f, 1e-3);
  EXPECT_EQ(OpenScrambled(out() / "world/yard.ab")->entries()[0].kind, engine::AssetKind::Scene);

  // Opened straight from the file, without AssetEncrypt::Decode, which shows that the manifest is
  // written unscrambled.
  auto manifestArchive = engine::BundleArchive::OpenFile((out() / "iOS").string(), error);
  ASSERT_TRUE(manifestArchive) << error;
  std::string json;
  ASSERT_TRUE(manifestArchive->Read(*manifestArchive->Find("AssetBundleManifest"), json, error));
  auto manifest = engine::AssetBundleManifest::Decode(json, error);
  ASSERT_TRUE(manifest) << error;
  using Names = std::vector<std::string>;
  // The order is that of the description, not alphabetical.
  EXPECT_EQ(manifest->GetAllAssetBundles(), (Names{"ui/panel.ab", "ui/common.ab", "audio/sfx.ab", "world/yard.ab"}));
  // The full list follows dependencies of dependencies: the panel names ui/common.ab, which in
  // turn names audio/sfx.ab.
  EXPECT_EQ(manifest->GetAllDependencies("ui/panel.ab"), (Names{"ui/common.ab", "audio/sfx.ab"}));
  EXPECT_EQ(manifest->GetDirectDependencies("ui/panel.ab"), (Names{"ui/common.ab"}));
  // A bundle's own dependencies come first and theirs after them, so ui/common.ab is last although
  // the panel, listed first, needs it. audio/sfx.ab is reached twice and listed once.
  EXPECT_EQ(manifest->GetAllDependencies("world/yard.ab"), (Names{"ui/panel.ab", "audio/sfx.ab", "ui/common.ab"}));
  EXPECT_TRUE(manifest->GetAllDependencies("audio/sfx.ab").empty());

  // Rebuilding the same sources gives the same bytes (published MD5s stay put).
  const std::string before = tests::ReadFile(out() / "ui/panel.ab");
  // The argument is read before Build writes the file, so the same description goes back in.
  ASSERT_EQ(Build(tests::ReadFile(src() / "bundles.json")).status, 0);
  EXPECT_EQ(tests::ReadFile(out() / "ui/panel.ab"), before);
}

TEST_F(BundleCommandTest, CyclesEndWhereTheyReturn) {
  ASSERT_EQ(Build(R"({ "bundles": [ { "name": "a.ab", "dependencies": ["b.ab"] },
                                    { "name": "b.ab", "dependencies": ["a.ab"] } ] })")
                .status,
            0);
  std::string error, json;
  auto archive = engine::BundleArchive::OpenFile((out() / "iOS").string(), error);
  ASSERT_TRUE(archive->Read(*archive->Find("AssetBundleManifest"), json, error));
  auto manifest = engine::AssetBundleManifest::Decode(json, error);
  // The walk goes from a.ab to b.ab and back to a.ab, where it stops. The starting bundle is not
  // listed as its own dependency.
  EXPECT_EQ(manifest->GetAllDependencies("a.ab"), (std::vector<std::string>{"b.ab"}));
  EXPECT_EQ(manifest->GetAllDependencies("b.ab"), (std::vector<std::string>{"a.ab"}));
}

TEST_F(BundleCommandTest, RefusesDescriptionsThatCannotBeBuilt) {
  struct Case {
    const char* description;
    const char* message;
  };
  // "iOS" is refused because the manifest takes that path. In the last case the text file is
  // called "strings" by its file name, which collides with the name given to the animation.
  const Case cases[] = {
      {R"({})", "does not list its bundles"},
      {R"({"bundles": [ {"name": "../escape.ab"} ]})", "bundle name ../escape.ab is not a relative path"},
      {R"({"bundles": [ {"name": "/abs.ab"} ]})", "bundle name /abs.ab is not a relative path"},
      {R"({"bundles": [ {"name": "iOS"} ]})", "bundle name iOS is not a relative path (or it is the manifest's name)"},
      {R"({"bundles": [ {"name": "a.ab"}, {"name": "a.ab"} ]})", "bundle a.ab is described twice"},
      {R"({"bundles": [ {"name": "a.ab", "dependencies": ["b.ab"]} ]})", "a.ab depends on b.ab, which is not described"},
      {R"({"bundles": [ {"name": "a.ab", "assets": ["ui/x.bin"]} ]})", "cannot tell the kind of ui/x.bin"},
      {R"({"bundles": [ {"name": "a.ab", "assets": [{"file": "ui/strings.txt", "kind": "movie"}]} ]})",
       "asset strings has an unknown kind"},
      {R"({"bundles": [ {"name": "a.ab", "assets": ["ui/missing.txt"]} ]})", "cannot read"},
      {R"({"bundles": [ {"name": "a.ab", "assets": ["ui/strings.txt", {"file": "ui/open.anim", "name": "strings"}]} ]})",
       "asset strings is added twice"},
  };
  for (const auto& c : cases) {
    const Result r = Build(c.description);
    EXPECT_EQ(r.status, 1) << c.description << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.description << "\n" << r.output;
  }
  // Seen from the output folder, ../escape.ab would have landed here.
  EXPECT_FALSE(fs::exists(dir.path() / "escape.ab"));
}

TEST(EncryptLuaCommandTest, EnciphersFilesAndFoldersWithTheBuildKey) {
  tests::TempDir dir;
  tests::WriteFile(dir.path() / "src/main.lua", "print('hello')");
  tests::WriteFile(dir.path() / "src/ui/panel.lua", "return {}");
  tests::WriteFile(dir.path() / "src/notes.txt", "not a script");
  Result r = RunTool("encrypt-lua --key-from-build " + (dir.path() / "src").string() + " " + (dir.path() / "out").string());
  ASSERT_EQ(r.status, 0) << r.output;
  // Two of the three files are scripts; the text file is neither counted nor copied, and
  // ui/panel.lua keeps its subfolder.
  EXPECT_NE(r.output.find("enciphered 2 scripts"), std::string::npos);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"main.lua", "print('hello')"}, {"ui/panel.lua", "return {}"}}) {
    const std::string cipher = tests::ReadFile(dir.path() / "out" / name);
    EXPECT_NE(cipher, text);
    // The result is an optional, so a rejected ciphertext fails this comparison as well as a wrong
    // text.
    EXPECT_EQ(engine::XxteaDecrypt(cipher, BuildSettings::kTextKey), text) << name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out/notes.txt"));

  // For a single file the second argument names the output file. Its folder "one" does not exist
  // yet, so the tool has to make it.
  r = RunTool("encrypt-lua --key-from-build " + (dir.path() / "src/main.lua").string() + " " +
              (dir.path() / "one/main.lua").string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(engine::XxteaDecrypt(tests::ReadFile(dir.path() / "one/main.lua"), BuildSettings::kTextKey), "print('hello')");

  // Without the flag the tool must refuse instead of choosing a key by itself.
  r = RunTool("encrypt-lua " + (dir.path() / "src/main.lua").string() + " " + (dir.path() / "two.lua").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("give --key-from-build"), std::string::npos);
}

TEST(ServeCommandTest, ServesTheFolderOnLoopbackAndLogsEachRequest) {
  tests::TempDir dir;
  tests::WriteFile(dir.path() / "site/DomesticVersion/Android/version.xml", "<asset version=\"1.0.1\"/>");
  // Lies beside the served folder, exactly where /../secret.txt would lead.
  tests::WriteFile(dir.path() / "secret.txt", "outside");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string site = (dir.path() / "site").string();
    // Port 0 lets the system pick a free one, so runs side by side do not collide; the banner
    // tells which. The null is cast because a variadic call needs a real pointer there.
    execl(kTool.c_str(), kTool.c_str(), "serve", site.c_str(), "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this end open in the test, fgets would wait forever if the tool ended early.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  // Waits for a whole line, so the tool has to flush after each one although its output is a pipe.
  // An empty string means the output has ended.
  auto readLine = [&] {
    char buf[1024];
    return fgets(buf, sizeof buf, lines) ? std::string(buf) : std::string();
  };
  const std::string banner = readLine();
  const size_t at = banner.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << banner;
  const int port = std::stoi(banner.substr(at + 17));

  httplib::Client client("127.0.0.1", port);
  auto ok = client.Get("/DomesticVersion/Android/version.xml");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "<asset version=\"1.0.1\"/>");
  // The body is 24 characters long. One line is read after each of the first two requests, which
  // keeps requests and lines in step.
  EXPECT_EQ(readLine(), "GET /DomesticVersion/Android/version.xml 200 24 bytes\n");
  auto missing = client.Get("/DomesticVersion/Android/none.ab");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(readLine(), "GET /DomesticVersion/Android/none.ab 404 0 bytes\n");
  auto escape = client.Get("/../secret.txt");
  ASSERT_TRUE(escape);
  // Which error is sent is left open; what counts is that neither success nor the file's text
  // comes back.
  EXPECT_NE(escape->status, 200);
  EXPECT_EQ(escape->body.find("outside"), std::string::npos);

  // The tool must turn SIGTERM into a normal exit with code 0; dying from the signal would make
  // WIFEXITED false.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Closed after the tool has ended, so a last line of its output cannot meet a closed pipe.
  fclose(lines);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Every input is checked before anything is written; a failed build leaves the earlier output as
// it was and no temporary files.
TEST_F(BundleCommandTest, ChecksEveryInputAndWritesNothingOnFailure) {
  const std::string good = R"({"bundles": [ {"name": "ui/a.ab", "assets": ["ui/Panel.json", "audio/click.ogg"]} ]})";
  ASSERT_EQ(Build(good).status, 0);
  // These bytes are the reference for each failed build below, which names the same bundle with
  // other contents.
  const std::string before = tests::ReadFile(out() / "ui/a.ab");
  const std::string manifestBefore = tests::ReadFile(out() / "iOS");

  // The name has a known extension, so only a look at the file type can tell that this is a
  // folder.
  fs::create_directories(src() / "ui/folder.json");
  tests::WriteFile(src() / "ui/broken.json", R"({"name": "Panel", )");
  tests::WriteFile(src() / "ui/list.json", R"([1, 2])");
  tests::WriteFile(src() / "ui/broken.anim", "not json at all");
  tests::WriteFile(src() / "audio/broken.ogg", "OggS but not really");
  // Starts with the PNG signature but has no image after it, while the next file lacks the
  // signature. The two must be refused with different messages.
  tests::WriteFile(src() / "img/broken.png", "\x89PNG\r\n\x1a\n too short");
  tests::WriteFile(src() / "img/fake.png", std::string(64, 'x'));
  tests::WriteFile(src() / "world/broken.scene", "{");
  struct Case {
    const char* asset;
    const char* message;
  };
  const Case cases[] = {
      {"ui/folder.json", "it is a folder, not a file"},
      {"ui/broken.json", "cannot be loaded as"},
      {"ui/list.json", "not a JSON object"},
      {"ui/broken.anim", "cannot be loaded as"},
      {"audio/broken.ogg", "cannot be loaded as"},
      {"img/broken.png", "cannot be loaded as"},
      {"img/fake.png", "the image is not a PNG"},
      {"world/broken.scene", "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    // The broken asset in the second bundle: the first one must not be written either.
    const Result r = Build(std::string(R"({"bundles": [ {"name": "ui/a.ab", "assets": ["ui/strings.txt"]},
                                                          {"name": "ui/b.ab", "assets": [")") + c.asset + R"("]} ]})");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.asset), std::string::npos) << r.output;
    EXPECT_EQ(tests::ReadFile(out() / "ui/a.ab"), before) << "the earlier output is untouched";
    // A manifest changed by a failed build would describe bundles that were never written.
    EXPECT_EQ(tests::ReadFile(out() / "iOS"), manifestBefore);
    EXPECT_FALSE(fs::exists(out() / "ui/b.ab"));
  }

  // A failure while writing (the output's place is taken by a folder): no temporary file stays.
  fs::create_directories(out() / "ui/c.ab/inside");
  // The folder in the way is not empty, so it cannot simply be removed to make room.
  const Result r = Build(R"({"bundles": [ {"name": "ui/c.ab", "assets": ["ui/strings.txt"]} ]})");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("cannot write"), std::string::npos) << r.output;
  for (const auto& e : fs::recursive_directory_iterator(out()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A write that fails part-way (here: the file-size limit of the process, as a full disk would)
// leaves the bundle that was there before, whole, and no temporary file.
TEST_F(BundleCommandTest, AWriteThatFailsPartWayLeavesThePreviousBundle) {
  const std::string contents = R"({"bundles": [ {"name": "ui/big.ab", "assets": ["ui/strings.txt"]} ]})";
  // The first build, with the five bytes of "hello", succeeds without a limit and leaves the
  // bundle that must survive.
  ASSERT_EQ(Build(contents).status, 0);
  const std::string before = tests::ReadFile(out() / "ui/big.ab");
  ASSERT_FALSE(before.empty());

  // 256 KiB that do not compress: the new bundle cannot fit under a 64 KiB limit.
  std::string noise(256 * 1024, '\0');
  // A fixed start value gives the same noise on each run. It must not be zero, since shifts and
  // exclusive-ors of zero stay zero.
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  tests::WriteFile(src() / "ui/strings.txt", noise);
  tests::WriteFile(src() / "bundles.json", contents);
  // The shell ignores SIGXFSZ for the tool, so a write past the limit fails with EFBIG.
  const Result r = RunTool("bundle --contents " + (src() / "bundles.json").string() + " --out " + out().string() +
                               " --platform iOS",
                           "ulimit -f 128 && trap '' XFSZ &&");
  // 128 blocks of 512 bytes are the 64 KiB. A shell that counts in blocks of 1024 would allow 128
  // KiB, still less than the 256 KiB of noise.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("cannot write"), std::string::npos) << r.output;
  ASSERT_TRUE(fs::exists(out() / "ui/big.ab")) << "the previous bundle is kept";
  const std::string after = tests::ReadFile(out() / "ui/big.ab");
  // Compared as a bool, so a failure prints the two sizes and not the binary contents.
  EXPECT_TRUE(after == before) << "the previous bundle is kept whole (" << before.size() << " bytes), not "
                               << after.size() << " bytes";
  for (const auto& e : fs::recursive_directory_iterator(out()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// What md5 says about each path it cannot hash; the others are still hashed, and the exit code is 1.
TEST(Md5CommandTest, SaysWhatIsWrongWithEachPath) {
  tests::TempDir dir;
  tests::WriteFile(dir.path() / "ok.txt", "hi\n");
  tests::WriteFile(dir.path() / "unreadable.txt", "secret");
  fs::permissions(dir.path() / "unreadable.txt", fs::perms::none);
  fs::create_directories(dir.path() / "folder");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  struct Case {
    std::string path;
    std::string said;
  };
  const std::vector<Case> cases = {
      {(dir.path() / "ok.txt").string(), "764efa883dda1e11db47671c4a3bbd9e  3  " + (dir.path() / "ok.txt").string()},
      {(dir.path() / "folder").string(), "folder: a folder, not a file"},
      {(dir.path() / "missing").string(), "missing: no such file"},
      {(dir.path() / "dangling").string(), "dangling: a symbolic link to nothing"},
      {"/dev/null", "/dev/null: not a regular file"},
      {(dir.path() / "unreadable.txt").string(), "unreadable.txt: cannot be read: Permission denied"},
  };
  std::vector<std::string> args = {"md5"};
  for (const auto& c : cases) args.push_back(c.path);
  // Where the build is, and from a copy of the tool under a folder that only its owner may enter
  // (a clone under a private home or a fresh temporary folder): root without its power to read
  // past modes still runs it.
  const fs::path privateFolder = dir.path() / "private";
  fs::create_directories(privateFolder / "bin");
  fs::permissions(privateFolder, fs::perms::owner_all);
  fs::copy_file(kTool, privateFolder / "bin/quillmere-content");
  for (const std::string& program : {kTool, (privateFolder / "bin/quillmere-content").string()}) {
    SCOPED_TRACE(program);
    // With root's read override, the unreadable file would be read.
    const Result r = RunArgs(args, /*modesBindRoot=*/true, 30, program);
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string& output = r.output;
    for (const auto& c : cases) EXPECT_NE(output.find(c.said), std::string::npos) << c.said << "\n" << output;
  }
}

// Ports outside 0..65535 (and text) are refused before anything is served.
TEST(ServeCommandTest, RefusesPortsOutOfRange) {
  tests::TempDir dir;
  // Cut to 16 bits, 65536 would turn into 0, 99999 into 34463 and -1 into 65535, all of them
  // usable ports, so the check has to come before any narrowing.
  for (const char* port : {"99999", "65536", "-5", "-1", "eighty"}) {
    SCOPED_TRACE(port);
    // A port taken as valid would serve until killed: the time limit ends such a run.
    const Result r = RunArgs({"serve", dir.path().string(), "--port", port}, false, 10);
    // A run killed at the time limit has status -1 and would pass this check; the two checks of
    // the output catch it.
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("not in range 0 to 65535"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Serving"), std::string::npos) << r.output;
  }
}

}  // namespace
