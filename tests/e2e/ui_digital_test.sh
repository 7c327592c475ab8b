#!/bin/bash
# End-to-end: the digital presentation, reached and used with the real pointer, wheel and keys.
# A tap on the cue opens the round more-options selector: its title and value are read back from
# the screen; a wheel step lights the item's ring; Return switches to the digital face, and the
# menu opened again shows it. Then five laps on the fake clock, a tap on the lap lines opens the
# digital lap view, and a drag scrolls its list down to the oldest lap.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u
. "$(dirname "$0")/lib.sh"
e2e_enter "$0" "$@"

TEXTS=300x80+30+210  # title and value under the icon
RING=140x140+110+56  # the ring around the icon
HIGHLIGHT="rgb(255,106,61)"

set_uptime 100.00
e2e_start_wm
e2e_launch_app || exit 1

open_menu() {
    xdotool mousemove --window "$WIN" 352 180 click 1
    wait_for 5 screen_has_text "$TEXTS" "Change theme" || fail "the menu shows no legible title"
}
ring_lit() { [ "$(colour_pixels "$RING" "$HIGHLIGHT")" -gt 1000 ]; }

open_menu
screen_has_text "$TEXTS" "Analog" || fail "the menu does not show the analog presentation legibly"
ring_lit && fail "the ring is lit before any wheel step"
shot more_options_open
xdotool click 5
wait_for 5 ring_lit || fail "a wheel step does not light the item's ring"
shot more_options_selected

xdotool key --window "$WIN" Return
wait_for 5 eval '! screen_has_text "$TEXTS" "Change theme"' || fail "Return did not act on the item"
open_menu
screen_has_text "$TEXTS" "Digital" || fail "the menu does not show the digital presentation"
xdotool key --window "$WIN" Escape
wait_for 5 eval '! screen_has_text "$TEXTS" "Change theme"' || fail "the back key did not close the menu"

LIST=360x230+0+125  # the lap view's list, under its title
xdotool mousemove --window "$WIN" 180 250 click 1
wait_for 10 icon_shown || fail "the stopwatch did not start"
# Laps at 5.30, 12.45, 21.00, 30.20 and 41.65 s: splits 05.30, 07.15, 08.55, 09.20, 11.45.
take_laps 105.30 112.45 121.00 130.20 141.65
xdotool mousemove --window "$WIN" 180 200 click 1
wait_for 5 screen_has_text "$LIST" "00:11.45" || fail "the digital lap view does not show the newest lap"
screen_has_text "$LIST" "00:05.30" && fail "the oldest lap is shown before the list is scrolled"
shot digital_lap_view
drag 180 340 180 130
wait_for 5 screen_has_text "$LIST" "00:05.30" || fail "a drag did not scroll the digital lap list"
shot digital_lap_view_dragged

exit $FAILED
