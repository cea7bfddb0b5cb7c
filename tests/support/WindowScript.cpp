/*
 * Builds the text of a shell script that runs the player in a window; nothing is executed here.
 * The test puts its own commands between Begin and End and runs the whole in one shell, because
 * End relies on the variables ppid and xdir that Begin sets.
 */
#include "support/WindowScript.h"

#include "support/TestPlayer.h"

namespace tests {

std::string WindowScript::Begin(const std::string& player, int seconds, int screenWidth, int screenHeight,
                                const std::string& beforePlayer) {
  // The same limit goes into the watchdog's sleep and its message. The watchdog sleeps in the
  // background and waits, so a SIGTERM from the exit trap interrupts it at once and its own trap
  // can kill the sleep.
  const std::string limit = std::to_string(seconds);
  // clickat multiplies before dividing because shell arithmetic is in integers: x 200 on a 1080
  // wide screen in a 540 wide window gives 200 * 540 / 1080 = 100. The exit trap writes ${dog:-}
  // since the script may end before the watchdog exists, and set -u would reject an unset name.
  return R"(
set -u
xdir=$(mktemp -d)
# The server picks a free display itself and writes its number once it takes connections; what it
# says on its standard error is shown when the script ends.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xdir/display" 2>"$xdir/xvfb.log" & xpid=$!
trap 'kill ${dog:-} $xpid 2>/dev/null; wait $xpid 2>/dev/null; sed "s/^/Xvfb: /" "$xdir/xvfb.log" >&2; rm -rf "$xdir"' EXIT
for i in $(seq 200); do grep -q '^[0-9]' "$xdir/display" && break; kill -0 $xpid 2>/dev/null || break; sleep 0.05; done
n=$(head -1 "$xdir/display")
[ -n "$n" ] || { echo 'Xvfb did not start (its messages follow)'; exit 2; }
export DISPLAY=:$n
waitfor() { for i in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done; echo "never saw: $2"; return 1; }
clickat() {
  xdotool mousemove --window $wid $(($1 * WIDTH / )" +
         std::to_string(screenWidth) + R"()) $(($2 * HEIGHT / )" + std::to_string(screenHeight) + R"())
  sleep 0.2
  xdotool click 1
}

)" + beforePlayer + R"(
# The player is this shell's own child, so its pid names its window.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" )" + player + R"( & ppid=$!
# Stopped after the time limit: SIGTERM, then SIGKILL 3 s later.
( trap 'kill $s 2>/dev/null; exit 0' TERM
  sleep )" + limit + R"( & s=$!; wait $s
  echo 'the player ran past )" + limit + R"( s'; touch "$xdir/timed-out"; kill -TERM $ppid 2>/dev/null
  sleep 3 & s=$!; wait $s; kill -KILL $ppid 2>/dev/null ) & dog=$!
wid=$(timeout 30 xdotool search --sync --all --pid $ppid --name '^Quillmere$' | head -1)
[ -n "$wid" ] || { echo 'no window of the player appeared'; kill $ppid; exit 3; }
# A window that exists may not be mapped yet: its geometry comes a moment later.
for i in $(seq 100); do eval $(xdotool getwindowgeometry --shell $wid 2>/dev/null) && [ -n "${WIDTH:-}" ] && break; sleep 0.05; done
[ -n "${WIDTH:-}" ] || { echo 'the window never got a size'; kill $ppid; exit 3; }
echo "window ${WIDTH}x${HEIGHT}"
)";
}

std::string WindowScript::End() {
  // The watchdog runs in a subshell and cannot set a variable here, so it leaves the file
  // timed-out as its mark; that overrides whatever code the stopped player returned.
  return R"(wait $ppid
code=$?
[ -e "$xdir/timed-out" ] && code=124
echo "player exit $code"
)";
}

std::string PlayerOutput(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec) ? ReadFile(file) : std::string();
}

// Xvfb is checked first, so when both are missing only Xvfb is reported, and allowing a skip for
// xdotool alone does not skip the test.
std::optional<MissingTool> CheckWindowTools() {
  if (auto missing = CheckOnPath("Xvfb")) return missing;
  return CheckOnPath("xdotool");
}

}  // namespace tests
