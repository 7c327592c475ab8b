#!/bin/bash
# End-to-end: the stopwatch UI launched through the platform in a virtual X server. A click on the
# top button starts it, a second click two seconds later stops it. Checks the usage log, the
# ongoing icon and the display lock, takes a screenshot of the running stopwatch, and checks that a
# second launch request reaches the running instance instead of starting another one. On this
# display, which offers no direct rendering, the software engine is chosen before any GL library
# is loaded.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u
. "$(dirname "$0")/lib.sh"
e2e_enter "$0" "$@"

e2e_start_wm
e2e_launch_app || exit 1

# No GL library is mapped: the virtual X server could only offer a software rasteriser.
gl_libs=$(grep -oE '/[^ ]*(libGL|libGLX|libEGL|libLLVM|/dri/|gl_x11)[^ ]*' "/proc/$APP_PID/maps" | sort -u)
[ -z "$gl_libs" ] || fail "GL libraries mapped on a display without direct rendering: $gl_libs"

# Start with the top button.
xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_shown || fail "the ongoing icon was not shown after start"
wait_for 10 lock_held || fail "the display lock was not taken after start"

sleep 2
shot stopwatch_e2e_running

xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_gone || fail "the ongoing icon is still shown after stop"
wait_for 10 lock_gone || fail "the display lock is still held after stop"
[ "$(events lock_request display)" -ge 1 ] || fail "no display lock request recorded"
[ "$(events lock_release display)" -ge 1 ] || fail "no display lock release recorded"
[ "$(events ongoing_request "$APP_ID")" -ge 1 ] || fail "no ongoing icon request recorded"
[ "$(events ongoing_release "$APP_ID")" -ge 1 ] || fail "no ongoing icon release recorded"
shot stopwatch_e2e_stopped

# The usage log: SW02 "start" then "stop".
usage() {
    "$WATCHCTL" usage-log --json | python3 -c '
import json, sys
for line in sys.stdin:
    line = line.strip()
    if line:
        r = json.loads(line)
        print(r.get("feature"), r.get("extra"))
'
}
usage_has_stop() { usage | grep -q '^SW02 stop'; }
wait_for 10 usage_has_stop
LOG=$(usage)
echo "usage log:"; echo "$LOG"
[ "$(echo "$LOG" | grep '^SW02' | head -n2 | tr '\n' ' ')" = "SW02 start SW02 stop " ] || fail "usage log is not SW02 start, stop"

# A second launch request reaches the running instance: same pid, window raised.
# The launch comes once the window manager has iconified the window: a request that came first
# would find the window shown and leave it to be iconified after.
xdotool windowminimize "$WIN" 2>/dev/null
wait_for 10 is_iconic || fail "the window was not iconified"
"$WATCHCTL" launch "$APP_ID" || fail "second watchctl launch failed"
active_is_app() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$WIN" ]; }
wait_for 10 xdotool search --onlyvisible --name "^$APP_ID\$" || fail "the window was not shown again"
wait_for 10 active_is_app || fail "the window was not raised and activated"
sleep 0.5
[ "$(app_pid)" = "$APP_PID" ] || fail "a second instance was started"
kill -0 "$APP_PID" 2>/dev/null || fail "the app ended after the second launch"

exit $FAILED
