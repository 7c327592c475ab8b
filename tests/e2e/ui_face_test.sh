#!/bin/bash
# End-to-end: what the face shows, on the installed stopwatch in a virtual X server, clicked with
# the pointer and timed by the fake uptime file of its device root.
#  - A reading past one hour shows the same digits whether it was reached straight or through a
#    stop and a resume; so does the time limit before and after a resume.
#  - A language change and back leaves a stopped face as it was, hands included.
#  - A fresh device root has its zone link: the current time is read without a zone error.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u
. "$(dirname "$0")/lib.sh"
e2e_enter "$0" "$@"

DIGITS=230x80+65+135 # the running time, hours included
FACE=360x260+0+100   # the face below the current time (which a minute tick may change)

# Start or resume at uptime $1; the ongoing icon tells that the click was handled.
run_from() {
    set_uptime "$1"
    click_top
    wait_for 10 icon_shown || fail "no start at uptime $1"
}
# Stop at uptime $1. A stop leaves the face of the latest frame, so a frame draws that time first.
stop_at() {
    set_uptime "$1"
    shot_still frame "$DIGITS"
    click_top
    wait_for 10 icon_gone || fail "no stop at uptime $1"
}
reset_face() {
    local resets
    resets=$(usage_count SW02 reset)
    click_bottom
    reset_done() { [ "$(usage_count SW02 reset)" -gt "$resets" ]; }
    wait_for 10 reset_done || fail "no reset"
}

e2e_start_wm
set_uptime 1000
e2e_launch_app || exit 1

# 1:02:06.00 straight.
run_from 1000
stop_at 4726
shot_still hour_straight "$DIGITS"

# A language change and back, on the stopped face (second hand at 36 degrees).
shot_still relayout_before "$FACE"
face_changed() { ! screen_matches "$OUT/relayout_before.png" "$FACE"; }
"$WATCHCTL" set db/menu_widget/language de_DE.UTF-8 >/dev/null
wait_for 10 face_changed || fail "the language did not change"
"$WATCHCTL" set db/menu_widget/language en_US.UTF-8 >/dev/null
wait_for 10 screen_matches "$OUT/relayout_before.png" "$FACE" ||
    fail "the stopped face changed through a language change and back ($(region_diff "$OUT/relayout_before.png" "$OUT/current.png" "$FACE") pixels)"

# 1:02:06.00 through a stop at 1:01:40.00 and a resume.
reset_face
run_from 2000
stop_at 5700
run_from 6000
stop_at 6026
shot_still hour_resumed "$DIGITS"
d=$(region_diff "$OUT/hour_straight.png" "$OUT/hour_resumed.png" "$DIGITS")
[ "$d" = 0 ] || fail "1:02:06.00 after a resume differs from 1:02:06.00 straight ($d pixels)"

# The time limit stops the stopwatch; a resume stops it again on the next frame.
reset_face
run_from 7000
set_uptime 20000
wait_for 10 icon_gone || fail "the time limit did not stop the stopwatch"
shot_still limit "$DIGITS"
releases=$(events ongoing_release "$APP_ID")
click_top
stopped_again() { [ "$(events ongoing_release "$APP_ID")" -gt "$releases" ]; }
wait_for 10 stopped_again || fail "the resume past the limit did not stop again"
shot_still limit_resumed "$DIGITS"
d=$(region_diff "$OUT/limit.png" "$OUT/limit_resumed.png" "$DIGITS")
[ "$d" = 0 ] || fail "2:59:59.99 after a resume differs from 2:59:59.99 at the limit ($d pixels)"

# The device root was seeded with the host's zone.
case "$(readlink "$WATCH_ROOT/opt/etc/localtime")" in
/usr/share/zoneinfo/?*) ;;
*) fail "no zone link in the device root" ;;
esac
! grep -q "timezone get error" "$WATCH_ROOT/log/$APP_ID.log" 2>/dev/null ||
    fail "the current time logged a zone error"

exit $FAILED
