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
  mgr:CallOnCheckUpdateInfo(AU.EUpdateType.App, false, nil)
  expect_eq(#seen, 2, 'no longer called')
end)

test('the network probe component', function()
  local go = engine.SceneObject('Network')
  local net = go:AddComponent('NetworkUtility')
  expect_true(AU.NetworkUtility.Instance == net, 'the newest one')
  expect_eq(net.timeout, 2.0, 'default time-out')
  net.timeout = 0.5
  expect_eq(net.timeout, 0.5, 'writable')
  expect_eq(AU.NetworkUtility.IsStartNetwork(), true, 'the desktop is connected')
end)
