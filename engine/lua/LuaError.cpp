/*
 * Turns Lua error values into C++ exceptions. MessageHandler joins the message and traceback into
 * one string while the failing frames are still on the stack; ThrowTop takes that string off the
 * stack and throws it as a LuaError, whose constructor cuts it apart again at the traceback mark.
 * ErrorMessage and ErrorTraceback then read the two halves from a caught exception.
 */
#include "engine/lua/LuaError.h"

namespace engine::lua {

namespace {
constexpr std::string_view kTracebackMark = "\nstack traceback:";
}

LuaError::LuaError(const std::string& full) : std::runtime_error(full) {
  const size_t at = full.find(kTracebackMark);
  if (at == std::string::npos) {
    message_ = full;
  } else {
    message_ = full.substr(0, at);
    // The +1 skips only the newline: "a:1: x\nstack traceback:..." gives the message "a:1: x" and
    // a traceback starting at "stack traceback:".
    traceback_ = full.substr(at + 1);
  }
}

LuaError::LuaError(const std::string& message, const std::string& traceback)
    : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
      message_(message),
      traceback_(traceback) {}

std::string_view ErrorMessage(const std::exception& e) noexcept {
  if (const auto* lua = dynamic_cast<const LuaError*>(&e)) return lua->message();
  return e.what();
}

// The view points into the exception, so it must not outlive `e`.
std::string_view ErrorTraceback(const std::exception& e) noexcept {
  if (const auto* lua = dynamic_cast<const LuaError*>(&e)) return lua->traceback();
  return {};
}

namespace detail {

int MessageHandler(lua_State* L) {
  const char* msg = nullptr;
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    msg = lua_tostring(L, 1);
  } else if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
    msg = lua_tostring(L, -1);
  } else {
    msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

void ThrowTop(lua_State* L, int status, int below) {
  std::string text;
  if (const char* s = lua_tostring(L, -1)) {
    text = s;
  } else {
    text = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
  }
  // `text` already holds a copy, because Lua may collect the string once it is popped.
  lua_pop(L, 1 + below);
  if (status == LUA_ERRSYNTAX && text.find(kTracebackMark) == std::string::npos) {
    // A chunk that does not compile has no Lua frame of its own; record where the load came
    // from (the Lua frames, if any, that led to this load).
    luaL_traceback(L, L, nullptr, 0);
    std::string trace = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw LuaError(text, trace);
  }
  throw LuaError(text);
}

}  // namespace detail
}  // namespace engine::lua
