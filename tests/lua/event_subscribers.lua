-- A subscriber to an update event that raises an error is logged, and the other subscribers
-- still hear the event: a script's failing handler cannot keep the assets facade from hearing
-- that the update ended, nor make the link end twice.
local AU = AssetsManager.AssetsUpdate

local function starting(lines, prefix)
  local found = {}
  for _, l in ipairs(lines) do
    if l:sub(1, #prefix) == prefix then found[#found + 1] = l end
  end
  return found
end

test('a failing handler of the link is logged and the facade still hears the end, once', function()
  local link = AU.AssetsUpdateMgr.Instance
  local function broken() error('handler broke') end
  link.onCompleted:Add(broken)  -- before the facade subscribes
  local holder = engine.SceneObject('Services')
  holder:AddComponent('NetworkUtility')
  local assets = holder:AddComponent('AssetsMgr')
  local ends = {}
  assets.onCompleted:Add(function(result) ends[#ends + 1] = result end)
  local host = AU.AssetsUpdateMgr.remoteHostUri
  AU.AssetsUpdateMgr.remoteHostUri = 'not an absolute address'  -- the probe raises: the link ends at once
  local ok, err = pcall(function() assets:Startup(true, false, false) end)
  AU.AssetsUpdateMgr.remoteHostUri = host
  link.onCompleted:Remove(broken)
  step()
  expect_true(ok, 'the start-up goes on: ' .. tostring(err))
  expect_eq(#ends, 1, 'one final event')
  expect_eq(ends[1], AU.ECompleteResult.Unknown, 'the link could not be made')
  local failures = starting(log_lines('error'), 'An event handler failed: ')
  expect_eq(#failures, 1, 'the failing handler is logged once')
  expect_true(failures[1]:find('handler broke', 1, true), 'with its message: ' .. failures[1])
end)

test('every subscriber of an event runs, in order, around a failing one', function()
  local link = AU.AssetsUpdateMgr.Instance
  local calls = {}
  local handlers = {
    function() calls[#calls + 1] = 'first' end,
    function() error('second broke') end,
    function() calls[#calls + 1] = 'third' end,
  }
  for _, h in ipairs(handlers) do link.onCheckUpdateInfo:Add(h) end
  link:CallOnCheckUpdateInfo(AU.EUpdateType.Assets, false, nil)
  for _, h in ipairs(handlers) do link.onCheckUpdateInfo:Remove(h) end
  expect_eq(table.concat(calls, ' '), 'first third', 'the others ran')
  expect_eq(#starting(log_lines('error'), 'An event handler failed: '), 1, 'logged')
end)
