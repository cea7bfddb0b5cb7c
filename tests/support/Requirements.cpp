/*
 * Turns the presence of a tool into either nothing or a message with a decision to fail or skip.
 * CheckExecutable and CheckOnPath look for the file and leave the wording to CheckTool, which asks
 * SkipAllowed whether the environment permits a skip. The environment is read again at each check,
 * so a change between two checks takes effect.
 */
#include "support/Requirements.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tests {
namespace {

// An empty CI counts as unset; any other value counts as set, even "0" or "false".
bool CiIsSet() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

// Spaces around an item are trimmed and blank items passed over, so "nginx, ,Xvfb" names nginx and
// Xvfb. The comparison is exact, including case.
bool Names(const std::string& list, const std::string& name) {
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto first = item.find_first_not_of(' ');
    const auto last = item.find_last_not_of(' ');
    if (first == std::string::npos) continue;
    item = item.substr(first, last - first + 1);
    if (item == name || item == "all") return true;
  }
  return false;
}

}  // namespace

bool SkipAllowed(const std::string& name) {
  const char* allow = std::getenv("QUILLMERE_ALLOW_SKIP");
  return allow && !CiIsSet() && Names(allow, name);
}

std::optional<MissingTool> CheckTool(const std::string& name, bool present, const std::string& where,
                                     const std::string& remedy) {
  if (present) return std::nullopt;
  MissingTool missing;
  missing.skip = SkipAllowed(name);
  const std::string what = name + " is missing (" + where + "); " + remedy + ".";
  if (missing.skip) {
    missing.message = "SKIPPED as QUILLMERE_ALLOW_SKIP asks: " + what;
  } else {
    missing.message = what + " To skip the tests that need it, set QUILLMERE_ALLOW_SKIP=" + name + ".";
    const char* allow = std::getenv("QUILLMERE_ALLOW_SKIP");
    // The name was listed but CI overruled it, so the message tells why the request had no effect.
    if (allow && Names(allow, name) && CiIsSet()) missing.message += " (QUILLMERE_ALLOW_SKIP is ignored while CI is set.)";
  }
  return missing;
}

std::optional<MissingTool> CheckExecutable(const std::string& name, const std::filesystem::path& path,
                                           const std::string& remedy) {
  return CheckTool(name, ::access(path.c_str(), X_OK) == 0, path.string(), remedy);
}

std::optional<MissingTool> CheckOnPath(const std::string& name, const std::string& remedy) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "";
  std::stringstream in(folders);
  std::string folder;
  while (std::getline(in, folder, ':')) {
    // An empty item stands for the current folder, as it does in a shell.
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return std::nullopt;
  }
  return CheckTool(name, false, "not found on PATH=" + folders, remedy);
}

}  // namespace tests
