// `quillmere-content diff LOCAL REMOTE`, run as a program on fixture files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Requirements.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;

// Runs the content tool's diff command as a separate process and checks its exit code, its plan on
// standard output and its messages on standard error. The fixture gives each test a fresh root
// holding the local version file, and a second scratch folder keeps the captured output out of
// that root. Diff quotes the paths, runs the command through the shell and reads both streams
// back. Across these tests, exit code 0 goes with a complete plan, 1 with a plan that has refused
// parts, and 2 with input that could not be read.
const fs::path kTool = fs::path(QM_BINARY_DIR) / "bin" / "quillmere-content";

std::string Fixture(const std::string& name) { return std::string(QM_TEST_DATA_DIR) + "/manifests/" + name; }

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes in a shell, so each quote closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ToolRun {
  // Stays outside the range of real exit codes (0 to 255), so a run ended by a signal matches no
  // expected value.
  int exitCode = -1;
  std::string out;
  std::string err;
};

ToolRun Diff(const tests::TempDir& scratch, const std::string& local, const std::string& remote) {
  const fs::path out = scratch.path() / "stdout.txt";
  const fs::path err = scratch.path() / "stderr.txt";
  const std::string command = Quote(kTool.string()) + " diff " + Quote(local) + " " + Quote(remote) + " >" +
                              Quote(out.string()) + " 2>" + Quote(err.string());
  // std::system returns a wait status and not the exit code, so it has to be unpacked: on Linux,
  // exit code 2 arrives as 512. The shell's > truncates the two files, which lets one scratch
  // folder serve several runs.
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = tests::ReadFile(out);
  run.err = tests::ReadFile(err);
  return run;
}

class DiffCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before anything runs, so a tool that was not built is reported with the build
    // command and not as a puzzling shell error.
    QM_REQUIRE(tests::CheckExecutable("quillmere-content", kTool, "build it first: cmake --build build --target quillmere-content"));
    // The local root is the folder of LOCAL, so copy the local file into a fresh folder.
    fs::copy_file(Fixture("diff/version.xml"), root.path() / "version.xml");
  }
  std::string local() const { return (root.path() / "version.xml").string(); }

  tests::TempDir root;
  tests::TempDir scratch;
};

// Each line gives action, module, name, size and md5. shared.ab is both added and deleted with
// equal size and md5, so agreement in those two alone does not keep an entry out of the plan.
const char* kMainChanges =
    "Add main main/Android/ui/uinew.ab 700 f0a348b0ea46e2f909548ec9c575a8a6\n"
    "Add main main/Android/shared.ab 64 cddabb4f5d8c29a3c5c9fef98c1c9bf0\n"
    "Modify main main/Android/ui/uimain.ab 2100 4b4a85e106eddd7c3274af4d9d4d5768\n"
    "Delete main main/Android/ui/uiold.ab 512 bec39f25479d398c8f84dc6b3490e16e\n"
    "Delete main main/Android/shared.ab 64 cddabb4f5d8c29a3c5c9fef98c1c9bf0\n";
// These lines follow the changes to main. A deleted module takes a single line, without its
// entries.
const char* kGardenAndDeletedModules =
    "Add garden garden/Android/scene/garden.ab 4096 fddbc3edab5b54925bf5e8813a0f3b36\n"
    "Add garden garden/lua/garden.lua 40 0c11a5d8790ebd5d03fbab89c3f0b2b4\n"
    "DeleteModule events\n";

TEST_F(DiffCommand, PlanWithTheScriptFolderBesideLocal) {
  // The folder is left empty; its presence alone keeps main.lua out of the plan.
  fs::create_directories(root.path() / "main" / "lua");
  const ToolRun run = Diff(scratch, local(), Fixture("diff/remote.xml"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kMainChanges) + kGardenAndDeletedModules);
}

