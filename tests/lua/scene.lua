-- Scene components from scripts: the area hierarchy searched by id and kind, building markers,
-- the press and drag forwarder, visibility forwarding, the spinner and the tree set-up.

-- An indicator on a new object under `parent` (nil: a root). Children get theirs first, since a
-- node links the indicators its direct children have when it is created.
local function node(name, parent)
  local go = engine.SceneObject(name)
  if parent then go.transform:SetParent(parent.transform) end
  return go
end
local function indicate(go, id, kind)
  local a = go:AddComponent('AreaIndicator')
  a.id = id
  a.areaType = kind
  return a
end

test('GetArea searches depth first from the node itself, in child order', function()
  local school = node('School')
  local east, west, shed = node('East', school), node('West', school), node('Shed', school)
  local eastLab, westLab = node('EastLab', east), node('WestLab', west)
  local pump = node('Pump', shed) -- below a child without an indicator
  local lab1 = indicate(eastLab, 7, AreaType.Build)
  local lab2 = indicate(westLab, 7, AreaType.Build)
  indicate(pump, 9, AreaType.Device)
  local a1 = indicate(east, 2, AreaType.Area)
  indicate(west, 3, AreaType.Area)
  local root = indicate(school, 1, AreaType.School)
  expect_eq(#root.childArea, 2, 'the two children with indicators')
  expect_eq(root.selfTransform, school.transform, 'its own transform')
  expect_eq(root:GetTransform(), school.transform, 'GetTransform')
  local cases = {
    { 1, AreaType.School, root, 'the root itself' },
    { 7, AreaType.Build, lab1, 'the earlier branch of two' },
    { 2, AreaType.Area, a1, 'a child' },
    { 2, AreaType.Build, nil, 'the id with another kind' },
    { 1, AreaType.Device, nil, 'a kind no node has' },
    { 9, AreaType.Device, nil, 'an indicator below a child without one is not linked' },
  }
  for _, c in ipairs(cases) do expect_eq(root:GetArea(c[1], c[2]), c[3], c[4]) end
  expect_eq(lab2:GetArea(7, AreaType.Build), lab2, 'asked below the other branch')
end)

test('markers carry their ids', function()
  local go = engine.SceneObject('Markers')
  local rubbish = go:AddComponent('RubbishIndicator')
  rubbish.BuildingId = -3
  expect_eq(rubbish:GetBuildId(), '-3', 'decimal text')
  local sign = go:AddComponent('BuildSign')
  sign.BuildID, sign.BuildType = 'library', 4
  local wait = go:AddComponent('WaitBuildSign')
  wait.waitBuildID, wait.buildType = 'gym', 2
  expect_eq(sign.BuildID .. wait.waitBuildID .. sign.BuildType + wait.buildType, 'librarygym6', 'fields')
  expect_true(not engine.IsNull(go:AddComponent('AreaIndicatorMgr')), 'marker')
  expect_true(not engine.IsNull(go:AddComponent('RolePosIndctr')), 'marker')
end)

test('a DragAndPoint without a list calls back on press and ignores drags', function()
  local go = engine.SceneObject('Item')
  local drag = go:AddComponent('DragAndPoint')
  local presses = 0
  drag.UE:Add(function() presses = presses + 1 end)
  engine.SceneObject('Events'):AddComponent('EventSystem')
  step()
  local data = engine.EventSystem.current.pointerData
  drag:OnPointerDown(data)
  expect_eq(presses, 1, 'UE on press')
  drag:OnBeginDrag(data)
  drag:OnDrag(data)
  drag:OnEndDrag(data)
  expect_eq(presses, 1, 'drags call nothing')
end)

test('BindVisible forwards visibility to a dynamic behaviour', function()
  local listener = engine.SceneObject('Listener'):AddComponent('LuaDynamicBehaviour')
  local seen = {}
  local t = {}
  listener:Register('OnBecameVisible', t, function() seen[#seen + 1] = 'visible' end)
  listener:Register('OnBecameInvisible', t, function() seen[#seen + 1] = 'invisible' end)
  local tree = engine.SceneObject('Tree')
  local renderer = tree:AddComponent('Renderer')
  tree:AddComponent('BindVisible').ldb = listener
  renderer:SetVisible(true)
  renderer:SetVisible(false)
  expect_eq(table.concat(seen, ' '), 'visible invisible', 'both notifications')
end)

test('Rotate turns its object by 100/30 degrees a frame around y at 30 frames a second', function()
  local go = engine.SceneObject('Fan')
  go.transform.eulerAngles = engine.Vector3(10, 20, 0)
  go:AddComponent('Rotate')
  step(1 / 30, 1) -- Start, then the first turn
  for frame = 2, 4 do
    step(1 / 30, 1)
    local e = go.transform.eulerAngles
    expect_true(math.abs(e.y - (20 + frame * 100 / 30)) < 1e-3, 'y after frame ' .. frame .. ': ' .. e.y)
    expect_true(math.abs(e.x - 10) < 1e-3 and math.abs(e.z) < 1e-3, 'x and z kept')
  end
end)

test('RotateTask adds a tree runtime, an idle interval and moves to the origin in a second', function()
  engine.SceneObject('Timers'):AddComponent('Timer')
  local go = engine.SceneObject('Mover')
  go.transform.position = engine.Vector3(100, 0, -40)
  local task = go:AddComponent('RotateTask')
  step(0.25, 1) -- Start, then a quarter of the move
  expect_true(not engine.IsNull(go:GetComponent('BehaviorTree')), 'a behaviour-tree runtime')
  local item = Timer.Instance.timerItems[task.intervalId] or Timer.Instance.addedTimerItems[1]
  expect_true(item ~= nil, 'an interval timer')
  expect_eq(item.interval, 10, 'every 10 s')
  step(0.25, 1) -- half a second
  local half = 1 - math.sin(0.5 * math.pi / 2)
  expect_true(math.abs(go.transform.position.x - 100 * half) < 0.05, 'ease-out-sine at 0.5 s: ' .. go.transform.position.x)
  step(0.25, 3)
  expect_true(math.abs(go.transform.position.x) < 1e-4 and math.abs(go.transform.position.z) < 1e-4,
              'at the origin after a second')
  expect_eq(task.moving, false, 'done')
end)
