#!/usr/bin/env bash
# Opens DUVANT's editor in Ardour 7's GUI on a private Xvfb display, the way a user does: the mixer,
# a double-click on the plug-in in the track's strip. Then checks that the plug-in's own X11 window
# sits inside Ardour's plug-in window at 998 x 386 and shows the panel (pixel probes), that a click
# on a switch and a knob drag reach Ardour as parameter changes (saved in the session), that the
# corner resizer resizes Ardour's window, that Ardour quits with the editor open, and that the
# saved session opens the editor again at its last size.
# Usage: ardour-gui-check.sh <DUVANT.vst3> <work folder> [copy of the plug-in window.png]
# Exits 77 (skipped) when Ardour's GUI itself does not come up; 1 on any fault of ours.
set -euo pipefail
bundle=$1
work=$2
keep=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
start=$SECONDS
xvfb=""
gui=""

fail() {
  echo "FAIL: $*" >&2
  [ -n "$xvfb" ] && import -window root "$work/failure.png" 2>/dev/null && echo "screen: $work/failure.png" >&2
  [ -f "$work/ardour.log" ] && tail -n 30 "$work/ardour.log" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  [ -f "$work/ardour.log" ] && tail -n 30 "$work/ardour.log"
  exit 77
}

for tool in ardour ardour7-lua Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh hosts installs it)"
done

# Ardour's scan cache, configuration and session stay inside the work folder, never the user's.
"$here/ardour-check.sh" scan "$bundle" "$work" >/dev/null 2>"$work.scan-errors" || {
  cat "$work.scan-errors" >&2
  fail "Ardour's scanner did not index the bundle"
}
rm -f "$work.scan-errors"
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export VST3_PATH=$work/vst3
mkdir -p "$XDG_DATA_HOME"
timeout 30 ardour7-lua "$here/ardour-gui-session.lua" "$work/session" >"$work/session.log" 2>&1 ||
  { cat "$work/session.log" >&2; fail "could not make the session"; }

# A configuration of a user who has run Ardour before: no first-run wizard, no memory warning, and
# the dummy audio backend started without the audio setup dialog.
config=$XDG_CONFIG_HOME/ardour7
mkdir -p "$config"
touch "$config/.a7"
echo '<instant><no-memory-warning/></instant>' >"$config/instant.xml"
cat >"$config/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="Silence" output-device="Silence" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" active="1" use-buffered-io="0" midi-option="No MIDI I/O"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