TEST_F(DiffCommand, WithoutTheScriptFolderEveryScriptIsPlanned) {
  const ToolRun run = Diff(scratch, local(), Fixture("diff/remote.xml"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // main.lua appears under both Add and Delete with the same size and md5. The other lines match
  // the plan made with the folder present, so only the missing folder brings it in.
  EXPECT_EQ(run.out,
            "Add main main/Android/ui/uinew.ab 700 f0a348b0ea46e2f909548ec9c575a8a6\n"
            "Add main main/lua/ui/main.lua 310 96c602e8cb1a7418cbae7d6bc3768d79\n"
            "Add main main/Android/shared.ab 64 cddabb4f5d8c29a3c5c9fef98c1c9bf0\n"
            "Modify main main/Android/ui/uimain.ab 2100 4b4a85e106eddd7c3274af4d9d4d5768\n"
            "Delete main main/Android/ui/uiold.ab 512 bec39f25479d398c8f84dc6b3490e16e\n"
            "Delete main main/lua/ui/main.lua 310 96c602e8cb1a7418cbae7d6bc3768d79\n"
            "Delete main main/Android/shared.ab 64 cddabb4f5d8c29a3c5c9fef98c1c9bf0\n" +
                std::string(kGardenAndDeletedModules));
}

TEST_F(DiffCommand, SameFileHasAnEmptyPlan) {
  // Needed even for identical files, since without the folder the lua entry would be planned as in
  // the test above.
  fs::create_directories(root.path() / "main" / "lua");
  const ToolRun run = Diff(scratch, local(), local());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(DiffCommand, UnreadableFilesExitWithTwo) {
  struct Case {
    std::string local;
    std::string remote;
    std::string message;
  };
  // The last file is different: the error names an entry that lacks its size. Standard output must
  // be empty there too, so no partial plan is printed before the failure.
  const Case cases[] = {
      {(root.path() / "missing.xml").string(), Fixture("diff/remote.xml"), "cannot read the local version file"},
      {local(), (root.path() / "missing.xml").string(), "cannot read the remote version file"},
      {local(), Fixture("hostile/truncated.xml"), "cannot read the remote version file"},
      {local(), Fixture("hostile/two_roots.xml"), "cannot read the remote version file"},
      {local(), Fixture("malformed_entry.xml"), "Attribute of size isn't exist in item of main/Android/ui/uimain.ab."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local + " " + c.remote);
    const ToolRun run = Diff(scratch, c.local, c.remote);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// Names come from a server's file: what the client refuses is shown as refused (exit 1), and no
// name can forge a plan line.
TEST_F(DiffCommand, UnsafeNamesAreShownRefusedAndControlCharactersEscaped) {
  const std::string md5 = "0cc175b9c0f1b6a831c399e269772661";
  // Names and sums go into the XML unescaped, so that character references in them reach the
  // parser as written.
  auto item = [&](const std::string& name, const std::string& sum) {
    return "<item name=\"" + name + "\" type=\"file\" size=\"1\" md5=\"" + sum + "\" url=\"u\"/>";
  };
  auto module = [](const std::string& name, const std::string& items) {
    return "<module name=\"" + name + "\" valid=\"true\" auto=\"true\" desc=\"\">" + items + "</module>";
  };
  // Replaces the file copied by SetUp. "../up" exists only on the local side, which tests refusal
  // of a module that would otherwise be deleted.
  tests::WriteFile(root.path() / "version.xml", "<asset version=\"1.0.0\" appVersion=\"1\" appId=\"a\">" +
                                                     module("main", "") + module("../up", "") + "</asset>");
  const fs::path remote = scratch.path() / "remote.xml";
  // The reference &#10; decodes to a line break, after which the rest of the name reads like a
  // complete plan line. The other references put control characters into names and into one md5.
  tests::WriteFile(remote, "<asset version=\"1.0.1\" appVersion=\"1\" appId=\"a\">" +
                               module("main", item("main/ok.txt", md5) + item("main/../../x.txt", md5) +
                                                  item("main/a&#10;Add main forged.txt 1 " + md5 + "&#1;", "x&#9;y") +
                                                  item("main/tab&#9;cr&#13;del&#127;.txt", md5)) +
                               module("../../x", item("../../x/y", md5)) + module("a/b", item("a/b/c", md5)) +
                               "</asset>");
  const ToolRun run = Diff(scratch, local(), remote.string());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The line break is printed as a backslash and an n, so the forged text stays within its own
  // line. A refused entry is shown in its place among the others, while a refused module gives one
  // line and none of its entries.
  EXPECT_EQ(run.out, "Add main main/ok.txt 1 " + md5 + "\n" +
                         "Refused Add main main/../../x.txt 1 " + md5 + "\n" +
                         "Add main main/a\\nAdd main forged.txt 1 " + md5 + "\\x01 1 x\\ty\n" +
                         "Add main main/tab\\tcr\\rdel\\x7f.txt 1 " + md5 + "\n" +
                         "RefusedModule ../../x\n"
                         "RefusedModule a/b\n"
                         "RefusedModule ../up\n");
  EXPECT_NE(run.err.find("the client refuses"), std::string::npos) << run.err;
}

}  // namespace
