# Shared steps of the end-to-end tests: a virtual X server with a window manager, the build tree
# installed as a package in a device root of its own, the stopwatch launched through the platform,
# and screenshots compared region by region. Sourced by the test scripts.
#
# A test script calls `e2e_enter "$0" "$@"` first: outside the virtual X server it parses the
# arguments, makes the device root and runs the script again inside `xvfb-run`; inside it returns
# with WATCHCTL, UI, STAGE, MANIFEST, OUT and WATCH_ROOT set. E2E_WM chooses the window manager
# (matchbox by default, or openbox).

APP_ID=com.vantrel.stopwatch-qx3
FAILED=0
WM_PID=
APP_PID=
WIN=

fail() { echo "FAIL: $*" >&2; FAILED=1; }

e2e_parse_args() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --watchctl) WATCHCTL=$2; shift 2 ;;
        --ui) UI=$2; shift 2 ;;
        --stage) STAGE=$2; shift 2 ;;
        --manifest) MANIFEST=$2; shift 2 ;;
        --out) OUT=$2; shift 2 ;;
        --inner) E2E_INNER=1; shift ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
        esac
    done
}

e2e_enter() {
    local script=$1; shift
    e2e_parse_args "$@"
    if [ -n "${E2E_INNER:-}" ]; then
        trap e2e_cleanup EXIT
        e2e_install_package
        return 0
    fi
    local wm=${E2E_WM:-matchbox-window-manager}
    for tool in xvfb-run "$wm" xdotool import compare tesseract python3; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 1; }
    done
    WATCH_ROOT=$(mktemp -d /tmp/stopwatch-e2e-XXXXXX)
    export WATCH_ROOT HOME=$WATCH_ROOT/home XDG_RUNTIME_DIR=$WATCH_ROOT/xdg-run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset ELM_ENGINE WAYLAND_DISPLAY
    xvfb-run -a -s "-screen 0 360x360x24" "$script" --inner "$@"
    local rc=$?
    [ "${WATCH_KEEP_ROOT:-0}" = 1 ] || rm -rf "$WATCH_ROOT"
    exit $rc
}

e2e_cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID"
        for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$APP_PID" 2>/dev/null
    fi
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    wait 2>/dev/null
}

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
e2e_install_package() {
    local pkg=$WATCH_ROOT/package
    mkdir -p "$pkg/bin"
    ln -s "$STAGE/res" "$pkg/res"
    ln -s "$STAGE/shared" "$pkg/shared"
    ln -s "$UI" "$pkg/bin/stopwatch-ui"
    "$WATCHCTL" install-manifest "$MANIFEST" "$pkg" >/dev/null || { echo "cannot register the package" >&2; exit 1; }
}

e2e_start_wm() {
    local try
    for try in 1 2 3; do
        _e2e_try_wm && return 0
    done
    echo "the window manager did not start on $DISPLAY" >&2
    exit 1
}

# Starts the window manager and waits until it manages windows. A window manager announces
# itself on the root window once it does; a window mapped before that is never iconified or
# activated by it. A loaded machine can take many seconds to get there. Now and then a freshly
# started manager ends at once, with nothing in its log: that start fails, saying how it ended,
# and the caller starts another.
_e2e_try_wm() {
    local log=$WATCH_ROOT/wm.log rc
    case "${E2E_WM:-matchbox-window-manager}" in
    matchbox-window-manager) matchbox-window-manager -use_titlebar no >"$log" 2>&1 & ;;
    *) "$E2E_WM" >"$log" 2>&1 & ;;
    esac
    WM_PID=$!
    local end=$((SECONDS + 60))
    until wm_ready; do
        if ! kill -0 "$WM_PID" 2>/dev/null; then
            wait "$WM_PID"
            rc=$?
            echo "the window manager ended (status $rc) on $DISPLAY: $(cat "$log")" >&2
            WM_PID=
            return 1
        fi
        if [ $SECONDS -ge $end ]; then
            echo "the window manager is not ready after 60 s on $DISPLAY: $(cat "$log")" >&2
            exit 1
        fi
        sleep 0.1
    done
}

wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# The pid of the running app, from the device tool; fails when it is not running.
app_pid() {
    "$WATCHCTL" apps 2>/dev/null | awk -v id="$APP_ID" '$1 == id { for (i = 1; i < NF; i++) if ($i == "running" && $(i + 1) == "pid") { print $(i + 2); found = 1 } } END { exit !found }'
}

# Launches the stopwatch through the platform and waits until its window shows the face: sets
# APP_PID and WIN. Arguments of the form VAR=VALUE go into the environment of the app alone (a
# preloaded library, for instance), not into that of the commands that watch it. The waits are
# long because a start on a loaded machine can take many seconds; each ends as soon as what it
# waits for is there, or at once when the app has ended, with the app's log.
e2e_launch_app() {
    env "$@" "$WATCHCTL" launch "$APP_ID" || { fail "watchctl launch failed"; return 1; }
    wait_for 60 app_pid || { fail "the app did not start"; app_log; return 1; }
    APP_PID=$(app_pid)
    wait_while_alive 60 app_window || { fail "no window appeared"; app_log; return 1; }
    WIN=$(app_window)
    wait_while_alive 60 face_drawn || { fail "the face was not drawn"; app_log; return 1; }
    echo "app pid $APP_PID, window $WIN"
}

# The id of the app's mapped window; fails while there is none.
app_window() { xdotool search --onlyvisible --name "^$APP_ID\$" 2>/dev/null | head -n1 | grep .; }