cleanup() {
  # Only the processes started here, by their ids: Ardour in its own process group, then Xvfb.
  if [ -n "$gui" ] && kill -0 "$gui" 2>/dev/null; then
    kill -- "-$gui" 2>/dev/null || true
    sleep 1
    kill -9 -- "-$gui" 2>/dev/null || true
  fi
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# A display number nobody uses: Xvfb picks it and writes it to the descriptor.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

# Reads pixel x,y of a PNG as "r g b".
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
# Whether pixel x,y of a PNG is within 24 of "r g b" in each channel; sets got to what it is.
near() {
  local r g b i d
  read -r r g b < <(pixel "$1" "$2" "$3")
  got="$r,$g,$b"
  local want=($4) have=("$r" "$g" "$b")
  for i in 0 1 2; do
    d=$((${have[i]:-999} - want[i]))
    [ ${d#-} -le 24 ] || return 1
  done
}
# Captures window $1 into $2 until pixel x,y is near "r g b" or $6 seconds pass; the host draws
# when it gets to it.
probe() {
  local win=$1 file=$2 x=$3 y=$4 want=$5 what=$6 wait=${7:-10} got=""
  for _ in $(seq $((wait * 4))); do
    import -window "$win" "$file" 2>/dev/null && near "$file" "$x" "$y" "$want" && {
      echo "ok   $what at $x,$y: ($got)"
      return 0
    }
    sleep 0.25
  done
  fail "$what at $x,$y is ($got), expected about ($want)"
}
# Waits up to $1 seconds for a window whose name matches $2; prints its id.
waitWindow() {
  local id=""
  for _ in $(seq $(($1 * 5))); do
    id=$(xdotool search --name "$2" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    kill -0 "$gui" 2>/dev/null || return 1
    sleep 0.2
  done
  [ -n "$id" ] && echo "$id"
}
size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }

# Starts Ardour on the session; sets main to its main window. The first start may skip.
startArdour() {
  setsid ardour -a -n "$work/session/duvant-gui.ardour" >>"$work/ardour.log" 2>&1 &
  gui=$!
  main=$(waitWindow 60 '^duvant-gui - Ardour') || {
    [ "$1" = first ] && skip "Ardour's GUI did not open the session"
    fail "Ardour's GUI did not open the session again"
  }
  echo "Ardour's main window $(printf 0x%x "$main") after $((SECONDS - start)) s"
}

# Opens DUVANT's editor from the mixer: a double-click on its entry in the track's processor box
# (plug-in entries are the dark red boxes there, the only ones on the mixer's left part). Sets
# plugin to Ardour's plug-in window, ours to DUVANT's window in it and oursize to its size.
openEditor() {
  # Alt+M switches between editor and mixer, and Ardour shows the tab it was saved with: look
  # first, press only when no entry shows, and give Ardour time to draw before pressing again.
  local count=0 n px py
  for n in $(seq 60); do
    import -window root "$work/mixer.png"
    # Every fourth pixel of the mixer's left part is enough to find the entry, and fast.
    read -r px py count < <(convert "$work/mixer.png" -crop 900x500+0+100 +repage -sample 25% -depth 8 txt:- |
      awk -F'[(),: ]+' '
      NR > 1 && $3 >= 85 && $3 <= 135 && $4 >= 35 && $4 <= 65 && $5 >= 35 && $5 <= 65 && $3 - $4 >= 40 {
        x += $1; y += $2; n++ }
      END { if (n > 0) printf "%d %d %d\n", 4 * x / n + 2, 4 * y / n + 102, n; else print "0 0 0" }')
    [ "$count" -ge 20 ] && break
    [ $((n % 20)) -eq 3 ] && xdotool key --window "$main" alt+m 2>/dev/null
    sleep 0.5
  done
  [ "$count" -ge 20 ] || fail "no plug-in entry in the mixer (see $work/mixer.png)"
  echo "DUVANT's entry in the mixer strip at $px,$py"
  xdotool mousemove "$px" "$py" click --repeat 2 --delay 80 1
  plugin=$(waitWindow 30 'DUVANT \(by Zephirokantwell\)') || fail "Ardour opened no window for DUVANT's editor"

  # DUVANT's window: the descendant of Ardour's plug-in window made by another X client (ours).
  local base=$((plugin & ~0x1fffff)) id wsize
  ours=""
  for _ in $(seq 40); do
    while read -r id wsize; do
      if [ $((id & ~0x1fffff)) -ne $base ]; then ours=$id; oursize=$wsize; fi
    done < <(xwininfo -tree -id "$plugin" | awk '$1 ~ /^0x/ { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, "+"); print $1, s[1] } }')
    [ -n "$ours" ] && xwininfo -id "$ours" | grep -q 'Map State: IsViewable' && break
    sleep 0.25
  done
  [ -n "$ours" ] || fail "Ardour's plug-in window holds no window of the plug-in"
  read -r pw ph < <(size "$plugin")
  echo "Ardour's plug-in window $(printf 0x%x "$plugin") ${pw}x$ph holds DUVANT's window $ours $oursize"
  xwininfo -id "$ours" | grep -q 'Map State: IsViewable' || fail "DUVANT's window is not viewable"
}

# Saves the session with Ctrl+S and waits until the file changed.
saveSession() {
  local before
  before=$(stat -c %Y.%s "$session")
  xdotool key --window "$main" ctrl+s 2>/dev/null
  for _ in $(seq 75); do [ "$(stat -c %Y.%s "$session")" != "$before" ] && break; sleep 0.2; done
  [ "$(stat -c %Y.%s "$session")" != "$before" ] || fail "Ardour did not save the session on Ctrl+S"
  sleep 0.5
}

# Quits Ardour with Ctrl+Q, with the editor open: it must neither crash nor hang.
quitArdour() {
  local rc=0
  xdotool key --window "$main" ctrl+q 2>/dev/null
  for _ in $(seq 150); do kill -0 "$gui" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$gui" 2>/dev/null && fail "Ardour did not quit within 30 s with the editor open"
  wait "$gui" || rc=$?
  gui=""
  [ $rc -eq 0 ] || fail "Ardour exited with $rc after quitting with the editor open"
  echo "ok   Ardour quit with the editor open ($((SECONDS - start)) s)"
}

session=$work/session/duvant-gui.ardour
startArdour first
openEditor
[ "$oursize" = 998x386 ] || fail "DUVANT's window is $oursize, expected 998x386"

# The panel as drawn: background, the first unit's meter face, the Power lamp lit, VCA dark.
probe "$ours" "$work/panel.png" 500 195 "37 39 43" "dark panel between the units"
probe "$ours" "$work/panel.png" 780 60 "251 226 162" "lit meter face"
probe "$ours" "$work/panel.png" 300 154 "255 196 103" "Power switch lit"
probe "$ours" "$work/panel.png" 758 154 "74 53 37" "VCA Internal switch dark"
[ -n "$keep" ] && import -window "$plugin" "$keep"

# A click on VCA Internal: the switch lights, and Ardour saves the new value with the session.
read -r ox oy < <(xwininfo -id "$ours" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
xdotool mousemove $((ox + 758)) $((oy + 154)) click 1
probe "$ours" "$work/clicked.png" 758 154 "255 237 178" "VCA Internal switch lit after the click"
# The unit now reports its gain reduction from Ardour's audio thread: the needle leaves its rest.
moved=0
for _ in $(seq 20); do
  moved=$(compare -metric AE "$work/panel.png[150x110+735+32]" "$work/clicked.png[150x110+735+32]" null: 2>&1 || true)
  [ "${moved%%.*}" -ge 100 ] 2>/dev/null && break
  sleep 0.25
  import -window "$ours" "$work/clicked.png"
done
[ "${moved%%.*}" -ge 100 ] 2>/dev/null || fail "the first unit's needle did not move ($moved pixels changed)"
echo "ok   the needle moved ($moved pixels of the meter changed)"
# A drag of 73 pixels down on the first unit's Threshold knob: a quarter of its range, 10 -> 2.5 dB.
xdotool mousemove $((ox + 107)) $((oy + 117)) mousedown 1 sleep 0.2 mousemove $((ox + 107)) $((oy + 140)) \
  sleep 0.2 mousemove $((ox + 107)) $((oy + 170)) sleep 0.2 mousemove $((ox + 107)) $((oy + 190)) sleep 0.3 mouseup 1
sleep 0.5
saveSession
grep -q '<Controllable name="VCA Internal" [^>]*value="1"' "$session" ||
  fail "the session saved VCA Internal off after the click"
grep -q '<Controllable name="Threshold Int" [^>]*value="2.5"' "$session" ||
  fail "the session saved $(grep -o '<Controllable name="Threshold Int" [^>]*' "$session") after the drag"
echo "ok   Ardour saved VCA Internal on and Threshold Int at 2.5 dB"

# The corner resizer: the panel asks Ardour (IPlugFrame::resizeView) for a smaller window, and
# Ardour's window, its socket and ours follow, with the panel's shape. Ardour 7 calls onSize from
# inside resizeView, and the panel takes the size there.
xdotool mousemove $((ox + 993)) $((oy + 381)) mousedown 1 sleep 0.3 mousemove $((ox + 900)) $((oy + 345)) \
  sleep 0.3 mousemove $((ox + 800)) $((oy + 310)) sleep 0.3 mouseup 1
for _ in $(seq 40); do
  read -r w h < <(size "$ours")
  read -r pw2 ph2 < <(size "$plugin")
  [ "$w" -lt 998 ] && [ "$pw2" -eq "$w" ] && break
  sleep 0.25
done
echo "resized: DUVANT's window ${w}x$h, Ardour's plug-in window ${pw2}x$ph2"
[ "$w" -lt 998 ] && [ "$w" -ge 499 ] || fail "the corner resizer did not shrink the window (${w}x$h)"
[ $((w * 386 - h * 998)) -le 998 ] && [ $((h * 998 - w * 386)) -le 998 ] ||
  fail "the resized window ${w}x$h lost the panel's shape"
[ "$pw2" -eq "$w" ] && [ $((ph2 - h)) -eq $((ph - 386)) ] || fail "Ardour's window did not follow (${pw2}x$ph2)"
probe "$ours" "$work/resized.png" $((780 * w / 998)) $((60 * w / 998)) "251 226 162" "lit meter face, resized"

# Saved with the editor open at that size, the session opens it at that size again.
saveSession
quitArdour
startArdour again
openEditor
[ "$oursize" = "${w}x$h" ] || fail "DUVANT's editor reopened at $oursize, not at its saved ${w}x$h"
echo "ok   the editor reopened at its saved size ${w}x$h"
probe "$ours" "$work/reopened.png" $((758 * w / 998)) $((154 * w / 998)) "255 237 178" "VCA Internal still lit"
quitArdour
echo "DUVANT's editor opened in Ardour's GUI ($((SECONDS - start)) s)"
