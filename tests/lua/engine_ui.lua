-- The platform's UI classes as scripts use them: a canvas built by script, rectangles, a button
-- whose listeners hear a click fed through the event system, a slider, texts and colours.
local V2 = engine.Vector2

local function canvas()
  local go = engine.SceneObject('Canvas')
  go.layer = engine.LayerMask.NameToLayer('UI')
  local c = go:AddComponent('Canvas')
  c.renderMode = engine.RenderMode.ScreenSpaceCamera
  local scaler = go:AddComponent('CanvasScaler')
  scaler.uiScaleMode = engine.CanvasScaler.ScaleMode.ScaleWithScreenSize
  scaler.referenceResolution = V2(1080, 1920)
  go:AddComponent('GraphicRaycaster')
  engine.Canvas.ForceUpdateCanvases()  -- the frame would do it at its start
  return go, c
end

local function child(parent, name, kind)
  local go = engine.SceneObject(name)
  go:SetParent(parent, false)
  local comp = go:AddComponent(kind)
  return go, comp
end

test('a canvas covers the screen and its children are rectangles', function()
  engine.Screen.SetResolution(540, 960)
  local go, c = canvas()
  expect_true(c.isRootCanvas, 'root')
  expect_eq(c.scaleFactor, 0.5, 'half the reference width')
  local panel, image = child(go, 'Panel', 'Image')
  local rt = panel.transform
  expect_eq(rt.typeName, 'RectTransform', 'an image turns the transform into a rectangle')
  rt.anchorMin = V2(0, 0)
  rt.anchorMax = V2(1, 1)
  rt.sizeDelta = V2(-100, -200)
  expect_eq(rt.rect.width, 980, 'stretched width')
  expect_eq(rt.rect.height, 1720, 'stretched height')
  rt:SetInsetAndSizeFromParentEdge(engine.RectTransform.Edge.Top, 10, 300)
  local corners = rt:GetWorldCorners()
  expect_eq(#corners, 4, 'four corners')
  expect_eq(corners[2].y, 955, 'top-left corner 10 units (5 pixels) under the top')
  image.color = engine.Color(1, 0, 0, 0.5)
  expect_eq(image.color.a, 0.5, 'colour alpha')
  expect_true(image.rectTransform == rt, 'the same rectangle')
end)

test('a click reaches the button listeners until they are removed', function()
  engine.Screen.SetResolution(1080, 1920)
  local go = canvas()
  local bgo = child(go, 'Button', 'Image')
  local button = bgo:AddComponent('Button')
  expect_eq(button.typeName, 'Button', 'made by name')
  local clicks = {}
  local function onClick() clicks[#clicks + 1] = 'first' end
  button.onClick:AddListener(onClick)
  button.onClick:AddListener(function() clicks[#clicks + 1] = 'second' end)
  expect_eq(button.onClick.listenerCount, 2, 'two listeners')
  local es = engine.EventSystem.current or engine.SceneObject('EventSystem'):AddComponent('EventSystem')
  es:Click(V2(540, 960))
  step()
  expect_eq(table.concat(clicks, ','), 'first,second', 'both in order')
  expect_true(es.pointerData.pointerEnter == bgo, 'the pointer is over the button')
  button.onClick:RemoveListener(onClick)
  button.interactable = false
  es:Click(V2(540, 960))
  step()
  expect_eq(#clicks, 2, 'not interactable')
  button.interactable = true
  es:Click(V2(540, 960))
  step()
  expect_eq(table.concat(clicks, ','), 'first,second,second', 'only the remaining listener')
  button.onClick:RemoveAllListeners()
  expect_eq(button.onClick.listenerCount, 0, 'none left')
end)

test('slider values move the fill and raise onValueChanged', function()
  local go = canvas()
  local sgo, slider = child(go, 'Slider', 'Slider')
  sgo.transform.sizeDelta = V2(400, 20)
  local fill = child(sgo, 'Fill', 'Image')
  fill.transform.sizeDelta = V2(0, 0)
  slider.fillRect = fill.transform
  slider.maxValue = 10
  local seen = {}
  slider.onValueChanged:AddListener(function(v) seen[#seen + 1] = v end)
  slider.value = 2.5
  expect_eq(fill.transform.rect.width, 100, 'a quarter of 400')
  expect_eq(slider.normalizedValue, 0.25, 'normalised')
  slider.value = 99
  expect_eq(slider.value, 10, 'clamped')
  expect_eq(table.concat(seen, ','), '2.5,10.0', 'each change')
end)

test('texts, layers and sorting layers by name', function()
  local go = canvas()
  local _, text = child(go, 'Title', 'Text')
  text.text = '开始游戏'
  text.fontSize = 48
  text.alignment = engine.TextAnchor.MiddleCenter
  expect_eq(text.text, '开始游戏', 'UTF-8 kept')
  expect_eq(text.alignment, 4, 'middle centre')
  expect_eq(engine.LayerMask.GetMask('UI'), 32, 'the UI layer bit')
  expect_eq(engine.SortingLayer.NameToID('UI'), 1, 'sorting layer id')
  local c = go:GetComponent('Canvas')
  c.sortingLayerName = 'UI'
  expect_eq(c.sortingLayerID, 1, 'by name')
end)

test('animation states by name, played on scaled time', function()
  local go = engine.SceneObject('Animated')
  local anim = go:AddComponent('AnimationPlayer')
  anim.playAutomatically = false
  anim.cullingType = engine.AnimationCullingType.AlwaysAnimate
  local assets = engine.SceneObject('Assets'):AddComponent('AssetsMgr')
  assets:Startup(false, false, false)
  local clip
  assets:LoadAssetAsync('ui/uianimation.ab', 'panelopen', function(_, a) clip = a.animationClip end, false)
  for _ = 1, 100 do
    if clip then break end
    step()
  end
  expect_true(clip ~= nil, 'a clip from the bundle')
  anim:AddClip(clip, 'PanelOpen')
  anim.clip = clip
  expect_eq(anim.PanelOpen.length, clip.length, 'a state read by name')
  expect_true(anim:GetState('PanelOpen') == anim.PanelOpen, 'the same state')
  expect_eq(anim.Missing, nil, 'no such state')
  expect_true(anim:Play('PanelOpen'), 'played')
  expect_true(anim:IsPlaying('PanelOpen'), 'playing')
  step(clip.length + 0.05)
  expect_true(not anim.isPlaying, 'done after its length')
  expect_eq(go.transform.localScale.x, 1, 'last key applied')
end)
