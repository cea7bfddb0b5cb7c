-- Log lines that report an error with its message carry the message itself; the Lua traceback
-- follows on its own line.
local main = engine.SceneObject('Timers')
main:AddComponent('Timer')

test('a failing timer callback logs its message, then the traceback', function()
  Timer.Instance:SetTimeout(function() error('the callback broke') end, 0)
  step()
  step()
  local lines = log_lines('error')
  local at
  for i, l in ipairs(lines) do
    if l:find('执行Timer回调失败：', 1, true) == 1 then at = i end
  end
  expect_true(at, 'the failure is logged')
  expect_true(lines[at]:match('^执行Timer回调失败：.*error_logs%.lua:%d+: the callback broke$'),
    'the message alone on the line: ' .. lines[at])
  expect_true(lines[at + 1] and lines[at + 1]:find('stack traceback:', 1, true) == 1,
    'the traceback on the next line: ' .. tostring(lines[at + 1]))
end)

test('an error that is not Lua\'s has no traceback line', function()
  local item = Timer.TimerItem()
  item.times = 1
  Timer.Instance:AddTimer(item)  -- no callback
  step()
  step()
  local lines = log_lines('error')
  expect_eq(lines[#lines], '执行Timer回调失败：the timer has no callback', 'the message is the last line')
end)

test('a task link that cannot be made logs why on the same line', function()
  local AU = AssetsManager.AssetsUpdate
  local holder = engine.SceneObject('Services')
  holder:AddComponent('NetworkUtility')
  local assets = holder:AddComponent('AssetsMgr')
  local host = AU.AssetsUpdateMgr.remoteHostUri
  AU.AssetsUpdateMgr.remoteHostUri = 'not an absolute address' -- the network probe cannot be made
  pcall(function() assets:Startup(true, false, false) end)
  AU.AssetsUpdateMgr.remoteHostUri = host
  local line
  for _, l in ipairs(log_lines('error')) do
    if l:find('Creating task link is failed. ', 1, true) == 1 then line = l end
  end
  expect_true(line, 'the failure is logged')
  expect_true(line:find('not an absolute address', 1, true), 'with its message: ' .. line)
end)
