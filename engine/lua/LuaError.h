// Errors that cross the boundary between Lua and C++.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace engine::lua {

// A Lua error that reached C++: what() holds the Lua message followed by the Lua traceback.
class LuaError : public std::runtime_error {
 public:
  // `full` is the text the message handler produced: the message, then "\nstack traceback:...".
  explicit LuaError(const std::string& full);
  LuaError(const std::string& message, const std::string& traceback);

  // The Lua message alone (with its "chunk:line:" position when Lua added one).
  const std::string& message() const noexcept { return message_; }
  // "stack traceback:\n\t..." (empty when no Lua frame was involved, e.g. out of memory).
  const std::string& traceback() const noexcept { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

// A C++ argument that does not fit the parameter it is given to. Thrown by the conversions;
// the binding trampoline turns it into "bad argument #n to 'name' (detail)".
class ArgError : public std::runtime_error {
 public:
  ArgError(int index, const std::string& detail) : std::runtime_error(detail), index_(index) {}
  int index() const noexcept { return index_; }

 private:
  int index_;
};

// The message of an error that reached C++ (for a Lua error, without its traceback), and the
// Lua traceback that goes with it (empty for other errors). Logs put the message on the line
// that reports the failure and the traceback on its own line after it.
std::string_view ErrorMessage(const std::exception& e) noexcept;
std::string_view ErrorTraceback(const std::exception& e) noexcept;

namespace detail {

// Message handler given to every lua_pcall made from C++: appends the traceback to the message.
int MessageHandler(lua_State* L);

// Throws the LuaError for the error value on top of the stack (`status` from lua_pcall/lua_load),
// after popping it and the `below` values under it.
[[noreturn]] void ThrowTop(lua_State* L, int status, int below = 0);

// Restores the stack top when a C++ scope that pushed values ends, also by an exception.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(L_, top_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;
  int Top() const { return top_; }

 private:
  lua_State* L_;
  int top_;
};

}  // namespace detail
}  // namespace engine::lua
