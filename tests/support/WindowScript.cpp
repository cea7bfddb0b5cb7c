/*
 * Produces the opening and closing text of a shell script that runs the player on its own X
 * server. The test puts its steps between the two parts, in one shell, because they share
 * variables such as $ppid.
 */
#include "support/WindowScript.h"

namespace tests {

std::string WindowScript::Begin(const std::string& player, int seconds, int screenWidth, int screenHeight) {
  // The display search starts between 300 and 799, by process id, and moves up past numbers in
  // use. Clicks scale by integer division: x 540 on a 1080 wide screen lands at 202 in a window
  // 405 wide.
  return R"(
set -u
n=$((300 + $$ % 500)); while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
trap 'kill $xpid 2>/dev/null' EXIT
export DISPLAY=:$n
for i in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
waitfor() { for i in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done; echo "never saw: $2"; return 1; }
clickat() {
  xdotool mousemove --window $wid $(($1 * WIDTH / )" +
         std::to_string(screenWidth) + R"()) $(($2 * HEIGHT / )" + std::to_string(screenHeight) + R"())
  sleep 0.2
  xdotool click 1
}
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" timeout -k 3 )" + std::to_string(seconds) + " " + player + R"( & ppid=$!
wid=$(timeout 30 xdotool search --sync --name '^Quillmere$' | head -1)
[ -n "$wid" ] || { echo 'no window appeared'; kill $ppid; exit 3; }
# A window that exists may not be mapped yet: its geometry comes a moment later.
for i in $(seq 100); do eval $(xdotool getwindowgeometry --shell $wid 2>/dev/null) && [ -n "${WIDTH:-}" ] && break; sleep 0.05; done
[ -n "${WIDTH:-}" ] || { echo 'the window never got a size'; kill $ppid; exit 3; }
echo "window ${WIDTH}x${HEIGHT}"
)";
}

std::string WindowScript::End() {
  // The status comes through timeout, which reports 124 when the limit ended the player with its
  // first signal.
  return R"(wait $ppid
echo "player exit $?"
)";
}

std::optional<MissingTool> CheckWindowTools() {
  // Checked in order, so with both tools missing only Xvfb is reported.
  if (auto missing = CheckExecutable("Xvfb", "/usr/bin/Xvfb")) return missing;
  return CheckExecutable("xdotool", "/usr/bin/xdotool");
}

}  // namespace tests
