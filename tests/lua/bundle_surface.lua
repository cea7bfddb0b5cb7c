-- The parts of the bundle manager and the version-file model that scripts reach beyond the
-- facade: the bundle loader, the counted records, the scramble of bundle files, the manager's
-- loading queries and callback lists, the document's elements, and == on entries.
local AB = AssetsManager.AssetBundles
local ABM = AB.AssetBundleMgr
local Manifests = AssetsManager.AssetsUpdate.Manifests

local go = engine.SceneObject('Assets')
local assets = go:AddComponent('AssetsMgr')
assets:Startup(false, false, false) -- the bundle manager starts now, on the package's bundles

local function readFile(path)
  local f = assert(io.open(path, 'rb'))
  local bytes = f:read('a')
  f:close()
  return bytes
end

test('a bundle file is scrambled in its first byte and Decode gives the archive back', function()
  local stored = readFile(ABM.GetAssetBundlePath('ui/uicommon.ab'))
  expect_true(stored:sub(1, 2) ~= 'PK', 'stored scrambled')
  local plain = AB.AssetEncrypt.Decode(stored)
  expect_eq(plain:sub(1, 2), 'PK', 'a zip archive once decoded')
  expect_eq(plain:sub(2), stored:sub(2), 'only the first byte changes')
  expect_eq(AB.AssetEncrypt.Encrypt(plain), stored, 'Encrypt is the same transformation')
  expect_eq(AB.AssetEncrypt.Decode(''), '', 'empty bytes unchanged')
  expect_eq(AB.AssetEncrypt.Encrypt(nil), nil, 'nil unchanged')
end)

test('a loader made by a script reads a bundle over frames into its record', function()
  local path = ABM.GetAssetBundlePath('ui/uicommon.ab')
  local loader = AB.AssetBundleLoader('ui/uicommon.ab', path)
  expect_eq(loader.Name, 'ui/uicommon.ab', 'name')
  expect_eq(loader.IsOver(loader), false, 'not over at once')
  expect_eq(loader.LoadedAB.Name, 'ui/uicommon.ab', 'its record')
  expect_eq(loader.LoadedAB.referencedCount, 0, 'a record without users')
  wait_for(function() return loader:Update() end, 'the loader')
  expect_eq(loader:IsOver(), true, 'over')
  expect_eq(loader:GetProcess(), 1, 'progress when over')
  local bundle = loader.LoadedAB.assetBundle
  expect_true(bundle ~= nil, 'the record holds the bundle')
  expect_eq(loader.LoadedAB.referencedCount, 1, 'counted once the bundle was made')
  expect_true(bundle:Contains('strings'), 'the bundle is the file read')
  expect_eq(loader.LoadedAB:Release(), true, 'released to zero')
  expect_eq(bundle.isClosed, true, 'closed by its last release')

  local failed = AB.AssetBundleLoader('ui/none.ab', path .. '.missing')
  wait_for(function() return failed:Update() end, 'the failed loader')
  expect_eq(failed.LoadedAB.assetBundle, nil, 'no bundle from a missing file')
end)

test('records made by scripts count their users and take a bundle later', function()
  local empty = AB.LoadedAssetBundle('x.ab')
  expect_eq(empty.referencedCount, 0, 'no user')
  expect_eq(empty.assetBundle, nil, 'no bundle yet')
  local loader = AB.AssetBundleLoader('ui/uicommon.ab', ABM.GetAssetBundlePath('ui/uicommon.ab'))
  wait_for(function() return loader:Update() end, 'the loader')
  local bundle = loader.LoadedAB.assetBundle
  empty:SetAssetBundle(bundle)
  expect_true(empty.assetBundle == bundle, 'the same bundle object')
  local held = AB.LoadedAssetBundle('y.ab', bundle)
  expect_eq(held.referencedCount, 1, 'a record made with its bundle has its first user')
  held:Retain()
  expect_eq(held:Release(), false, 'one user left')
  expect_eq(held:Release(), true, 'the last one closes it')
  expect_eq(bundle.isClosed, true, 'closed')
end)

