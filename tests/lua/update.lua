-- The update link as scripts see it: enumerations, the link's state, its events.
local AU = AssetsManager.AssetsUpdate

test('enumerations are tables of integers', function()
  local cases = {
    { AU.ECompleteResult.Success, 0 }, { AU.ECompleteResult.NetworkError, 1 }, { AU.ECompleteResult.UserCancel, 7 },
    { AU.ECompleteResult.Unknown, 8 }, { AU.EUpdateType.Assets, 1 }, { AU.EUpdateResult.Processing, 1 },
    { AU.EUserAction.Waiting, 2 }, { AU.TaskResult.NetworkError, 3 },
  }
  for i, c in ipairs(cases) do expect_eq(c[1], c[2], 'case ' .. i) end
end)

test('the link starts idle at the configured server', function()
  local mgr = AU.AssetsUpdateMgr.Instance
  expect_true(mgr == AU.AssetsUpdateMgr.Instance, 'one instance')
  expect_eq(AU.AssetsUpdateMgr.remoteHostUri, SysCfg.versionFileUrl, 'server')
  expect_eq(mgr.isStartUpdate, false, 'not started')
  expect_eq(mgr.curTask, nil, 'no task')
  expect_eq(mgr.localVersionFileUri, AssetsManager.Utility.Combine(AssetsManager.Utility.GetLocalRootPath(), 'version.xml'),
    'local version file')
  mgr.userAction = AU.EUserAction.Cancel
  expect_eq(mgr.userAction, AU.EUserAction.Cancel, 'the user decision is writable')
end)

test('update events reach script handlers, which remove themselves by token', function()
  local mgr = AU.AssetsUpdateMgr.Instance
  local seen = {}
  local token = mgr.onCheckUpdateInfo:Add(function(kind, hasUpdate, modules)
    seen[#seen + 1] = { kind = kind, hasUpdate = hasUpdate, modules = modules }
  end)
  local module = AU.Manifests.AssetModule('school')
  mgr:CallOnCheckUpdateInfo(AU.EUpdateType.Assets, true, { module })
  mgr:CallOnCheckUpdateInfo(AU.EUpdateType.App, false, nil)
  expect_eq(#seen, 2, 'two raises')
  expect_eq(seen[1].kind, AU.EUpdateType.Assets, 'kind')
  expect_true(seen[1].modules[1] == module, 'the same module object')
  expect_eq(seen[2].modules, nil, 'no list')
  expect_true(mgr.onCheckUpdateInfo:Remove(token), 'removed')
  expect_eq(mgr.onCheckUpdateInfo:Remove(token), false, 'removed once')
  mgr:CallOnCheckUpdateInfo(AU.EUpdateType.App, false, nil)
  expect_eq(#seen, 2, 'no longer called')
end)

test('a handler is removed by its function, the latest subscription first', function()
  local mgr = AU.AssetsUpdateMgr.Instance
  local calls = {}
  local function first() calls[#calls + 1] = 'first' end
  local function second() calls[#calls + 1] = 'second' end
  local ev = mgr.onCheckUpdateInfo
  ev:Add(first)
  ev:Add(second)
  local last = ev:Add(first)
  expect_true(ev:Remove(first), 'removed')
  expect_eq(ev:Remove(last), false, 'that was the latest one')
  expect_eq(ev:Remove(function() end), false, 'a function never added')
  mgr:CallOnCheckUpdateInfo(AU.EUpdateType.App, false, nil)
  expect_eq(table.concat(calls, ' '), 'first second', 'the earlier subscriptions stay, in order')
  expect_true(ev:Remove(first) and ev:Remove(second), 'both removed')
  calls = {}
  mgr:CallOnCheckUpdateInfo(AU.EUpdateType.App, false, nil)
  expect_eq(#calls, 0, 'none left')
end)
