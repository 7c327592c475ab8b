#!/bin/bash
# End-to-end: the wall clock jumps while the stopwatch runs. The stopwatch UI runs under libfaketime
# with its wall clock set three hours ahead and then five hours behind the true time (the monotonic
# clock and the kernel's uptime stay true, as on a device whose time is set). The running stopwatch keeps
# counting, and once stopped its face reads the true elapsed time; the current-time text shows the
# moved wall clock from its next minute tick on. Both are read back from the screen with OCR.
#
# Arguments: --watchctl BIN --ui BIN --stage DIR --manifest FILE --out DIR
set -u
. "$(dirname "$0")/lib.sh"
e2e_enter "$0" "$@"

FAKETIME_LIB=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n1)
[ -n "$FAKETIME_LIB" ] || { echo "libfaketime is missing (scripts/install-deps installs it)" >&2; exit 1; }
command -v tesseract >/dev/null || { echo "tesseract is missing (scripts/install-deps installs it)" >&2; exit 1; }

OFFSET_FILE=$WATCH_ROOT/faketime-offset
OFFSET=0
# Moves the app's wall clock to OFFSET seconds from the true time.
set_wall_offset() {
    OFFSET=$1
    printf '%+d\n' "$OFFSET" >"$OFFSET_FILE"
}
uptime_now() { cut -d' ' -f1 /proc/uptime; }
# The wall clock as the app sees it, as the current-time text writes it in the 24-hour form.
app_clock() { date -d "@$(($(date +%s) + OFFSET - ${1:-0}))" +%H%M; }

# Text read from a region WxH+X+Y of a new screenshot; the channel picks the digits' colour.
ocr() {
    local region=$1 channel=$2 chars=$3 tmp
    tmp=$(mktemp -d)
    import -window root "$tmp/s.png" &&
        convert "$tmp/s.png" -crop "$region" +repage -channel "$channel" -separate +channel \
            -negate -resize 300% -threshold 45% "$tmp/r.png" &&
        tesseract "$tmp/r.png" - --psm 7 -c tessedit_char_whitelist="$chars" 2>/dev/null
    rm -rf "$tmp"
}
# The current-time text as four digits HHMM, or nothing. Its separator is the ratio sign, which OCR
# reads as ':', as nothing, or as a fifth digit in the middle.
shown_clock() {
    ocr 110x30+125+58 R "0123456789:" | python3 -c '
import re, sys
found = []
for token in re.findall(r"[0-9:]+", sys.stdin.read()):
    digits = token.replace(":", "")
    if len(digits) == 5 and ":" not in token:
        digits = digits[:2] + digits[3:]
    if len(digits) == 4:
        found.append(digits)
print(found[-1] if found else "")'
}
# Minutes and seconds of the running time as "MM:SS" (the hand and the orange hundredths drop out in
# the blue channel).
shown_time() { ocr 240x64+60+140 B "0123456789:" | grep -oE '[0-9]{2}:[0-9]{2}' | head -n1; }
clock_is() { local c; c=$(shown_clock); [ "$c" = "$(app_clock)" ] || [ "$c" = "$(app_clock 3)" ]; }
digits_region() { import -window root -crop 240x64+60+140 +repage "$1"; }

mkdir -p "$OUT"
"$WATCHCTL" set db/menu_widget/regionformat_time1224 2 >/dev/null || fail "cannot choose the 24-hour clock"
# Launched with the wall clock at second 40 of a minute: the first minute tick comes about 20 s
# later, after both jumps even on a busy machine (else the next tick, a minute on, shows it).
set_wall_offset $(((40 - $(date +%s) % 60 + 60) % 60))
e2e_start_wm
e2e_launch_app LD_PRELOAD="$FAKETIME_LIB" FAKETIME_TIMESTAMP_FILE="$OFFSET_FILE" \
    FAKETIME_CACHE_DURATION=1 FAKETIME_DONT_FAKE_MONOTONIC=1 || exit 1
BASE=$OFFSET

wait_for 10 clock_is || fail "the current time reads '$(shown_clock)', the app's clock is $(app_clock)"

u0=$(uptime_now)
xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_shown || fail "the stopwatch did not start"
u1=$(uptime_now)

for jump in 10800 -18000; do
    set_wall_offset $((BASE + jump))
    sleep 1
    digits_region "$OUT/wall_clock_a.png"
    sleep 0.5
    digits_region "$OUT/wall_clock_b.png"
    [ "$(compare -metric AE "$OUT/wall_clock_a.png" "$OUT/wall_clock_b.png" null: 2>&1 | cut -d' ' -f1)" != 0 ] ||
        fail "the running time stood still after the wall clock moved by $jump s"
done

# The minute tick writes the moved clock.
wait_for 65 clock_is || fail "the current time reads '$(shown_clock)' after the jumps, the app's clock is $(app_clock)"

u2=$(uptime_now)
xdotool mousemove --window "$WIN" 180 255 click 1
wait_for 10 icon_gone || fail "the stopwatch did not stop"
u3=$(uptime_now)
sleep 0.3
shot wall_clock_stopped
shown=$(shown_time)
echo "stopped after ${u2}-${u1} .. ${u3}-${u0} s of uptime; the face reads '$shown'"
python3 - "$shown" "$u0" "$u1" "$u2" "$u3" <<'EOF' || fail "the face does not read the true elapsed time"
import sys
shown, u0, u1, u2, u3 = sys.argv[1], *map(float, sys.argv[2:])
m, s = (int(x) for x in shown.split(":")) if ":" in shown else (-1, 0)
# Whole seconds shown, truncated; the true time lies between the two clicks' bounds.
sys.exit(0 if int(u2 - u1) <= m * 60 + s <= int(u3 - u0) + 1 else 1)
EOF

exit $FAILED
