// The player's display flags: --screen, --click and --screenshot without a display, their bad
// values, and --window under a real X server (Xvfb) clicked with xdotool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/Command.h"
#include "support/Requirements.h"
#include "support/TestPlayer.h"
#include "support/WindowScript.h"

namespace {

// A canvas with a centred 480 x 160 button; a click prints and quits.
constexpr const char* kButtonScript = R"(
local V2 = engine.Vector2
local go = engine.SceneObject('Canvas')
go:AddComponent('Canvas')
local scaler = go:AddComponent('CanvasScaler')
scaler.uiScaleMode = engine.CanvasScaler.ScaleMode.ScaleWithScreenSize
scaler.referenceResolution = V2(1080, 1920)
go:AddComponent('GraphicRaycaster')
local b = engine.SceneObject('Button')
b:SetParent(go, false)
b:AddComponent('Image').color = engine.Color(0.2, 0.6, 0.9, 1)
b.transform.sizeDelta = V2(480, 160)
local label = engine.SceneObject('Label')
label:SetParent(b, false)
local text = label:AddComponent('Text')  -- makes the transform a rectangle
label.transform.anchorMin = V2(0, 0)
label.transform.anchorMax = V2(1, 1)
label.transform.sizeDelta = V2(0, 0)
text.text, text.fontSize, text.color, text.alignment = '开始 Start', 56, engine.Color(1, 1, 1, 1), engine.TextAnchor.MiddleCenter
b:AddComponent('Button').onClick:AddListener(function()
  print('button clicked in frame ' .. engine.Time.frameCount)
  if QUIT_ON_CLICK then Main.Quit() end
end)
)";

// Width and height from a PNG's header.
bool PngSize(const std::string& bytes, uint32_t& w, uint32_t& h) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return false;
  auto be = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  w = be(16);
  h = be(20);
  return true;
}

class DisplayTest : public ::testing::Test {
 protected:
  tests::TempDir dir;
  std::string Script(const std::string& prefix = "") {
    const auto file = dir.path() / "button.lua";
    tests::WriteFile(file, prefix + kButtonScript);
    return file.string();
  }
  std::string Player(const std::string& command, const std::string& args) {
    return tests::PlayerBinary() + " " + command + " --package " + tests::DemoPackageDir().string() + " --data " +
           (dir.path() / "data").string() + " " + args;
  }
};

TEST_F(DisplayTest, ClicksReachTheScriptAndScreenshotsTakeTheScreenSize) {
  struct Case {
    const char* screen;
    const char* click;  // the button's centre on that screen
    uint32_t w, h;
  };
  for (const Case c : {Case{"540x960", "270,480", 540, 960}, Case{"1170x2532", "585,1266", 1170, 2532}}) {
    const auto png = dir.path() / (std::string("shot-") + c.screen + ".png");
    const auto r = tests::RunCommand(Player("script " + Script(), std::string("--fps 0 --frames 20 --screen ") + c.screen +
                                                                      " --click " + c.click + "@5 --click 5,5@8 --screenshot " +
                                                                      png.string() + " --screenshot-frame 12"));
    EXPECT_EQ(r.status, 0) << r.output;
    // Pressed in frame 5, released (and so clicked) in frame 6; the corner click hits nothing.
    EXPECT_NE(r.output.find("button clicked in frame 6\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("button clicked in frame 9"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Screenshot of frame 12 written to " + png.string()), std::string::npos) << r.output;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PngSize(tests::ReadFile(png), w, h)) << png;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // Without --screenshot-frame the last frame is taken.
  const auto last = dir.path() / "last.png";
  const auto r = tests::RunCommand(Player("script " + Script(), "--fps 0 --frames 7 --screenshot " + last.string()));
  EXPECT_NE(r.output.find("Screenshot of frame 7 written"), std::string::npos) << r.output;
}

TEST_F(DisplayTest, BadValuesAreRefusedWithTheirForm) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--screen 1080", "expected WxH"},
      {"--screen 0x100", "expected WxH"},
      {"--screen 16384x16384", "1 to 4096 pixels"},  // a frame of 1 GB: more than a phone has
      {"--click 10,10", "expected X,Y@FRAME"},
      {"--click 10,10@0", "expected X,Y@FRAME"},
  };
  for (const auto& c : cases) {
    const auto r = tests::RunCommand(Player("script " + Script(), std::string("--fps 0 --frames 2 ") + c.args));
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
  const auto r = tests::RunCommand(Player("script " + Script(), "--fps 0 --frames 3 --screenshot " +
                                                                    (dir.path() / "never.png").string() +
                                                                    " --screenshot-frame 10"));
  EXPECT_NE(r.output.find("the run ended after 3 frames, before frame 10"), std::string::npos) << r.output;
}

TEST_F(DisplayTest, WindowUnderXvfbTakesAnXdotoolClick) {
  QM_REQUIRE_WINDOW();
  // The window is found by its title and clicked in its middle, where the button is.
  const auto out = dir.path() / "player.txt";
  const std::string player =
      Player("script " + Script("QUIT_ON_CLICK = true\n"), "--window --frames 1800") + " > " + out.string() + " 2>&1";
  const std::string shell = tests::WindowScript::Begin(player, 60) + "clickat 540 960\n" + tests::WindowScript::End();
  tests::WriteFile(dir.path() / "window.sh", shell);
  const auto r = tests::RunCommand("bash " + (dir.path() / "window.sh").string());
  const std::string log = tests::ReadFile(out);
  // The 1080 x 1920 screen is scaled down to fit the 1024-pixel-high display.
  EXPECT_NE(r.output.find("window 576x1024"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("player exit 0"), std::string::npos) << r.output << log;
  EXPECT_NE(log.find("button clicked in frame"), std::string::npos) << log;
}

// What a window manager sends when a person closes a window: WM_DELETE_WINDOW in a WM_PROTOCOLS
// client message (there is no window manager on the bare X server), sent through libX11.
constexpr const char* kCloseWindowPy = R"PY(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
if not d: sys.exit("no display")
ev = ClientMessage()
ev.type = 33  # ClientMessage
ev.window = int(sys.argv[1])
ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
ev.format = 32
ev.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
ok = x.XSendEvent(d, ev.window, 0, 0, ctypes.byref(ev))
x.XFlush(d)
x.XCloseDisplay(d)
print("close sent" if ok else "close not sent")
)PY";

TEST_F(DisplayTest, ClosingTheWindowQuitsThePlayer) {
  QM_REQUIRE_WINDOW();
  QM_REQUIRE(tests::CheckExecutable("python3", "/usr/bin/python3"));
  tests::WriteFile(dir.path() / "close.py", kCloseWindowPy);
  // Left alone the run would last 100,000 frames (about half an hour at 60 per second); the
  // script's time-out ends it after 20 s.
  const auto out = dir.path() / "player.txt";
  const std::string player = Player("script " + Script(), "--window --frames 100000") + " > " + out.string() + " 2>&1";
  const std::string shell = tests::WindowScript::Begin(player, 20) + "python3 " + (dir.path() / "close.py").string() +
                            " $wid\n" + tests::WindowScript::End();
  tests::WriteFile(dir.path() / "close.sh", shell);
  const auto r = tests::RunCommand("bash " + (dir.path() / "close.sh").string());
  const std::string log = tests::ReadFile(out);
  EXPECT_NE(r.output.find("close sent"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("player exit 0"), std::string::npos) << r.output << log;
  EXPECT_NE(log.find("The window was closed."), std::string::npos) << log;
}

}  // namespace
