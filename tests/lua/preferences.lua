-- Player preferences from scripts: the encrypted text form of Common, plain values, defaults.

test('an encrypted preference reads back and is not stored in clear', function()
  SysCfg.isEncrypt = true
  expect_true(Common.SavePlayerPrefs('player.name', 'Headmistress Wren'), 'saved')
  local stored = engine.Preferences.GetString('player.name')
  expect_true(stored ~= 'Headmistress Wren', 'stored enciphered')
  expect_eq(Common.LoadPlayerPrefs('player.name', ''), 'Headmistress Wren', 'read back')
end)

test('values that are not in the cipher form pass through', function()
  SysCfg.isEncrypt = true
  local cases = {
    { key = 'plain.written', stored = 'written before encryption', default = '', expected = 'written before encryption' },
    { key = 'absent.key', stored = nil, default = 'the default', expected = 'the default' },
    { key = 'absent.key', stored = nil, default = '', expected = '' },
  }
  for _, c in ipairs(cases) do
    if c.stored then engine.Preferences.SetString(c.key, c.stored) end
    expect_eq(Common.LoadPlayerPrefs(c.key, c.default), c.expected, c.key)
  end
end)

test('without encryption values are stored as they are', function()
  SysCfg.isEncrypt = false
  Common.SavePlayerPrefs('clear.value', 'visible')
  expect_eq(engine.Preferences.GetString('clear.value'), 'visible', 'stored')
  expect_eq(Common.LoadPlayerPrefs('clear.value', ''), 'visible', 'read')
end)

test('an empty value is refused', function()
  expect_eq(Common.SavePlayerPrefs('empty.value', ''), false, 'empty')
  expect_eq(Common.SavePlayerPrefs('empty.value', nil), false, 'nil')
  expect_eq(engine.Preferences.HasKey('empty.value'), false, 'nothing written')
end)

test('clearing the player data removes every key', function()
  engine.Preferences.SetInt('coins', 12)
  expect_eq(engine.Preferences.GetInt('coins'), 12, 'int')
  Common.ClearPalyerData()
  expect_eq(engine.Preferences.HasKey('coins'), false, 'cleared')
  expect_eq(engine.Preferences.GetInt('coins', 5), 5, 'default after clearing')
end)

test('guids are fresh and well formed', function()
  local a, b = Common.GetGuid(), Common.GetGuid()
  expect_true(a ~= b, 'two differ')
  expect_true(a:match('^%x%x%x%x%x%x%x%x%-%x%x%x%x%-%x%x%x%x%-%x%x%x%x%-%x%x%x%x%x%x%x%x%x%x%x%x$') ~= nil, a)
end)
