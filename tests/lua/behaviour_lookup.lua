-- What a behaviour looks up, and when: a new CacheMessageCallback decides the frame functions
-- that are called from then on, and a localisation behaviour made at run time is as authored.
SysCfg.isEncrypt = false

test('functions defined after creation run once a new lookup finds them, and stop when gone', function()
  write_script('suite.late', 'counts = { update = 0, late = 0, fixed = 0 }')
  local go = engine.SceneObject('Late')
  go:SetActive(false)
  local b = go:AddComponent('LuaBaseBehaviour')
  b.luaFile = 'suite.late'
  go:SetActive(true)
  step(1 / 60, 2) -- the idle behaviour has left the frame passes by now
  local env, counts = b.scriptEnv, b.scriptEnv.counts
  env.Update = function() counts.update = counts.update + 1 end
  env.LateUpdate = function() counts.late = counts.late + 1 end
  env.FixedUpdate = function() counts.fixed = counts.fixed + 1 end
  step(1 / 60, 2)
  expect_eq(counts.update, 0, 'not called before a new lookup')
  b:CacheMessageCallback()
  step(1 / 60, 3)
  expect_eq(counts.update, 3, 'Update every frame after the lookup')
  expect_eq(counts.late, 3, 'LateUpdate too')
  expect_true(counts.fixed > 0, 'and FixedUpdate on fixed steps')
  env.Update = nil
  b:CacheMessageCallback()
  step(1 / 60, 2)
  expect_eq(counts.update, 3, 'a lookup that finds none stops the calls')
  expect_eq(counts.late, 5, 'the others go on')
  env.Update = function() counts.update = counts.update + 10 end
  b:CacheMessageCallback()
  b:CacheMessageCallback() -- a second lookup does not make a second call per frame
  step()
  expect_eq(counts.update, 13, 'back again, once per frame')
end)

test('a localisation behaviour made at run time keeps what it was given', function()
  local go = engine.SceneObject('Label')
  go:SetActive(false)
  local b = go:AddComponent('LuaLocalizationBehaviour')
  expect_eq(b.luaFile, '', 'no script chosen for it')
  expect_eq(#b.injectionsParams, 0, 'no parameter added')
  b:Reset() -- the authoring default set-up, on request
  expect_eq(b.luaFile, 'ui/localization/LocalizationBehaviour', 'the shared script')
  expect_eq(#b.injectionsParams, 1, 'a key parameter')
  expect_eq(b.injectionsParams[1].name, 'key', 'named key')
end)
