-- The UI framework from scripts: registering, opening, messaging and closing a bundle panel
-- (the demo's MainPanel), the registry entry's fields, the tools, the event listener's
-- callbacks, the notch anchor and the gesture setting. Frames run on the manual clock.
local go = engine.SceneObject('Main')
local assets = go:AddComponent('AssetsMgr')
assets:Startup(false, false, false)
local ui = go:AddComponent('UIMgr')

local function waitFor(pred, what)
  for _ = 1, 200 do
    if pred() then return end
    step()
  end
  error('timed out waiting for ' .. what, 2)
end

test('a registry entry keeps what it was made with', function()
  local cfg = UICfg('Dialog', UIType.Popup, LoadSource.Resources, 'open', 'Panel|close', true)
  expect_eq(cfg.name, 'Dialog', 'name')
  expect_eq(cfg.type, UIType.Popup, 'kind')
  expect_eq(cfg.loadSource, LoadSource.Resources, 'source')
  expect_eq(cfg.closeAni, 'Panel|close', 'close animation')
  expect_eq(cfg.state, UIState.Closed, 'closed at first')
  expect_eq(cfg.isSpecialUI, false, 'not pinned')
  expect_eq(cfg:IsOperating(), false, 'not in a transition')
  cfg.state = UIState.Opening
  expect_eq(cfg:IsOperating(), true, 'opening')
  expect_error(function() cfg.name = 'Other' end)
  local answered = false
  UICfg('Loose', UIType.Normal, LoadSource.AssetBundle):Load(function(t)
    answered = true
    expect_eq(t, nil, 'a non-cached entry answers with nothing')
  end)
  expect_true(answered, 'at once')
end)

test('a script registers a bundle panel, opens it with a parameter, messages and closes it', function()
  ui:AddUIToCache(UICfg('MainPanel', UIType.Normal, LoadSource.AssetBundle, 'panelopen', '', true))
  expect_true(ui:GetCacheUI('MainPanel') ~= nil, 'registered')
  local opened
  ui:Open('MainPanel', { headmaster = 'Ms. Lua' }, false, function(panel) opened = panel end)
  expect_eq(ui:IsOpen('MainPanel'), false, 'its template comes from a bundle in a later frame')
  waitFor(function() return ui:IsOpen('MainPanel') end, 'the panel')
  expect_eq(opened.name, 'MainPanel', 'the callback got the panel')
  expect_true(ui:GetUI('MainPanel') == opened, 'the same object')
  expect_eq(ui:GetTopUI().name, 'MainPanel', 'on top')
  expect_eq(UITools.GetPath(opened), 'UI Root/Canvas/MainPanel', 'under the canvas')
  expect_eq(UIMgr.UIRoot.name, 'UI Root', 'the root')
  expect_eq(UIMgr.Instance, ui, 'the manager')
  waitFor(function() return UITools.GetAnimationState(opened, 'panelopen') ~= nil end, 'the open animation')
  expect_true(math.abs(UITools.GetAnimationState(opened, 'panelopen').length - 0.25) < 1e-6, 'its clip')
  expect_eq(UITools.GetAnimationState(opened, 'other'), nil, 'no such state')
  ui:SendMsg('refresh', { n = 1 })
  ui:Close('MainPanel')
  expect_eq(ui:IsOpen('MainPanel'), false, 'closed')
  expect_eq(ui:GetCacheUI('MainPanel').state, UIState.Closed, 'state')
end)

test('the settings read by the canvas are the scripts to change', function()
  expect_eq(UIMgr.ReferenceResolutionWith, 1080, 'width')
  expect_eq(UIMgr.ReferenceResolutionHeight, 1920, 'height')
  UIMgr.MatchWidthOrHeight = 1.0
  expect_eq(UIMgr.MatchWidthOrHeight, 1.0, 'match')
  UIMgr.MatchWidthOrHeight = 0.0
  expect_eq(UIMgr.UILayerName, 'UI', 'layer name')
end)

test('the tools work on scene objects', function()
  local root = engine.SceneObject('Root')
  local a = UITools.AddChild(root)
  a.name = 'A'
  local b = UITools.AddChild(a)
  b.name = 'B'
  expect_eq(UITools.GetPath(b), 'Root/A/B', 'path')
  expect_true(UITools.Find(root.transform, 'B') == b.transform, 'found depth first')
  expect_eq(UITools.IsChild(root.transform, b.transform), true, 'below')
  UITools.SetLayer(root, 5)
  expect_eq(b.layer, 5, 'layers down the tree')
  expect_true(UICGTools.FindChild(root.transform, 'A/B') == b.transform, 'by path')
  UITools.DestroyChildren(root.transform)
  expect_eq(root.childCount, 0, 'no child left at once')
  local w = TextWriter()
  w:Write('x')
  UICGTools.AppendNewLine(w, 1, 2)
  UICGTools.AppendSpace(w, 1)
  expect_eq(w:ToString(), 'x\n   ', 'text')
  local fired = 0
  UITools.DelayCallback(go:GetComponent('UIMgr'), 0.5, function() fired = fired + 1 end)
  step(0.1, 3)
  expect_eq(fired, 0, 'not yet')
  step(0.1, 5)
  expect_eq(fired, 1, 'after half a second of game time')
end)

test('a listener takes script callbacks', function()
  local element = engine.SceneObject('Element')
  local l = UIEventListener.Get(element, true, 0.3, 0.6)
  expect_eq(l._isTriggerClickAfterShowTooltip, true, 'flag')
  local shown = {}
  l.onTooltip = function(obj, state) shown[#shown + 1] = obj.name .. ':' .. tostring(state) end
  l:ShowTooltip()
  l:HideTooltip()
  expect_eq(table.concat(shown, ' '), 'Element:true Element:false', 'tooltip callbacks')
  expect_true(UIEventListener.Get(element) == l, 'one listener per object')
end)

test('the notch anchor and the gesture setting', function()
  ScreenAdaption.SetScreen(96)
  expect_eq(ScreenAdaption.isInitDone, true, 'measured')
  expect_true(math.abs(ScreenAdaption.targetAnchor.y - 0.95) < 1e-6, 'anchor')
  local c = engine.SceneObject('Gestures'):AddComponent('UICompatibility')
  c:SetCompatibility(true)
  expect_eq(UICompatibility.gestureUICompatibility, true, 'stored')
end)
