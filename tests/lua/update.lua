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

test('the update events of the link and of the facade are replaced by assignment', function()
  local link = AU.AssetsUpdateMgr.Instance
  local holder = engine.SceneObject('Replaced')
  holder:AddComponent('NetworkUtility')
  local assets = holder:AddComponent('AssetsMgr')
  -- The link ends at once (its probe cannot read the address): a progress and a completion.
  local function endLink()
    local host = AU.AssetsUpdateMgr.remoteHostUri
    AU.AssetsUpdateMgr.remoteHostUri = 'not an absolute address'
    pcall(function() assets:Startup(true, false, false) end)
    AU.AssetsUpdateMgr.remoteHostUri = host
  end
  local function info() link:CallOnCheckUpdateInfo(AU.EUpdateType.Assets, false, nil) end
  local cases = {
    { link, 'link', 'onCheckUpdateInfo', info }, { link, 'link', 'onProcess', endLink },
    { link, 'link', 'onCompleted', endLink }, { assets, 'facade', 'onCheckUpdateInfo', info },
    { assets, 'facade', 'onProcess', endLink }, { assets, 'facade', 'onCompleted', endLink },
  }
  for _, c in ipairs(cases) do
    local owner, what, name, raise = c[1], c[2] .. '.' .. c[3], c[3], c[4]
    local calls = {}
    local function handler(tag) return function() calls[tag] = (calls[tag] or 0) + 1 end end
    local first, added, replacing = handler('first'), handler('added'), handler('replacing')
    -- The facade keeps hearing the link whatever scripts do to the link's events.
    local heard = 0
    local own = owner == link and assets.onCompleted:Add(function() heard = heard + 1 end)
    owner[name] = first
    raise()
    expect_eq(calls.first, 1, what .. ': the assigned function is called')
    owner[name]:Add(added)
    raise()
    expect_eq(calls.first, 2, what .. ': still called after an Add')
    expect_eq(calls.added, 1, what .. ': the added one too')
    owner[name] = replacing
    raise()
    expect_eq(calls.first, 2, what .. ': replaced')
    expect_eq(calls.added, 1, what .. ': replaced as well')
    expect_eq(calls.replacing, 1, what .. ': the new function is called')
    expect_true(owner[name]:Remove(replacing), what .. ': an assigned function is removed like an added one')
    raise()
    expect_eq(calls.replacing, 1, what .. ': removed')
    owner[name] = first
    owner[name] = nil
    raise()
    expect_eq(calls.first, 2, what .. ': nil leaves no script handler')
    expect_error(function() owner[name] = 42 end, name)
    if own and raise == endLink then expect_true(heard >= 5, what .. ': the facade still heard the link') end
    if own then assets.onCompleted:Remove(own) end
  end
end)
