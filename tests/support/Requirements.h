// What a test needs from the machine (nginx, a built program, ...). A missing tool fails the test
// with a message that names it and says how to get it; the test is skipped instead only when the
// person running the tests asks for it by name, with QUILLMERE_ALLOW_SKIP=nginx (several names
// separated by commas, or "all"). When CI is set, nothing is ever skipped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/Nginx.h"

namespace tests {

struct MissingTool {
  bool skip = false;
  std::string message;
};

// Nothing when `present`; otherwise what to do about `name` (found at `where`), with `remedy`
// saying how to get it.
std::optional<MissingTool> CheckTool(const std::string& name, bool present, const std::string& where,
                                     const std::string& remedy = "tools/install-deps installs it");

// The check for an executable file at `path`.
std::optional<MissingTool> CheckExecutable(const std::string& name, const std::filesystem::path& path,
                                           const std::string& remedy = "tools/install-deps installs it");

// The check for a program that the test runs by its name, found the way a shell finds it (the
// first executable `name` in a folder of PATH).
std::optional<MissingTool> CheckOnPath(const std::string& name,
                                       const std::string& remedy = "tools/install-deps installs it");

// Whether QUILLMERE_ALLOW_SKIP asks to skip the tests that need `name` (ignored when CI is set).
bool SkipAllowed(const std::string& name);

}  // namespace tests

// Use in a test body or in SetUp: fails (or skips, when asked) and returns when the check found
// something missing.
#define QM_REQUIRE(check)                                 \
  do {                                                    \
    if (auto qm_missing_ = (check)) {                     \
      if (qm_missing_->skip) GTEST_SKIP() << qm_missing_->message; \
      FAIL() << qm_missing_->message;                     \
    }                                                     \
  } while (0)

// The test needs nginx (tests/support/Nginx.h).
#define QM_REQUIRE_NGINX() QM_REQUIRE(::tests::CheckExecutable("nginx", ::tests::NginxServer::Path()))
