-- Lua behaviours made by scripts: a component added to an inactive object, configured, then
-- woken; its script sees self, the injected objects and texts, and the globals behind its own
-- names. Scripts are written as local copies (in clear: the suite turns encryption off).
SysCfg.isEncrypt = false

local function injection(name, value)
  local i = Injection()
  i.name, i.value = name, value
  return i
end

local function param(name, value)
  local p = InjectionParam()
  p.name, p.value = name, value
  return p
end

-- A behaviour of `kind` on a new inactive object, configured by `setup`, then woken.
local function make(kind, luaFile, setup)
  local go = engine.SceneObject('Holder')
  go:SetActive(false)
  local b = go:AddComponent(kind)
  b.luaFile = luaFile
  if setup then setup(b) end
  go:SetActive(true)
  return b
end

seen = {}

test('injected objects and texts become names of the script, later ones winning', function()
  write_script('suite.dialog', [[
    function Awake()
      seen.dialog = { self = self, ok = okButton, caption = caption, title = title }
    end]])
  local button = engine.SceneObject('OK')
  local other = engine.SceneObject('Other')
  local b = make('LuaBehaviour', 'suite.dialog', function(b)
    b.injections = { injection('okButton', other), injection('okButton', button), injection('title', button) }
    b.injectionsParams = { param('caption', 'Welcome'), param('title', 'text beats the object') }
  end)
  expect_true(seen.dialog.self == b, 'self is the component')
  expect_true(seen.dialog.ok == button, 'the later injection wins')
  expect_eq(seen.dialog.caption, 'Welcome', 'a text')
  expect_eq(seen.dialog.title, 'text beats the object', 'parameters come after objects')
  expect_eq(#b.injections, 3, 'the list as configured')
end)

test('a behaviour environment reads the globals but keeps its own names', function()
  sharedRule = 'from the globals'
  write_script('suite.env', [[
    local captured = sharedRule
    ownName = 'mine'
    function Awake() seen.env = captured end]])
  local b = make('LuaBehaviour', 'suite.env')
  expect_eq(seen.env, 'from the globals', 'fallback')
  expect_eq(ownName, nil, 'not a global')
  expect_eq(b.scriptEnv.ownName, 'mine', 'in its environment')
end)

test('base kinds get the frame, plain ones do not', function()
  write_script('suite.frames', [[
    frames = 0
    function Update() frames = frames + 1 end]])
  local plain = make('LuaBehaviour', 'suite.frames', function(b) b.baseMessage = true end)
  local base = make('LuaBaseBehaviour', 'suite.frames')
  step(1 / 60, 3)
  expect_eq(plain.scriptEnv.frames, 0, 'a plain behaviour never updates')
  expect_eq(base.scriptEnv.frames, 3, 'a base behaviour updates every frame')
  expect_eq(base.baseMessage, true, 'the flag is set by the kind')
end)

test('destroying a behaviour calls OnDestroy and drops its environment', function()
  write_script('suite.leaving', 'function OnDestroy() seen.leaving = true end')
  local b = make('LuaBaseBehaviour', 'suite.leaving')
  engine.Object.Destroy(b.gameObject)
  step()
  expect_eq(seen.leaving, true, 'OnDestroy')
  expect_true(engine.IsNull(b), 'the component reads as absent')
end)

test('the dynamic registry refuses a second registration under a key', function()
  local go = engine.SceneObject('Sdk')
  local dyn = go:AddComponent('LuaDynamicBehaviour')
  local handler = { calls = 0 }
  function handler.OnBecameVisible(t) t.calls = t.calls + 1 end
  dyn:Register('OnBecameVisible', handler, handler.OnBecameVisible)
  expect_error(function() dyn:Register('OnBecameVisible', handler, handler.OnBecameVisible) end, 'same key')
  dyn:OnBecameVisible()
  expect_eq(handler.calls, 1, 'forwarded visibility')
  dyn:UnRegister('OnBecameVisible')
  dyn:OnBecameVisible()
  expect_eq(handler.calls, 1, 'unregistered')
end)

test('the game object start runs the built-in Game template', function()
  local main = engine.SceneObject('Main')
  main:SetActive(false)
  main:AddComponent('Main')
  main:SetActive(true)
  Main.StartGameMainLogic()
  local game = Main.Instance.gameObject:Find('Game')
  expect_true(not engine.IsNull(game), 'the game object')
  local behaviour = game:GetComponent('Game')
  expect_eq(behaviour.luaFile, 'game.main', 'its script')
  expect_eq(behaviour.applicationMessage, true, 'an application behaviour')
end)
