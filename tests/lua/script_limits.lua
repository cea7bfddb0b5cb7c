-- What a broken or hostile script can do to the client: it gets errors, never a crash. Scripts
-- load text only; a timer without a callback is refused; running out of memory is a Lua error
-- at the boundary, logged once, and a timer that fails that way keeps its schedule.
local main = engine.SceneObject('Timers')
main:AddComponent('Timer')

local function count(lines, text)
  local n = 0
  for _, l in ipairs(lines) do
    if l == text then n = n + 1 end
  end
  return n
end

-- Builds tables until the heap runs out.
local function exhaust()
  local t = {}
  for i = 1, 1e9 do t[i] = { i } end
end

test('a timer item of nil is refused without an id', function()
  local before = Timer.TimerId
  expect_eq(Timer.Instance:AddTimer(nil), 0, 'no id')
  expect_eq(Timer.TimerId, before, 'no id spent')
  expect_eq(count(log_lines('error'), 'timerItem is null.'), 1, 'logged')
  step()
  step()
end)

test('scripts load text chunks only', function()
  local binary = string.dump(function() return 'ran' end)
  local dir = temp_dir()
  local file = dir .. '/binary.luac'
  local f = assert(io.open(file, 'wb'))
  f:write(binary)
  f:close()
  -- A local copy of a script holding a binary chunk (in clear: encryption off).
  SysCfg.isEncrypt = false
  local luaDir = AssetsManager.Utility.GetLocalLuaFilePath()
  os.execute('mkdir -p "' .. luaDir .. '"')
  f = assert(io.open(AssetsManager.Utility.Combine(luaDir, 'suitebinary.lua'), 'wb'))
  f:write(binary)
  f:close()
  local cases = {
    { 'load', function() return assert(load(binary))() end },
    { 'load with mode b', function() return assert(load(binary, 'x', 'b'))() end },
    { 'loadfile', function() return assert(loadfile(file))() end },
    { 'loadfile with mode bt', function() return assert(loadfile(file, 'bt'))() end },
    { 'dofile', function() return dofile(file) end },
    { 'require', function() return require('suitebinary') end },
  }
  for _, c in ipairs(cases) do
    local ok, err = pcall(c[2])
    expect_eq(ok, false, c[1] .. ' runs a binary chunk')
    expect_true(tostring(err):find('binary chunk', 1, true), c[1] .. ' says why: ' .. tostring(err))
  end
  -- Text still loads everywhere.
  local text = dir .. '/textmod.lua'
  f = assert(io.open(text, 'wb'))
  f:write('return 40 + 2')
  f:close()
  expect_eq(load('return 1')(), 1, 'load of text')
  expect_eq(loadfile(text)(), 42, 'loadfile of text')
  expect_eq(dofile(text), 42, 'dofile of text')
  local env = { x = 5 }
  expect_eq(load('return x', 'with env', 't', env)(), 5, 'load keeps its environment argument')
end)

test('running out of memory is an error the script can catch', function()
  memory_limit(2 * 1024 * 1024)
  local ok, err = pcall(exhaust)
  memory_limit(0)
  expect_eq(ok, false, 'the loop cannot finish')
  expect_true(tostring(err):find('not enough memory', 1, true), 'the error says so: ' .. tostring(err))
  collectgarbage()
  expect_eq(#AssetsManager.AssetsUpdate.Manifests.Manifest.Create():GetModuleNames(), 0, 'the client goes on')
end)

test('a timer whose callback runs out of memory fails once and keeps its schedule', function()
  local runs = 0
  Timer.Instance:SetTimeout(function()
    runs = runs + 1
    exhaust()
  end, 0)
  memory_limit(2 * 1024 * 1024)
  step()
  step()
  step()
  memory_limit(0)
  collectgarbage()
  expect_eq(runs, 1, 'a timeout fires once')
  expect_eq(count(log_lines('error'), '执行Timer回调失败：not enough memory'), 1, 'logged once, with the message')
end)