test('the manager shows its loaders and the callbacks waiting on them', function()
  local name = 'ui/uiprefab/loginpanel.ab'
  local done, progress = {}, {}
  local onComplete = function(n, b) done[#done + 1] = { n, b } end
  local onProgress = function(p) progress[#progress + 1] = p end
  ABM.LoadAssetBundle(name, onComplete, onProgress)
  local loader = ABM.GetLoadingAssetBundle(name)
  expect_eq(loader.Name, name, 'the loader in flight')
  local withDeps = ABM.GetLoadingAssetBundleIncludeDependencies(name)
  expect_eq(#withDeps, 2, 'the bundle and its one dependency')
  expect_true(withDeps[1] == loader, 'the bundle first, the same loader object')
  expect_eq(withDeps[2].Name, 'ui/uicommon.ab', 'then its dependency')
  expect_true(ABM.GetLoadABCallbacks(name)[1] == onComplete, 'the script function itself')
  expect_true(ABM.GetLoadABProgressCallbacks(name)[1] == onProgress, 'the progress callback')
  local second
  ABM.AddLoadABCallback(name, function(n) second = n end)
  ABM.AddLoadABProgressCallback(name, function() end)
  expect_eq(#ABM.GetLoadABCallbacks(name), 2, 'appended')
  expect_eq(#ABM.GetLoadABProgressCallbacks(name), 2, 'appended')
  expect_eq(ABM.GetLoadingAssetBundle('ui/none.ab'), nil, 'no loader')
  expect_eq(ABM.GetLoadABCallbacks('ui/none.ab'), nil, 'no list')
  wait_for(function() return second end, 'the completion')
  expect_eq(#done, 1, 'the first callback once')
  expect_eq(done[1][1], name, 'with the name')
  expect_true(done[1][2] ~= nil and not done[1][2].isClosed, 'and the open bundle')
  expect_true(#progress > 0, 'progress was reported')
  expect_eq(ABM.GetLoadABCallbacks(name), nil, 'the list is gone once served')
  ABM.UnloadAssetBundle(name)
end)

test('asset callbacks are listed and every one is served with the same asset', function()
  local got = {}
  ABM.LoadAssetAsync('ui/uicommon.ab', 'strings', function(key, a) got[#got + 1] = a end)
  local extra = function(key, a) got[#got + 1] = a end
  ABM.AddLoadAssetCallback('ui/uicommon.ab', 'strings', extra)
  local list = ABM.GetLoadAssetCallbacks('ui/uicommon.ab', 'strings')
  expect_eq(#list, 2, 'two waiting')
  expect_true(list[2] == extra, 'the script function itself')
  expect_eq(ABM.GetLoadAssetCallbacks('ui/uicommon.ab', 'nothing'), nil, 'no list')
  wait_for(function() return #got == 2 end, 'both deliveries')
  expect_true(rawequal(got[1], got[2]), 'one asset, one value')
  ABM.UnloadAssetBundle('ui/uicommon.ab')
end)

local xml = [[<?xml version="1.0" encoding="UTF-8"?>
<asset version="1.0.0" appVersion="1.1.1" appId="a">
  <module name="main" valid="true" auto="true" desc="">
    <item name="main/a.txt" type="txt" size="12x" md5="m" url="http://h/c" action="Add"/>
    <item name="main/b.txt" type="txt" size="3" md5="n" url="http://h/c"/>
  </module>
</asset>]]

test('module and entry elements reach scripts and convert to entries', function()
  local m = Manifests.Manifest.LoadFromString(xml)
  local module = m:GetModuleNode('main')
  expect_eq(module.Name, 'module', 'a module element')
  expect_eq(module:GetAttribute('valid'), 'true', 'its attribute')
  expect_eq(module:GetAttribute('missing'), nil, 'an absent attribute')
  expect_eq(m:GetModuleNode('other'), nil, 'no such module')
  local items = module.ChildNodes
  expect_eq(#items, 2, 'the entries')
  local a = Manifests.Manifest.ConvertXmlNodeToAssetItem(items[1])
  expect_eq(a.name, 'main/a.txt', 'converted')
  expect_eq(a.size, 0, 'a size that does not parse is 0')
  expect_eq(a.action, Manifests.AssetItem.EResAction.Add, 'its action')
  expect_eq(Manifests.Manifest.ConvertXmlNodeToAssetItem(nil), nil, 'nil in, nil out')
  expect_true(table.concat(log_lines('error'), '\n'):find('assetNode is null.', 1, true), 'logged')

  local added = m:AppendModule('extra', true, false, 'more')
  expect_eq(added:GetAttribute('name'), 'extra', 'the new element')
  expect_eq(added:GetAttribute('auto'), 'false', 'with its flags')
  expect_true(m:ExistModule('extra'), 'in the document')

  m:RemoveItem('main', 'main/a.txt')
  expect_eq(items[1].Name, nil, 'a removed element reads as absent')
  expect_eq(Manifests.Manifest.ConvertXmlNodeToAssetItem(items[1]), nil, 'and converts to nothing')
  expect_eq(items[2]:GetAttribute('name'), 'main/b.txt', 'the others stay')
end)

test('two entries are == when they describe the same file with the same size and md5', function()
  local Item = Manifests.AssetItem
  local a = Item('main/a.txt', 3, 'm', 'http://h', 'txt')
  local cases = {
    { Item('main/a.txt', 3, 'm', 'http://other', 'txt'), true, 'the url does not count' },
    { Item('main/a.txt', 4, 'm', 'http://h', 'txt'), false, 'another size' },
    { Item('main/a.txt', 3, 'x', 'http://h', 'txt'), false, 'another md5' },
    { Item('main/a.txt', 3, 'm', 'http://h', 'png'), false, 'another type' },
    { Item('main/b.txt', 3, 'm', 'http://h', 'txt'), false, 'another name' },
  }
  for _, c in ipairs(cases) do
    expect_eq(a == c[1], c[2], c[3])
    expect_eq(a ~= c[1], not c[2], c[3] .. ' (~=)')
  end
  expect_eq(a == engine.SceneObject('x'), false, 'never equal to another kind of object')
end)
