-- Content bundles from scripts: the facade's asynchronous loads over the bundle manager, with
-- their reference counts. The suite's package is the demo's (its bundles are package copies).
local ABM = AssetsManager.AssetBundles.AssetBundleMgr

local go = engine.SceneObject('Assets')
local assets = go:AddComponent('AssetsMgr')
assets:Startup(false, false, false) -- no update: the bundle manager starts now

test('the facade is ready without an update', function()
  expect_true(AssetsManager.AssetsMgr.Instance == assets, 'instance')
  expect_eq(assets:IsInitComplete(), true, 'initialised')
end)

test('an asset arrives in a later frame, with the bundle counted while held', function()
  local got
  assets:LoadAssetAsync('ui/uicommon.ab', 'strings', function(key, asset) got = { key = key, asset = asset } end, false)
  expect_eq(got, nil, 'not in the same frame')
  wait_for(function() return got end, 'the asset')
  expect_eq(got.key, 'ui/uicommon.ab|strings', 'request key')
  expect_eq(got.asset.kind, engine.AssetKind.Text, 'a text asset')
  expect_true(got.asset.text:find('login.title=Quillmere Academy', 1, true) ~= nil, 'its text')
  local record = ABM.GetLoadedAssetBundle('ui/uicommon.ab')
  expect_eq(record.referencedCount, 1, 'one user')
  ABM.UnloadAssetBundle('ui/uicommon.ab')
  expect_eq(ABM.IsLoadedAssetBundle('ui/uicommon.ab'), false, 'released')
  expect_eq(got.asset:IsValid(), true, 'what was taken out stays alive after the bundle closed')
end)

test('a bundle with dependencies opens them first and a group arrives at once', function()
  local group
  assets:LoadAssetsAsync('ui/uiprefab/mainpanel.ab', { 'MainPanel' }, function(map) group = map end, true)
  wait_for(function() return group end, 'the group')
  local panel = group['MainPanel']
  expect_eq(panel.kind, engine.AssetKind.Template, 'a template')
  expect_eq(panel.template.name, panel.name, 'the template behind the handle')
  local instance = panel:Instantiate(nil)
  expect_true(not engine.IsNull(instance), 'instantiated')
  expect_eq(ABM.IsLoadedAssetBundle('ui/uiprefab/mainpanel.ab'), false, 'released after the callback')
end)

test('an unknown asset is answered with nothing', function()
  local answered, asset
  assets:LoadAssetAsync('ui/uicommon.ab', 'no such asset', function(key, a) answered, asset = key, a end, true)
  wait_for(function() return answered end, 'the answer')
  expect_eq(asset, nil, 'nothing')
end)

test('built-in resources load synchronously', function()
  local tpl = assets:LoadTemplate('Game')
  expect_eq(tpl, nil, 'prefabs are looked up under Prefab/')
  expect_eq(assets:LoadUI('NoSuchPanel'), nil, 'a missing panel')
end)
