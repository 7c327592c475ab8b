#!/bin/bash
# End-to-end: the more-options menu used with the real pointer, wheel and keys. A tap on the cue
# opens the round selector: its title and value are read back from the screen; a wheel step
# lights the item's ring; Return switches the presentation, and the menu opened again shows it.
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
sleep 0.5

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

exit $FAILED