# As wait_for, but gives up at once when the app has ended.
wait_while_alive() {
    local limit=$1; shift
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        kill -0 "$APP_PID" 2>/dev/null || { echo "the app (pid $APP_PID) has ended" >&2; return 1; }
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# The end of the app's log, for a failure message.
app_log() { tail -n 20 "$WATCH_ROOT/log/$APP_ID.log" >&2 2>/dev/null; }

events() { grep -c " $1 $2" "$WATCH_ROOT/device/events.log" 2>/dev/null || true; }
lock_held() { [ -e "$WATCH_ROOT/device/display_lock/$APP_PID" ]; }
icon_shown() { [ -e "$WATCH_ROOT/device/ongoing/$APP_ID" ]; }
lock_gone() { ! lock_held; }
icon_gone() { ! icon_shown; }

# Saves the whole screen to $OUT/$1.png.
shot() {
    mkdir -p "$OUT"
    import -window root "$OUT/$1.png" || fail "screenshot $1 failed"
}

# Number of pixels that differ between two screenshots inside a WxH+X+Y region.
region_diff() {
    local a=$1 b=$2 region=$3 tmp
    tmp=$(mktemp -d)
    convert "$a" -crop "$region" +repage "$tmp/a.png" && convert "$b" -crop "$region" +repage "$tmp/b.png" &&
        compare -metric AE "$tmp/a.png" "$tmp/b.png" null: 2>&1 | cut -d' ' -f1
    rm -rf "$tmp"
}

# Saves the app window alone to $OUT/$1.png (a decorating window manager may move it on screen).
shot_window() {
    mkdir -p "$OUT"
    import -window "$WIN" "$OUT/$1.png" || fail "screenshot $1 failed"
}

# Takes screenshots until two in a row agree inside region $2 (transitions have ended), at most
# for 5 s, and keeps the last as $OUT/$1.png.
shot_still() {
    local name=$1 region=$2 end=$((SECONDS + 5))
    shot "$name"
    while [ $SECONDS -lt $end ]; do
        sleep 0.2
        cp "$OUT/$name.png" "$OUT/$name.prev.png"
        shot "$name"
        [ "$(region_diff "$OUT/$name.prev.png" "$OUT/$name.png" "$region")" = 0 ] && break
    done
    rm -f "$OUT/$name.prev.png"
}

# True when region $2 of the screen now equals that of screenshot $1.
screen_matches() {
    shot current
    [ "$(region_diff "$1" "$OUT/current.png" "$2")" = 0 ]
}

# The stopwatch clock: the fake uptime file of the device root, in seconds. Replaced in one step,
# so the app never reads a half-written file.
set_uptime() {
    mkdir -p "$WATCH_ROOT/proc"
    printf '%s 1.00\n' "$1" >"$WATCH_ROOT/proc/uptime.new" && mv "$WATCH_ROOT/proc/uptime.new" "$WATCH_ROOT/proc/uptime"
}

# The two buttons, clicked with the pointer.
click_top() { xdotool mousemove --window "$WIN" 180 255 click 1; }
click_bottom() { xdotool mousemove --window "$WIN" 180 315 click 1; }

# True once the app window shows its face (the top button is drawn): clicks reach it from then on.
face_drawn() {
    import -window "$WIN" "$WATCH_ROOT/face_drawn.png" 2>/dev/null &&
        [ "$(convert "$WATCH_ROOT/face_drawn.png" -format '%[fx:p{180,255}.r + p{180,255}.g + p{180,255}.b > 0.1]' info: 2>/dev/null)" = 1 ]
}

# The back key, pressed on the keyboard while the pointer is over the app window.
press_back() { xdotool mousemove --window "$WIN" 180 100 key Escape; }

# The window manager's state of the app window: Normal, Iconic or Withdrawn.
wm_state() { xprop -id "$WIN" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
is_iconic() { [ "$(wm_state)" = Iconic ]; }

# Number of usage-log records with feature $1 (and extra $2 when given).
usage_count() {
    "$WATCHCTL" usage-log --json | python3 -c '
import json, sys
feature, extra = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else None)
n = 0
for line in sys.stdin:
    if line.strip():
        r = json.loads(line)
        n += r.get("feature") == feature and (extra is None or r.get("extra") == extra)
print(n)
' "$@"
}
usage_count_is() { [ "$(usage_count "${@:2}")" = "$1" ]; }

# Takes a lap at each of the given uptimes (seconds) with the bottom button, waiting for each in
# the usage log.
take_laps() {
    local t n
    for t in "$@"; do
        set_uptime "$t"
        n=$(($(usage_count SW04) + 1))
        click_bottom
        wait_for 10 usage_count_is "$n" SW04 || fail "the lap at uptime $t was not recorded"
    done
}

# Moves the real pointer from ($1,$2) to ($3,$4) in the app window, one move every 10 px with a
# short pause, as a finger would.
move_pointer() {
    local x0=$1 y0=$2 x1=$3 y1=$4 dx dy steps i
    dx=$((x1 > x0 ? x1 - x0 : x0 - x1)) dy=$((y1 > y0 ? y1 - y0 : y0 - y1))
    steps=$(((dx > dy ? dx : dy) / 10 + 1))
    for i in $(seq 1 "$steps"); do
        xdotool mousemove --window "$WIN" $((x0 + (x1 - x0) * i / steps)) $((y0 + (y1 - y0) * i / steps))
        sleep 0.02
    done
}

# Drags with the real pointer from ($1,$2) to ($3,$4): button down, moves, button up.
drag() {
    xdotool mousemove --window "$WIN" "$1" "$2" mousedown 1
    move_pointer "$@"
    xdotool mouseup 1
}

# Text read back from a WxH+X+Y region of the screen (light text on a dark ground).
screen_text() {
    local tmp
    tmp=$(mktemp -d)
    import -window root "$tmp/screen.png" &&
        convert "$tmp/screen.png" -crop "$1" +repage -colorspace Gray -negate -resize 300% "$tmp/text.png" &&
        tesseract "$tmp/text.png" - 2>/dev/null
    rm -rf "$tmp"
}
screen_has_text() { screen_text "$1" | grep -qF "$2"; }

# Number of pixels of colour $2 (an ImageMagick colour, within 10 %) in a WxH+X+Y region of the
# screen.
colour_pixels() {
    local tmp
    tmp=$(mktemp -d)
    import -window root "$tmp/screen.png" &&
        convert "$tmp/screen.png" -crop "$1" +repage -alpha set -fuzz 10% -transparent "$2" \
            -alpha extract -negate -format '%[fx:round(mean*w*h)]' info:
    rm -rf "$tmp"
}
