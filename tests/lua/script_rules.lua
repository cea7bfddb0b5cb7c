-- Rules scripts rely on at the edges of the bound classes: comparisons with values of another
-- kind, the manifest's indexer, absent preferences, and requests without a bundle name.
local M = AssetsManager.AssetsUpdate.Manifests

local function manifest()
  return M.Manifest.LoadFromString([[<asset version="1.0.0" appVersion="1.1.1" appId="a">
    <module name="main" valid="true" auto="true" desc="">
      <item name="main/a.txt" type="txt" size="1" md5="m1" url="http://127.0.0.1/Android" />
    </module></asset>]])
end

test('an entry compared with anything that is no entry is not equal to it', function()
  local item = manifest():Item('main')[1]
  local cases = { { 5, false }, { 'main/a.txt', false }, { {}, false }, { nil, false }, { true, false },
                  { item, true }, { manifest():Item('main')[1], true } }
  for i, c in ipairs(cases) do expect_eq(item:Equals(c[1]), c[2], 'case ' .. i) end
end)

test('a manifest indexed by a module name gives its entries', function()
  local m = manifest()
  local cases = { { 'main', 1 }, { 'other', 0 } }
  for _, c in ipairs(cases) do
    local list = m[c[1]]
    expect_true(type(list) == 'table', c[1] .. ' gives a list')
    expect_eq(#list, c[2], c[1] .. ' entries')
  end
  expect_eq(m['main'][1].md5, 'm1', 'the entry')
  expect_eq(m:GetVersion(), '1.0.0', 'members come first')
  expect_eq(#m.assets, 1, 'and properties')
end)

test('an absent preference gives the default back as it came', function()
  Common.SavePlayerPrefs('script_rules.present', 'kept')
  local cases = { { 'script_rules.absent', nil, nil }, { 'script_rules.absent', 'd', 'd' },
                  { 'script_rules.absent', '', '' }, { 'script_rules.present', nil, 'kept' } }
  for i, c in ipairs(cases) do expect_eq(Common.LoadPlayerPrefs(c[1], c[2]), c[3], 'case ' .. i) end
end)

test('a request without a bundle name raises to its caller', function()
  local assets = engine.SceneObject('Assets'):AddComponent('AssetsMgr')
  assets:Startup(false, false, false)
  for _, name in ipairs({ false, '' }) do
    expect_error(function() assets:LoadAssetAsync(name or nil, 'x', function() end, false) end, 'bundle name')
  end
end)

test('the account manager instance reaches the token and the offline list, and error texts change in place', function()
  local mgr = engine.SceneObject('GameNetwork'):AddComponent('NetworkMgr')
  expect_true(NetworkMgr.Instance == mgr, 'the instance')
  mgr.token = 'tok-1'
  expect_eq(NetworkMgr.token, 'tok-1', 'written through the instance, read through the class')
  NetworkMgr.token = 'tok-2'
  expect_eq(mgr.token, 'tok-2', 'and the other way round')
  local heard = {}
  local function listener(text) heard[#heard + 1] = text end
  mgr.onOffline:Add(listener)
  expect_true(NetworkMgr.onOffline:Remove(listener), 'the same list through the class')
  local cases = {
    { Message.LoginErrorInfo, 5 }, { Message.RegisterErrorInfo, 1 }, { Message.UpdateError, 12 },
    { Message.EVCError, 4 }, { Msg.HBError.HeartBeatError, 1 },
  }
  local tables = { function() return Message.LoginErrorInfo end, function() return Message.RegisterErrorInfo end,
                   function() return Message.UpdateError end, function() return Message.EVCError end,
                   function() return Msg.HBError.HeartBeatError end }
  for i, c in ipairs(cases) do
    local before = c[1][c[2]]
    c[1][c[2]] = 'changed ' .. i
    expect_eq(tables[i]()[c[2]], 'changed ' .. i, 'case ' .. i .. ': the edit is kept')
    c[1][c[2]] = before
    expect_eq(tables[i]()[c[2]], before, 'case ' .. i .. ': and put back')
  end
end)
