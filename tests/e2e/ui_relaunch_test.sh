#!/bin/bash
# End-to-end: a launch of the minimised, running stopwatch brings the same app forward with a live
# face and the display lock held; a minimised or lowered window (the back key on the last view)
# pauses it and keeps it paused. Runs under the window manager that E2E_WM names.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u
. "$(dirname "$0")/lib.sh"
e2e_enter "$0" "$@"

DIGITS=230x80+65+135 # the running time, in window coordinates

# Hidden by $1 ("minimise" through the window manager, or "back" key): the window manager
# iconifies the window, the app pauses and stays paused.
hide_by() {
    case "$1" in
    minimise) xdotool windowminimize "$WIN" ;;
    back) press_back ;;
    esac
    wait_for 10 is_iconic || fail "$1: the window was not iconified"
    wait_for 10 lock_gone || fail "$1: the display lock is still held while iconified"
    sleep 0.5
    lock_gone || fail "$1: the app resumed while iconified"
}
# A launch request brings the app forward: the same process, the lock held, the face moving.
relaunch_after() {
    "$WATCHCTL" launch "$APP_ID" >/dev/null || fail "$1: watchctl launch failed"
    wait_for 10 lock_held || fail "$1: no display lock after the launch"
    sleep 0.5
    lock_held || fail "$1: the display lock was released right after the launch"
    [ "$(app_pid)" = "$APP_PID" ] || fail "$1: a second instance was started"
    shot_window "$1_a"
    sleep 0.5
    shot_window "$1_b"
    d=$(region_diff "$OUT/$1_a.png" "$OUT/$1_b.png" "$DIGITS")
    [ "${d:-0}" -gt 0 ] || fail "$1: the face is frozen after the launch"
}

e2e_start_wm
e2e_launch_app || exit 1

# Running on the real clock: no fake uptime file.
click_top
wait_for 10 lock_held || fail "the display lock was not taken after start"

for way in minimise back; do
    hide_by "$way"
    relaunch_after "$way"
done

exit $FAILED
