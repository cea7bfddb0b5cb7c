-- Registers the first panel and opens it. Run it with `quillmere script` (see README.md beside it).
local ui = UIMgr.Instance
-- The template comes from the bundle "ui/uiprefab/firstpanel.ab" (the lower-case panel name).
ui:AddUIToCache(UICfg("FirstPanel", UIType.Normal, LoadSource.AssetBundle, "", "", true))
ui:Open("FirstPanel", { player = "headmaster" }, false, function(go)
  engine.Log.Info("first panel: shown as " .. go.name)
end)
