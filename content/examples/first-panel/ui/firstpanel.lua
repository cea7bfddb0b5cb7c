-- The first panel's script: the UI manager calls these functions by name on the panel's object.
function Awake()
  -- A click on the button reaches this function through the button's event listener.
  UIEventListener.Get(self.gameObject:Find("Hello")).onClick = function(go)
    engine.Log.Info("first panel: clicked " .. go.name)
    UIMgr.Instance:Close("FirstPanel")
  end
end

function OnOpen(param)
  self.gameObject:Find("Hello/Label"):GetComponent("Text").text = "Hello, " .. tostring(param and param.player)
  engine.Log.Info("first panel: opened for " .. tostring(param and param.player))
end

function OnClose()
  engine.Log.Info("first panel: closed")
  Main.Quit()
end
