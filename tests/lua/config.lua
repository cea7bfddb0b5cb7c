-- SysCfg as scripts read and change it: build settings, update-screen texts, language maps.

test('build settings read as plain values', function()
  expect_eq(SysCfg.appVersion, '1.1.1', 'appVersion')
  expect_eq(#SysCfg.key, 21, 'key length')
  expect_eq(type(SysCfg.isEncrypt), 'boolean', 'isEncrypt')
  expect_eq(SysCfg.timeOut, 15, 'timeOut')
  expect_true(SysCfg.versionFileUrl:sub(-#'/DomesticVersion') == '/DomesticVersion', 'version file folder')
  expect_eq(SysCfg.AndroidUpdateContentUrl, SysCfg.versionFileUrl .. '/Android/notice.json', 'notice address')
end)

test('scripts change settings for the rest of the run', function()
  SysCfg.isGuide = true
  expect_eq(SysCfg.isGuide, true, 'isGuide')
  SysCfg.timeOut = 30
  expect_eq(SysCfg.timeOut, 30, 'timeOut')
  expect_error(function() SysCfg.timeOut = 'soon' end, 'timeOut')
end)

test('update-screen texts come in the current language', function()
  expect_eq(SysCfg.GetCurrentLanguage(), SystemLanguage.ChineseSimplified, 'language')
  local cases = {
    { key = '', expected = '' },            -- logged as an error, no text
    { key = 'no such key', expected = '' },
  }
  for _, c in ipairs(cases) do expect_eq(SysCfg.GetValueByKey(c.key), c.expected, c.key) end
  -- Every key of the table has a text in the current language.
  local count = 0
  for key, texts in pairs(SysCfg.i18N) do
    count = count + 1
    expect_eq(SysCfg.GetValueByKey(key), texts[SystemLanguage.ChineseSimplified], key)
    expect_true(texts[SystemLanguage.English] ~= nil, key .. ' in English')
  end
  expect_true(count > 0, 'the table has texts')
end)

test('the language maps are exact inverses', function()
  local n = 0
  for luaLang, systemLang in pairs(SysCfg.luaLangToCSharpLang) do
    n = n + 1
    expect_eq(SysCfg.csharpLangToLuaLang[systemLang], luaLang, 'inverse of ' .. luaLang)
  end
  expect_true(n > 0, 'languages are mapped')
  expect_eq(SysCfg.luaLangToCSharpLang[SysCfg.defaultLang], SystemLanguage.ChineseSimplified, 'default language')
end)
