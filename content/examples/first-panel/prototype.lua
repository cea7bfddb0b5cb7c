-- The same panel made from a Lua table instead of a bundle: a template table has the shape of a
-- template file, so a panel can be tried out before it goes to the content tool.
local template = engine.ObjectTemplate.FromTable("FirstPanel", {
  name = "FirstPanel", layer = 5, rect = {},
  components = { { type = "LuaUIBase", fields = { luaFile = "ui.firstpanel" } } },
  children = {
    { name = "Background", layer = 5,
      rect = { anchorMin = { 0, 0 }, anchorMax = { 1, 1 }, offsetMin = { 0, 0 }, offsetMax = { 0, 0 } },
      components = { { type = "Image", fields = { color = { 0.12, 0.2, 0.3, 1 } } } } },
    { name = "Hello", layer = 5,
      rect = { anchorMin = { 0.5, 0.5 }, anchorMax = { 0.5, 0.5 }, sizeDelta = { 720, 200 } },
      components = { { type = "Image", fields = { color = { 0.9, 0.6, 0.2, 1 } } }, { type = "Button" } },
      children = {
        { name = "Label", layer = 5,
          rect = { anchorMin = { 0, 0 }, anchorMax = { 1, 1 }, offsetMin = { 0, 0 }, offsetMax = { 0, 0 } },
          components = { { type = "Text", fields = { text = "Hello", fontSize = 72, color = { 1, 1, 1, 1 },
                                                     alignment = "MiddleCenter", raycastTarget = false } } } } } } },
})
local cfg = UICfg("FirstPanel", UIType.Normal, LoadSource.AssetBundle, "", "", true)
cfg.template = template  -- a registered panel with its template already there loads nothing
UIMgr.Instance:AddUIToCache(cfg)
UIMgr.Instance:Open("FirstPanel", { player = "prototype" })
