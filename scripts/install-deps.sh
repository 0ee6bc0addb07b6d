#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [linux|windows|hosts]...  (default: linux)
set -euo pipefail

want=()
for set in "${@:-linux}"; do
  case "$set" in
    # libstb-dev: PNG, TrueType and resampling for the editor; X11 and Xvfb: its window and tests.
    linux) want+=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libstb-dev libx11-dev xvfb xauth) ;;
    # Only the posix-threads compiler: the meta package adds the win32-threads one (no std::mutex).
    windows) want+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest) ;;
    # A real host for the bundle checks in tests/hosts: Ardour's VST3 scanner, Lua session and GUI
    # (driven on Xvfb with xdotool, looked at with xwininfo and ImageMagick).
    hosts) want+=(ardour xdotool x11-utils imagemagick) ;;
    *) echo "unknown package set: $set" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
