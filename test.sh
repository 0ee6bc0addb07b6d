#!/usr/bin/env bash
# Builds the release and sanitizer trees and runs every test; ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

scripts/install-deps.sh linux

scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DDUVANT_WERROR=$werror
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DDUVANT_SANITIZE=address \
  -DDUVANT_BUILD_BENCH=OFF -DDUVANT_WERROR=$werror

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir build/asan -j "$jobs" --output-on-failure
echo "== release build"
ctest --test-dir build/release -j "$jobs" --output-on-failure
