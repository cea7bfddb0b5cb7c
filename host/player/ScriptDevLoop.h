// The script author's loop around `quillmere script`: a console that runs Lua lines typed while the
// game runs, and a watch that reloads changed Lua modules without restarting. Both run on the main
// thread between two frames, so scripts never see another thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace host {

// Reads Lua lines from a descriptor (standard input) without blocking the frame loop: each call
// takes what has arrived, runs every complete line in the global environment and prints its
// results (tab-separated, as `print` does) to standard output, or its error to standard error.
// A line is tried as an expression first ("1 + 2" prints 3), then as a statement.
class LuaConsole {
 public:
  explicit LuaConsole(int fd) : fd_(fd) {}
  void Poll();

 private:
  void RunLine(const std::string& line);
  int fd_;
  bool ended_ = false;
  std::string pending_;
};

// Watches the files `require` loaded modules from. Every quarter of a second of real time it looks
// at their modification times; a changed module is reloaded in place (LuaVM::ReloadModule) and
// the open panels whose script it is are closed and opened again, so they run the new code. A
// module whose new text fails keeps its old code, and the failure is logged as an error.
class ModuleWatch {
 public:
  void Poll();

 private:
  struct Seen {
    std::filesystem::file_time_type time;
    uintmax_t size = 0;
  };
  static bool Look(const std::string& file, Seen& seen);
  void ReopenPanelsOf(const std::string& module);

  std::chrono::steady_clock::time_point next_{};
  std::map<std::string, Seen> seen_;   // module name -> the file as last seen
  std::set<std::string> reopen_;       // panels closed for a reload, opened again once closed
};

}  // namespace host
