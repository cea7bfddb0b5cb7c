-- SysCfg's tables are the client's own: a script that changes an entry in place changes what
-- the client reads, and the walk of a table sees the change.
local Lang = SystemLanguage

test('an update-screen text changed in place is the text the client shows', function()
  SysCfg.i18N.Tips[Lang.ChineseSimplified] = '新的提示'
  expect_eq(SysCfg.GetValueByKey('Tips'), '新的提示', 'read back by the client')
  local tips = SysCfg.i18N.Tips
  tips[Lang.ChineseSimplified] = nil -- without it the English text is shown
  expect_eq(SysCfg.GetValueByKey('Tips'), 'Tips', 'falls back to English')
  tips[Lang.ChineseSimplified] = '再来'
  expect_eq(SysCfg.GetValueByKey('Tips'), '再来', 'a held inner table stays the live one')
  SysCfg.i18N.brandNew = { [Lang.English] = 'New' }
  expect_eq(SysCfg.GetValueByKey('brandNew'), 'New', 'a new key with its texts')
  local found
  for key, texts in pairs(SysCfg.i18N) do
    if key == 'brandNew' then found = texts[Lang.English] end
  end
  expect_eq(found, 'New', 'pairs walks the live table')
  SysCfg.i18N.brandNew = nil
  expect_eq(SysCfg.GetValueByKey('brandNew'), '', 'erased')
  expect_error(function() SysCfg.i18N.Tips[Lang.English] = {} end, 'string expected')
end)

test('the language maps change in place and keep the sequence view', function()
  local map = SysCfg.luaLangToCSharpLang
  expect_eq(#map, 7, 'seven script languages, 1 to 7')
  local walked = 0
  for i, lang in ipairs(map) do
    walked = walked + 1
    expect_eq(SysCfg.csharpLangToLuaLang[lang], i, 'inverse of ' .. i)
  end
  expect_eq(walked, 7, 'ipairs reaches every one')
  map[8] = Lang.English
  expect_eq(SysCfg.luaLangToCSharpLang[8], Lang.English, 'written through')
  expect_eq(#SysCfg.luaLangToCSharpLang, 8, 'and counted')
  SysCfg.luaLangToCSharpLang = { [1] = Lang.English }
  expect_eq(#SysCfg.luaLangToCSharpLang, 1, 'a whole table replaces the map')
  expect_eq(SysCfg.luaLangToCSharpLang[1], Lang.English, 'with its entries')
end)
