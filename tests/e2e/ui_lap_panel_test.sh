#!/bin/bash
# End-to-end: the lap panel pulled up with the real pointer. Five laps are taken on the fake
# clock; a drag up from the bottom edge (button down, moves, button up) shrinks the face on a
# black ground and opens the panel, and the lap times are read back from the screen. The wheel
# and a drag on the list then scroll it.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u
. "$(dirname "$0")/lib.sh"
e2e_enter "$0" "$@"

LIST=360x230+0+125  # the panel's list, under its title

set_uptime 100.00
e2e_start_wm
e2e_launch_app || exit 1

xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_shown || fail "the stopwatch did not start"
# Laps at 5.30, 12.45, 21.00, 30.20 and 41.65 s: splits 05.30, 07.15, 08.55, 09.20, 11.45.
take_laps 105.30 112.45 121.00 130.20 141.65
shot lap_panel_closed
screen_has_text "$LIST" "00:11.45" && fail "lap rows are on screen before the panel is pulled up"

# Half way up, the face behind the panel has shrunk: the screen's ground shows around it, black.
xdotool mousemove --window "$WIN" 180 354 mousedown 1
move_pointer 180 354 180 200
sleep 0.5
shot lap_panel_half
[ "$(colour_pixels 120x12+120+2 'rgb(0,0,0)')" = 1440 ] || fail "the ground around the shrunk face is not black"
move_pointer 180 200 180 40
xdotool mouseup 1
wait_for 10 usage_count_is 1 SW03 || fail "the panel did not open fully"
wait_for 5 screen_has_text "$LIST" "00:11.45" || fail "the newest lap is not on the open panel"
shot lap_panel_open
screen_has_text "$LIST" "00:08.55" || fail "the third lap is not on the open panel"

# The wheel scrolls the list down to the oldest lap...
xdotool mousemove --window "$WIN" 180 240 click 5 click 5 click 5
wait_for 5 screen_has_text "$LIST" "00:05.30" || fail "the wheel did not bring the oldest lap into view"
screen_has_text "$LIST" "00:11.45" && fail "the newest lap is still shown after the wheel"
shot lap_panel_wheel
# ...and a drag down on the list scrolls it back up to the fourth lap.
screen_has_text "$LIST" "00:09.20" && fail "the fourth lap is shown before the drag"
drag 180 150 180 350
wait_for 5 screen_has_text "$LIST" "00:09.20" || fail "a drag on the list did not scroll it back"
shot lap_panel_dragged

exit $FAILED
