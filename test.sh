#!/usr/bin/env bash
# Builds the release, sanitizer and Windows x64 trees and runs every test, then a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

scripts/install-deps.sh linux windows hosts fuzz

scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DDUVANT_WERROR=$werror
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DDUVANT_SANITIZE=address \
  -DDUVANT_BUILD_BENCH=OFF -DDUVANT_WERROR=$werror

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

# ThreadSanitizer: only the tests that change parameters while blocks run.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DDUVANT_SANITIZE=thread \
  -DDUVANT_BUILD_BENCH=OFF -DDUVANT_WERROR=$werror >/dev/null
cmake --build build/tsan -j "$jobs" --target plugin_threads_test aax_threads_test artwork_threads_test \
  duvant_vst3_editor_threads_tests duvant_vst3_restart_threads_tests
echo "== ThreadSanitizer build"
ctest --test-dir build/tsan -L threads --output-on-failure
echo "== release build"
ctest --test-dir build/release -j "$jobs" --output-on-failure

# Windows x64: cross-built with MinGW-w64; its tests run under Wine in the tree's own prefix.
start=$SECONDS
scripts/build.sh build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DDUVANT_WERROR=$werror
echo "== Windows x64 build (tests under Wine; build took $((SECONDS - start)) s)"
ctest --test-dir build/windows -j "$jobs" --output-on-failure

# libFuzzer targets (clang, ASan + UBSan): a short run of each; scripts/fuzz.sh --runs N for more.
echo "== fuzzing"
scripts/fuzz.sh --runs 3000
