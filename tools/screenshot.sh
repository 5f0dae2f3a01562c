#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png: the window under Xvfb on the virtual interface with an LED, after a
# recording of "x = ADC2, y = PWM-ADC2" (the LED's current against its voltage).
# Usage: tools/screenshot.sh [BUTTON_CAPTION [OUTPUT [X Y]]]
#   BUTTON_CAPTION  the recording (default: the current recording)
#   OUTPUT          the picture (default: docs/screenshot.png)
#   X Y             where the mouse rests on the window afterwards, to show the chart's cursor
#                   (default: off the window)
#        tools/screenshot.sh --compare [OUTPUT]
#                   a red LED's current against its voltage kept as a reference under a green
#                   LED's (default: docs/comparing.png)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
dravosta_install_packages "${DRAVOSTA_PACKAGES[@]}" xvfb xauth xdotool imagemagick
dravosta_build build -- dravosta dravosta-sim

caption=${1:-"x = ADC2, y = PWM-ADC2"}
compare=false
if [ "$caption" = "--compare" ]; then
    compare=true
    caption="x = ADC2, y = PWM-ADC2"
    set -- "$caption" "${2:-docs/comparing.png}"
fi
output=${2:-docs/screenshot.png}
hover_x=${3:-}
hover_y=${4:-}
work=$(mktemp -d)
display=:$(( 90 + RANDOM % 100 ))
cleanup() {
    kill "${app:-}" "${sim:-}" "${xvfb:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 800x700x24 -nolisten tcp &
xvfb=$!
build/dravosta-sim --circuit led --link "$work/com2" >/dev/null &
sim=$!
for _ in $(seq 100); do [ -L "$work/com2" ] && break; sleep 0.05; done

# A data folder of its own, so that neither the user's references nor their history show.
DISPLAY=$display TAVRIX_COM2="$work/com2" XDG_DATA_HOME="$work/data" build/dravosta &
app=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --name "Dravosta ATtiny85" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
sleep 1

# The run buttons stand at a fixed place in the window: the centre of each, in pixels.
case "$caption" in
    "x = PWM, y = ADC2") x=520 y=84 ;;
    "x = ADC2, y = ADC3") x=520 y=116 ;;
    "x = ADC2, y = PWM-ADC2") x=520 y=148 ;;
    "x = 0...50s, y = ADC2") x=520 y=180 ;;
    *) echo "screenshot: unknown button '$caption'" >&2; exit 2 ;;
esac
record() {
    DISPLAY=$display xdotool mousemove --window "$window" "$x" "$y" click 1
    # A sweep takes 256 ticks of about 100 ms; the time recording 50 s.
    case "$caption" in "x = 0...50s, y = ADC2") sleep 52 ;; *) sleep 29 ;; esac
}
record
if $compare; then
    DISPLAY=$display xdotool key --window "$window" ctrl+r
    # The green LED in place of the red one: the program finds the port again within a second.
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    build/dravosta-sim --circuit green-led --link "$work/com2" >/dev/null &
    sim=$!
    sleep 3
    record
fi
if [ -n "$hover_x" ]; then
    DISPLAY=$display xdotool mousemove --window "$window" "$hover_x" "$hover_y"
    sleep 0.5
else
    DISPLAY=$display xdotool mousemove 790 690
fi

mkdir -p "$(dirname "$output")"
DISPLAY=$display import -window "$window" "$output"
echo "wrote $output"
