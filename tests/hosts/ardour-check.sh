#!/usr/bin/env bash
# Loads the built DUVANT bundle in Ardour 7, headless.
#   scan:    Ardour's VST3 scanner indexes the bundle; its cache entry must describe DUVANT.
#   session: a Lua session on the dummy backend uses it (needs the scan's cache).
#   render:  Ardour exports a track through it, which must equal the offline host's render of the
#            same input, bit for bit (needs the scan's cache).
# Usage: ardour-check.sh scan|session <DUVANT.vst3> <work folder>
#        ardour-check.sh render <DUVANT.vst3> <work folder> <duvant_host> <duvant_make_demo_signal>
set -euo pipefail
mode=$1
bundle=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
libdir=${ARDOUR_LIBDIR:-/usr/lib/ardour7}
scanner=$libdir/ardour-vst3-scanner
lua=$(command -v ardour7-lua || true)

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ ! -x "$scanner" ] || [ -z "$lua" ]; then
  fail "Ardour 7 is not installed (scripts/install-deps.sh hosts installs it)"
fi
[ -d "$bundle" ] || fail "no bundle at $bundle"

# Ardour's configuration and plug-in cache stay inside the work folder, never the user's.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
# Hosts search VST3 folders recursively: give Ardour one that holds only this bundle.
plugins=$work/vst3

case "$mode" in
  scan)
    rm -rf "$work"
    mkdir -p "$HOME" "$plugins"
    cp -R "$bundle" "$plugins/DUVANT.vst3"
    # Ardour trusts a cache entry only when it is newer than the module, to the second: a bundle
    # built in the same second as the scan would be left out.
    find "$plugins" -exec touch -d "@$(($(date +%s) - 60))" {} +
    rc=0
    LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
      timeout 30 "$scanner" -v "$plugins/DUVANT.vst3" >"$work/scan.log" 2>&1 || rc=$?
    cat "$work/scan.log"
    [ $rc -eq 0 ] || fail "the scanner exited with $rc"
    if grep -q '^\[ERROR\]' "$work/scan.log"; then fail "the scanner reported errors"; fi
    grep -qF "Class: 0 'DUVANT' 'Audio Module Class'" "$work/scan.log" || fail "no DUVANT class"
    caches=("$XDG_CACHE_HOME"/ardour7/vst/*.v3i)
    [ ${#caches[@]} -eq 1 ] && [ -f "${caches[0]}" ] || fail "expected one scan cache file"
    for attr in 'uid="0DE7AEF2DE004E4F5A706B7744565431"' 'name="DUVANT"' 'vendor="Zephirokantwell"' \
                'category="Fx|Dynamics"' 'version="1.0.0"' 'sdk-version="VST 3.7.6"' \
                'n_inputs="2"' 'n_outputs="2"' 'n_aux_inputs="2"' 'n_aux_outputs="0"' \
                'n_midi_inputs="0"' 'n_midi_outputs="0"'; do
      grep -qF "$attr" "${caches[0]}" || fail "the scan cache lacks $attr"
    done
    echo "Ardour's scanner indexed DUVANT"
    ;;
  session)
    [ -d "$XDG_CACHE_HOME/ardour7/vst" ] || fail "run the scan first"
    rm -rf "$work/session"
    VST3_PATH=$plugins timeout 30 "$lua" "$here/ardour-session.lua" "$work/session"
    ;;
  render)
    [ -d "$XDG_CACHE_HOME/ardour7/vst" ] || fail "run the scan first"
    host=$4
    makeSignal=$5
    rm -rf "$work/render"
    mkdir -p "$work/render"
    "$makeSignal" "$work/render/in.wav" 1.5
    # Ardour's own failures earn another run, up to three: an export of silence, latency
    # compensation not applied, and a crash before the comparison (Ardour 7.3 sometimes corrupts
    # its heap around a Lua export, with no plug-in loaded too). Any other difference fails at once.
    for setting in compress oversampled-sidechain; do
      attempt=0
      while :; do
        attempt=$((attempt + 1))
        rm -rf "$work/render/$setting"
        rc=0
        VST3_PATH=$plugins timeout 60 "$lua" "$here/ardour-render.lua" "$work/render" "$setting" \
          "$host" "$bundle" >"$work/render/$setting.log" 2>&1 || rc=$?
        if [ -f "$work/render/$setting/verdict" ]; then
          verdict=$(cat "$work/render/$setting/verdict")
          [ $rc -eq 0 ] || verdict="$verdict (Ardour then exited with status $rc)"
        elif [ $rc -eq 134 ] || [ $rc -eq 139 ]; then
          verdict="retry Ardour crashed (exit status $rc): $( (grep -v '^\[' "$work/render/$setting.log" || true) | tail -n 1)"
        else
          verdict="fail ardour7-lua exited with $rc and no verdict"
        fi
        echo "$setting, run $attempt: $verdict"
        case $verdict in
          pass*) break ;;
          retry*) [ $attempt -le 3 ] || fail "$setting: Ardour failed $attempt times in a row" ;;
          *) cat "$work/render/$setting.log"; fail "$setting: Ardour's render differs from the offline host's" ;;
        esac
      done
    done
    echo "Ardour renders what the offline host renders"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
