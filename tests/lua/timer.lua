-- Timers from scripts: a timeout with its user data, an interval with a count, clearing, and
-- real time against game time. Frames run on the manual clock.
local function timer() return Timer.Instance end

-- The timer runs on the start-up object; make one for the suite.
local main = engine.SceneObject('Timers')
main:AddComponent('Timer')

test('a timeout fires once, after its delay, with its user data', function()
  local got = {}
  timer():SetTimeout(function(data) got[#got + 1] = data end, 0.5, { tag = 'payload' })
  step(0.1, 4)
  expect_eq(#got, 0, 'not before the delay')
  step(0.1, 2)
  expect_eq(#got, 1, 'fired')
  expect_eq(got[1].tag, 'payload', 'the same user data')
  step(0.1, 10)
  expect_eq(#got, 1, 'once only')
end)

test('an interval fires its number of times and a cleared timer stops', function()
  local ticks, other = 0, 0
  timer():SetInterval(function() ticks = ticks + 1 end, 0.2, 3)
  local id = timer():SetInterval(function() other = other + 1 end, 0.2, 0) -- 0: without end
  step(0.1, 20)
  expect_eq(ticks, 3, 'three ticks')
  expect_true(other > ticks, 'the endless one keeps going')
  timer():ClearTimer(id)
  local before = other
  step(0.1, 10)
  expect_eq(other, before, 'cleared')
end)

test('timer ids never repeat', function()
  local a = timer():SetTimeout(function() end, 1)
  local b = timer():SetTimeout(function() end, 1)
  expect_true(b > a, 'increasing ids')
  expect_eq(Timer.TimerId, b + 1, 'the next id')
end)

test('real-time timers run while game time is paused', function()
  local game, real = 0, 0
  engine.Time.timeScale = 0
  timer():SetTimeout(function() game = game + 1 end, 0.3)
  timer():SetTimeout(function() real = real + 1 end, 0.3, nil, true)
  step(0.1, 6)
  expect_eq(real, 1, 'real time passed')
  expect_eq(game, 0, 'game time stood still')
  engine.Time.timeScale = 1
  step(0.1, 6)
  expect_eq(game, 1, 'game time moves again')
end)

test('an error in a callback is logged and the timer goes on', function()
  local after = 0
  timer():SetTimeout(function() error('broken callback') end, 0)
  timer():SetTimeout(function() after = after + 1 end, 0)
  step()
  step()
  expect_eq(after, 1, 'the next callback ran')
end)
