-- nil is the scripts' null: an operation that defines what a null or empty argument does takes
-- nil that way (its log line, its result), instead of failing with an argument error. Text
-- parameters read nil as the empty text, list and object parameters as null ones.
local Manifests = AssetsManager.AssetsUpdate.Manifests
local Manifest, AssetItem, AssetModule = Manifests.Manifest, Manifests.AssetItem, Manifests.AssetModule

local function has(lines, text)
  for _, l in ipairs(lines) do
    if l == text then return true end
  end
  return false
end

test('operations given nil answer as for a null argument', function()
  local cases = {
    { 'GetValueByKey(nil)', function() return SysCfg.GetValueByKey(nil) end, '', 'key是空。' },
    { 'CompareVersion(nil, v)', function() return Manifest.CompareVersion(nil, '1.0') end, 0, 'version1 is empty' },
    { 'CompareVersion(v, nil)', function() return Manifest.CompareVersion('1.0', nil) end, 0, 'version2 is empty' },
    { 'LoadFromFile(nil)', function() return Manifest.LoadFromFile(nil) end, nil, " isn't exist." },
    { 'Create(nil)', function() return Manifest.Create(nil) end, nil, " isn't exist." },
    { 'ModifyVersion(nil)', function() return Manifest.Create():ModifyVersion(nil) end, nil, 'version is empty.' },
    { 'AddItem(nil)', function() return Manifest.Create():AddItem(nil) end, nil, 'item is null.' },
    { 'AssetModule.Differ(nil, m)', function() return #AssetModule.Differ(nil, AssetModule('main')) end, 0,
      'left or right is null.' },
    { 'AssetItem.Differ(nil, list)', function() return #AssetItem.Differ(nil, { AssetItem() }) end, 0,
      'leftAssets or leftAssets is null' },
    { 'AssetItem.Differ(list, nil)', function() return #AssetItem.Differ({}, nil) end, 0,
      'leftAssets or leftAssets is null' },
    { 'Send(nil, ...)', function()
        local called = false
        local net = engine.SceneObject('Network'):AddComponent('NetworkUtility')
        net:Send(nil, '{}', function() called = true end, 'POST')
        step()
        return called
      end, false, 'url为空，请求发送失败!' },
  }
  for _, c in ipairs(cases) do
    clear_log()
    local ok, result = pcall(c[2])
    expect_true(ok, c[1] .. ' raised ' .. tostring(result))
    expect_eq(result, c[3], c[1] .. ' result')
    expect_true(has(log_lines('error'), c[4]), c[1] .. ' logs "' .. c[4] .. '"')
  end
end)

test('a nil default of a preference comes back as nil', function()
  expect_eq(Common.LoadPlayerPrefs('suite.nil.absent', nil), nil, 'absent key, nil default')
  expect_true(Common.SavePlayerPrefs('suite.nil.key', 'stored'), 'saved')
  expect_eq(Common.LoadPlayerPrefs('suite.nil.key', nil), 'stored', 'present key')
  expect_eq(Common.SavePlayerPrefs('suite.nil.key', nil), false, 'a nil value is refused like an empty one')
end)

test('a nil list is null, an empty list is empty', function()
  local wanted = { AssetItem('main/a.ab', 3, '0123456789abcdef0123456789abcdef', 'http://cdn', 'ab') }
  expect_eq(#AssetItem.Differ({}, wanted), 1, 'from an empty list everything is added')
  expect_eq(#log_lines('error'), 0, 'and nothing is logged')
  expect_eq(#AssetItem.Differ(nil, wanted), 0, 'from a null list nothing is planned')
end)

test('an object required by reference still names what is missing', function()
  expect_error(function() AssetItem().RemoteUri(nil) end, 'AssetItem expected, got nil')
end)
