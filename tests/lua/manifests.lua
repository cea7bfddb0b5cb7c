-- The version-file model from scripts: version comparison, a manifest read from text, entry lists
-- that keep their objects, changes and saving.
local Manifests = AssetsManager.AssetsUpdate.Manifests
local Manifest, AssetItem = Manifests.Manifest, Manifests.AssetItem

local VERSION_FILE = [[<?xml version="1.0" encoding="UTF-8"?>
<asset version="1.0.3" appVersion="1.1.1" appId="com.corvane.quillmerecn">
  <module name="main" valid="true" auto="true" desc="">
    <item name="main/Android/ui/uicommon.ab" type="ab" size="447" md5="3ef67f8caaaa0f336d050275d43c01c1" url="http://cdn/Android" />
    <item name="main/lua/game/main.lua" type="lua" size="120" md5="0123456789abcdef0123456789abcdef" url="http://cdn/Android" />
  </module>
  <module name="school" valid="true" auto="false" desc="the second campus">
    <item name="school/Android/campus.ab" type="ab" size="9000" md5="fedcba9876543210fedcba9876543210" url="http://cdn/Android" />
  </module>
</asset>]]

test('versions compare as dotted numbers', function()
  local cases = {
    { '1.0.1', '1.0.0', 1 }, { '1.0.0', '1.0.1', -1 }, { '1.2', '1.10', -1 },
    { '2.0', '2.0', 0 }, { '1.0', '1.0.0', 0 }, { '1.x', '1.0', 0 },
  }
  for _, c in ipairs(cases) do
    expect_eq(Manifest.CompareVersion(c[1], c[2]), c[3], c[1] .. ' vs ' .. c[2])
  end
end)

test('a manifest read from a string answers its queries', function()
  local m = Manifest.LoadFromString(VERSION_FILE)
  expect_eq(m:GetVersion(), '1.0.3', 'version')
  expect_eq(m:GetAppId(), 'com.corvane.quillmerecn', 'app id')
  expect_eq(table.concat(m.moduleNames, ','), 'main,school', 'modules')
  expect_true(m:ExistModule('school') and not m:ExistModule('gym'), 'module lookup')
  local items = m.assets
  expect_eq(#items, 2, 'main entries')
  expect_eq(items[1].name, 'main/Android/ui/uicommon.ab', 'first entry')
  expect_eq(items[1].size, 447, 'size')
  expect_eq(items[2]:RemoteUri(), 'http://cdn/Android/main/lua/game/main.lua', 'remote address')
  expect_eq(m:Item('school')[1].ShortName, 'campus.ab', 'entries of another module')
  expect_eq(Manifest.LoadFromString('<not a version file'), nil, 'malformed text')
end)

test('an update plan lists the same entry objects with their actions', function()
  local held = Manifest.LoadFromString(VERSION_FILE).assets
  local wanted = Manifest.LoadFromString(VERSION_FILE).assets
  wanted[1].md5 = '00000000000000000000000000000000'
  local fresh = AssetItem('main/Android/new.ab', 10, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'http://cdn/Android', 'ab')
  wanted[#wanted + 1] = fresh
  table.remove(wanted, 2)
  -- The script folder exists, so script entries compare like any other.
  local luaFolder = AssetsManager.Utility.GetLocalLuaFilePath()
  os.execute('mkdir -p "' .. luaFolder .. '"')
  local plan = AssetItem.Differ(held, wanted)
  expect_eq(#plan, 3, 'plan size')
  expect_true(plan[1] == fresh, 'the planned entry is the object given')
  expect_eq(plan[1].action, AssetItem.EResAction.Add, 'addition first')
  expect_eq(plan[2].action, AssetItem.EResAction.Modify, 'then the modification')
  expect_eq(plan[3].action, AssetItem.EResAction.Delete, 'then the deletion')
  expect_eq(AssetItem.GetUpdateSize(plan), 10 + 447, 'bytes to download')
end)

test('changes stay in memory until saved', function()
  local m = Manifest.LoadFromString(VERSION_FILE)
  m:ModifyVersion('1.0.4')
  m:RemoveItem('main/lua/game/main.lua')
  m:AddItem('school', AssetItem('school/Android/gym.ab', 5, 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'http://cdn/Android', 'ab'))
  local path = temp_dir() .. '/version.xml'
  m:Save(path)
  local back = Manifest.LoadFromFile(path)
  expect_eq(back:GetVersion(), '1.0.4', 'saved version')
  expect_eq(#back.assets, 1, 'main entries after the removal')
  expect_eq(#back:Item('school'), 2, 'school entries after the addition')
  expect_eq(back:CompareAssetsVersion(m), 0, 'same content version')
end)

test('modules and their registry', function()
  local path = temp_dir() .. '/modules.xml'
  Manifest.LoadFromString(VERSION_FILE):Save(path)
  local mgr = Manifests.AssetModuleMgr(path)
  expect_eq(mgr.mainModule.name, 'main', 'main module')
  local school = mgr:GetModuleByName('school')
  expect_eq(school.desc, 'the second campus', 'description')
  expect_eq(school.auto, false, 'auto flag')
  expect_eq(#mgr:GetModuleByAttr(true, true), 1, 'valid automatic modules')
  expect_eq(#mgr:GetAllModule(), 2, 'all modules')
  expect_true(Manifests.AssetModule.IsExistModuleInList(mgr:GetAllModule(), 'school'), 'module in list')
end)
