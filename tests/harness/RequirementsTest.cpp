// The rule every test that needs a tool relies on: a missing tool fails the test with what is
// missing and how to get it; only QUILLMERE_ALLOW_SKIP naming the tool (or "all") turns that into a
// skip, and never while CI is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/Requirements.h"

namespace {

// Sets or clears an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RequirementsTest, AMissingToolFailsUnlessItsSkipIsAskedForByNameOutsideCi) {
  struct Case {
    const char* allowSkip;  // QUILLMERE_ALLOW_SKIP, or null for unset
    const char* ci;         // CI, or null for unset
    bool skip;
    const char* said;  // a part of the message
  };
  const Case cases[] = {
      {nullptr, nullptr, false, "To skip the tests that need it, set QUILLMERE_ALLOW_SKIP=nginx."},
      {"nginx", nullptr, true, "SKIPPED as QUILLMERE_ALLOW_SKIP asks: "},
      {"curl, nginx", nullptr, true, "SKIPPED"},
      {"all", nullptr, true, "SKIPPED"},
      {"nginx", "", true, "SKIPPED"},  // an empty CI is no CI
      {"ngin", nullptr, false, "set QUILLMERE_ALLOW_SKIP=nginx"},
      {"nginx-light", nullptr, false, "set QUILLMERE_ALLOW_SKIP=nginx"},
      {"curl", nullptr, false, "set QUILLMERE_ALLOW_SKIP=nginx"},
      {"", nullptr, false, "set QUILLMERE_ALLOW_SKIP=nginx"},
      {"nginx", "1", false, "(QUILLMERE_ALLOW_SKIP is ignored while CI is set.)"},
      {"all", "true", false, "(QUILLMERE_ALLOW_SKIP is ignored while CI is set.)"},
      {nullptr, "1", false, "To skip the tests that need it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("QUILLMERE_ALLOW_SKIP=") + (c.allowSkip ? c.allowSkip : "(unset)") +
                 " CI=" + (c.ci ? c.ci : "(unset)"));
    ScopedEnv allow("QUILLMERE_ALLOW_SKIP", c.allowSkip);
    ScopedEnv ci("CI", c.ci);
    EXPECT_FALSE(tests::CheckTool("nginx", true, "/usr/sbin/nginx")) << "a present tool is no finding";
    const auto missing = tests::CheckTool("nginx", false, "/usr/sbin/nginx");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->skip, c.skip);
    EXPECT_EQ(tests::SkipAllowed("nginx"), c.skip);
    EXPECT_NE(missing->message.find("nginx is missing (/usr/sbin/nginx); tools/install-deps installs it."),
              std::string::npos)
        << missing->message;
    EXPECT_NE(missing->message.find(c.said), std::string::npos) << missing->message;
  }
}

TEST(RequirementsTest, AnExecutableIsPresentOnlyWhenItCanBeRun) {
  ScopedEnv allow("QUILLMERE_ALLOW_SKIP", nullptr);
  EXPECT_FALSE(tests::CheckExecutable("sh", "/bin/sh"));
  const auto missing = tests::CheckExecutable("tool", "/nonexistent/tool", "build it first");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->skip);
  EXPECT_NE(missing->message.find("tool is missing (/nonexistent/tool); build it first."), std::string::npos)
      << missing->message;
  // A file without execute permission is no executable (also for root).
  EXPECT_TRUE(tests::CheckExecutable("passwd", "/etc/passwd"));
}

}  // namespace
