-- Where content lives, as scripts ask: the local root, platform folders, URIs, file facts.
local Utility = AssetsManager.Utility

test('the local root is the persistent data folder on Android', function()
  expect_eq(engine.Application.platform, 'Android', 'platform')
  expect_eq(Utility.GetLocalRootPath(), engine.Application.persistentDataPath, 'local root')
  expect_eq(Utility.GetLocalLuaFilePath(), Utility.Combine(Utility.GetLocalRootPath(), 'main/lua'), 'script folder')
  expect_eq(Utility.GetPlatformName(), 'Android', 'platform folder')
  local cases = {
    { engine.RuntimePlatform.IPhonePlayer, 'iOS' }, { engine.RuntimePlatform.WindowsPlayer, 'Windows' },
    { engine.RuntimePlatform.OSXPlayer, 'OSX' },
    -- a platform without a folder is nil, not a text
    { engine.RuntimePlatform.WindowsEditor, nil }, { engine.RuntimePlatform.LinuxPlayer, nil },
  }
  for _, c in ipairs(cases) do expect_eq(Utility.GetPlatformForAssetBundles(c[1]), c[2], tostring(c[1])) end
  expect_eq(engine.Application.runtimePlatform, engine.RuntimePlatform.Android, 'the running platform')
end)

test('streaming-assets addresses on Android join the folder URI', function()
  local uri = Utility.GetStreamingAssetsURI('version.xml')
  expect_eq(uri, Utility.Combine(engine.Application.streamingAssetsPath, 'version.xml'), 'joined')
  expect_eq(uri:sub(1, 7), 'file://', 'a file URI')
  expect_eq(Utility.ConvertPathToWWWURI('/data/x'), 'file:///data/x', 'file URI of a path')
end)

test('content names are checked before they become paths', function()
  local cases = {
    { 'main/Android/ui/uicommon.ab', true }, { 'a', true },
    { '', false }, { '/etc/passwd', false }, { '../up', false }, { 'a/../b', false },
    { 'a//b', false }, { 'a\\b', false }, { './a', false },
  }
  for _, c in ipairs(cases) do expect_eq(Utility.IsSafeRelativePath(c[1]), c[2], c[1]) end
end)

test('file facts: size and md5, or nothing', function()
  local path = temp_dir() .. '/abc.txt'
  local f = assert(io.open(path, 'wb'))
  f:write('abc')
  f:close()
  local found, size, md5 = Utility.GetFileInfo(path)
  expect_eq(found, true, 'found')
  expect_eq(size, 3, 'size')
  expect_eq(md5, '900150983cd24fb0d6963f7d28e17f72', 'md5')
  found, size, md5 = Utility.GetFileInfo(temp_dir() .. '/missing')
  expect_eq(found, false, 'missing')
  expect_eq(size, 0, 'no size')
  expect_eq(md5, '', 'no md5')
end)
