// Runs the Lua test suite (tests/lua/*.lua): scripts that use the bound classes the way game
// scripts do. Each file runs on a fresh test player (the demo package, a fresh data folder) and
// registers cases with test(name, fn); every case runs in order and reports its own failure.
//
// What a suite file has besides the bound classes:
//   test(name, fn)                     a case
//   expect_eq(actual, expected, what)  equality (numbers, strings, booleans, nil, same object)
//   expect_true(value, what)
//   expect_error(fn, pattern)          fn raises an error whose text contains pattern (plain)
//   step(seconds, frames)              runs frames on the manual clock (default 1/60 s, 1 frame)
//   wait_for(pred, what)               steps frames until pred() holds (at most 200; then an error)
//   write_script(module, code)         writes the local copy of a Lua module ("a.b" -> a/b.lua)
//   temp_dir()                         a folder of this run, removed afterwards
//   log_lines(level)                   texts logged at 'info', 'warning' or 'error' during the case
//   memory_limit(bytes)                caps the Lua heap for the rest of the case (0: none)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/Log.h"
#include "engine/lua/Lua.h"
#include "lua/LuaVM.h"
#include "support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;

fs::path SuiteDir() { return fs::path(QM_TEST_DATA_DIR).parent_path() / "lua"; }

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SuiteDir(), ec))
    if (entry.path().extension() == ".lua") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kHarness = R"(
local cases = {}
function test(name, fn) cases[#cases + 1] = { name = name, fn = fn } end
local function show(v) return type(v) == 'string' and string.format('%q', v) or tostring(v) end
function expect_eq(actual, expected, what)
  if actual ~= expected then
    error((what or 'value') .. ': expected ' .. show(expected) .. ', got ' .. show(actual), 2)
  end
end
function expect_true(value, what)
  if not value then error((what or 'condition') .. ' does not hold', 2) end
end
function wait_for(pred, what)
  for _ = 1, 200 do
    if pred() then return end
    step()
  end
  error('timed out waiting for ' .. what, 2)
end
function write_script(module, code)
  local path = AssetsManager.Utility.Combine(AssetsManager.Utility.GetLocalLuaFilePath(), module:gsub('%.', '/') .. '.lua')
  os.execute('mkdir -p "' .. path:match('^(.*)/[^/]*$') .. '"')
  local f = assert(io.open(path, 'wb'))
  f:write(code)
  f:close()
end
function expect_error(fn, pattern)
  local ok, err = pcall(fn)
  if ok then error('expected an error', 2) end
  if pattern and not tostring(err):find(pattern, 1, true) then
    error('error ' .. show(tostring(err)) .. ' does not mention ' .. show(pattern), 2)
  end
end
-- Runs every case; returns the failures as "name: message" lines and the number of cases.
function run_cases()
  local failures = {}
  for _, c in ipairs(cases) do
    clear_log()
    local ok, err = xpcall(c.fn, debug.traceback)
    memory_limit(0)
    if not ok then failures[#failures + 1] = c.name .. ': ' .. tostring(err) end
  end
  return table.concat(failures, '\n\n'), #cases
end
)";

class LuaSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(LuaSuite, Runs) {
  tests::TestPlayer tp(tests::TestPlayerOptions{"Android", tests::DemoPackageDir(), {}});
  tests::TempDir temp;
  engine::lua::LuaEnv& env = LuaVM::luaEnv();
  env.Function("step", [&tp](std::optional<double> seconds, std::optional<int> frames) {
    tp.StepFrames(frames.value_or(1), seconds.value_or(1.0 / 60.0));
  }, {"seconds", "frames"});
  env.Function("temp_dir", [&temp] { return temp.path().string(); });
  engine::LogCapture log;
  env.Function("clear_log", [&log] { log.Clear(); });
  env.Function("log_lines", [&log](const std::string& level) {
    const engine::LogLevel l = level == "error"     ? engine::LogLevel::Error
                               : level == "warning" ? engine::LogLevel::Warning
                                                    : engine::LogLevel::Info;
    return log.texts(l);
  }, {"level"});
  env.Function("memory_limit", [&env](size_t bytes) {
    env.SetMemoryLimit(bytes == 0 ? 0 : env.MemoryBytes() + bytes);
  }, {"bytes"});
  env.DoString(kHarness, "harness");

  const fs::path file = SuiteDir() / (GetParam() + ".lua");
  const std::string code = tests::ReadFile(file);
  env.DoString(code, file.string());
  auto [failures, count] = env.Global().Get<engine::lua::LuaFunction>("run_cases").Call<std::tuple<std::string, int>>();
  EXPECT_GT(count, 0) << file << " registers no case";
  EXPECT_EQ(failures, "") << file;
}

INSTANTIATE_TEST_SUITE_P(Files, LuaSuite, ::testing::ValuesIn(SuiteFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
