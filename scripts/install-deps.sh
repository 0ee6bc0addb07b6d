#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [linux|windows|hosts|fuzz]...  (default: linux)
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
    # The fuzz targets in fuzz/: clang with its libFuzzer, AddressSanitizer and UBSan runtimes.
    fuzz) want+=(clang libclang-rt-dev) ;;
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
# Another package manager may hold the dpkg lock for a while: wait for it instead of failing.
timeout=${DUVANT_DPKG_LOCK_TIMEOUT:-600}
lock_wait=(-o DPkg::Lock::Timeout="$timeout")
# Older apt does not wait for the package lists' lock on update: retry while that is the cause.
deadline=$((SECONDS + timeout))
until out=$($SUDO apt-get "${lock_wait[@]}" update -qq 2>&1); do
  if ! grep -q 'Could not get lock' <<<"$out" || [ $SECONDS -ge $deadline ]; then
    echo "$out" >&2
    exit 1
  fi
  sleep 5
done
[ -z "$out" ] || echo "$out"
$SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
