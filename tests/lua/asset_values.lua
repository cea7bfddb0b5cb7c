-- Assets as script values: a missing asset is nil (not a handle that tests true), and the same
-- loaded asset is the same value wherever it arrives, so scripts can compare and key by it.
local ABM = AssetsManager.AssetBundles.AssetBundleMgr

local go = engine.SceneObject('Assets')
local assets = go:AddComponent('AssetsMgr')
assets:Startup(false, false, false)

test('a missing asset arrives as nil', function()
  local answered, asset = false, 'unset'
  assets:LoadAssetAsync('ui/uicommon.ab', 'no such asset', function(_, a) answered, asset = true, a end, true)
  wait_for(function() return answered end, 'the answer')
  expect_eq(asset, nil, 'nil, so "if asset then" is false')
  local group
  assets:LoadAssetsAsync('ui/uicommon.ab', { 'strings', 'absent' }, function(map) group = map end, true)
  wait_for(function() return group end, 'the group')
  expect_true(group.strings ~= nil, 'the present one')
  expect_eq(group.absent, nil, 'the absent one is no entry')
end)

test('one loaded asset is one value, through every path', function()
  local got = {}
  for i = 1, 2 do
    assets:LoadAssetAsync('ui/uicommon.ab', 'strings', function(_, a) got[i] = a end, false)
  end
  wait_for(function() return got[2] end, 'both answers')
  expect_true(rawequal(got[1], got[2]), 'two requests, one value')
  local bundle = ABM.GetLoadedAssetBundle('ui/uicommon.ab').assetBundle
  expect_true(rawequal(bundle:LoadAsset('strings'), got[1]), 'the bundle hands out the same value')
  local seen = { [got[1]] = true }
  expect_true(seen[bundle:LoadAsset('strings')], 'usable as a table key')
  expect_eq(bundle:LoadAsset('absent'), nil, 'nil from the bundle too')
  ABM.UnloadAssetBundle('ui/uicommon.ab')
  ABM.UnloadAssetBundle('ui/uicommon.ab')
end)
