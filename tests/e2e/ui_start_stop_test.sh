#!/bin/bash
# End-to-end: the stopwatch UI launched through the platform in a virtual X server. A click on the
# top button starts it, a second click two seconds later stops it. Checks the usage log, the
# ongoing icon and the display lock, takes a screenshot of the running stopwatch, and checks that a
# second launch request reaches the running instance instead of starting another one.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u

APP_ID=com.vantrel.stopwatch-qx3
while [ $# -gt 0 ]; do
    case "$1" in
    --watchctl) WATCHCTL=$2; shift 2 ;;
    --ui) UI=$2; shift 2 ;;
    --stage) STAGE=$2; shift 2 ;;
    --manifest) MANIFEST=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --inner) INNER=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

if [ -z "${INNER:-}" ]; then
    for tool in xvfb-run matchbox-window-manager xdotool import python3; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 1; }
    done
    WATCH_ROOT=$(mktemp -d /tmp/stopwatch-e2e-XXXXXX)
    export WATCH_ROOT HOME=$WATCH_ROOT/home XDG_RUNTIME_DIR=$WATCH_ROOT/xdg-run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset ELM_ENGINE WAYLAND_DISPLAY
    xvfb-run -a -s "-screen 0 360x360x24" "$0" --inner --watchctl "$WATCHCTL" --ui "$UI" \
        --stage "$STAGE" --manifest "$MANIFEST" --out "$OUT"
    rc=$?
    [ "${WATCH_KEEP_ROOT:-0}" = 1 ] || rm -rf "$WATCH_ROOT"
    exit $rc
fi

# ---- inside the virtual X server ----
FAILED=0
fail() { echo "FAIL: $*" >&2; FAILED=1; }
WM_PID=
APP_PID=
cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID"
        for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$APP_PID" 2>/dev/null
    fi
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# The build tree as a package: the staged resources and the freshly built program.
PKG=$WATCH_ROOT/package
mkdir -p "$PKG/bin"
ln -s "$STAGE/res" "$PKG/res"
ln -s "$STAGE/shared" "$PKG/shared"
ln -s "$UI" "$PKG/bin/stopwatch-ui"
"$WATCHCTL" install-manifest "$MANIFEST" "$PKG" >/dev/null || { echo "cannot register the package" >&2; exit 1; }

# The pid of the running app, from the device tool; fails when it is not running.
app_pid() {
    "$WATCHCTL" apps 2>/dev/null | awk -v id="$APP_ID" '$1 == id { for (i = 1; i < NF; i++) if ($i == "running" && $(i + 1) == "pid") { print $(i + 2); found = 1 } } END { exit !found }'
}

matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
WM_PID=$!

"$WATCHCTL" launch "$APP_ID" || fail "watchctl launch failed"
wait_for 20 app_pid || { fail "the app did not start"; exit 1; }
APP_PID=$(app_pid)
wait_for 20 xdotool search --onlyvisible --name "^$APP_ID\$" || { fail "no window appeared"; exit 1; }
WIN=$(xdotool search --onlyvisible --name "^$APP_ID\$" | head -n1)
echo "app pid $APP_PID, window $WIN"

events() { grep -c " $1 $2" "$WATCH_ROOT/device/events.log" 2>/dev/null || true; }
lock_held() { [ -e "$WATCH_ROOT/device/display_lock/$APP_PID" ]; }
icon_shown() { [ -e "$WATCH_ROOT/device/ongoing/$APP_ID" ]; }
lock_gone() { ! lock_held; }
icon_gone() { ! icon_shown; }

# Let the first frame settle, then start with the top button.
sleep 0.5
xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_shown || fail "the ongoing icon was not shown after start"
wait_for 10 lock_held || fail "the display lock was not taken after start"

sleep 2
mkdir -p "$OUT"
import -window root "$OUT/stopwatch_e2e_running.png" || fail "screenshot failed"

xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_gone || fail "the ongoing icon is still shown after stop"
wait_for 10 lock_gone || fail "the display lock is still held after stop"
[ "$(events lock_request display)" -ge 1 ] || fail "no display lock request recorded"
[ "$(events lock_release display)" -ge 1 ] || fail "no display lock release recorded"
[ "$(events ongoing_request "$APP_ID")" -ge 1 ] || fail "no ongoing icon request recorded"
[ "$(events ongoing_release "$APP_ID")" -ge 1 ] || fail "no ongoing icon release recorded"
import -window root "$OUT/stopwatch_e2e_stopped.png" || fail "screenshot failed"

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
xdotool windowminimize "$WIN" 2>/dev/null
sleep 0.5
"$WATCHCTL" launch "$APP_ID" || fail "second watchctl launch failed"
active_is_app() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$WIN" ]; }
wait_for 10 xdotool search --onlyvisible --name "^$APP_ID\$" || fail "the window was not shown again"
wait_for 10 active_is_app || fail "the window was not raised and activated"
sleep 0.5
[ "$(app_pid)" = "$APP_PID" ] || fail "a second instance was started"
kill -0 "$APP_PID" 2>/dev/null || fail "the app ended after the second launch"

exit $FAILED
