#!/usr/bin/env bash
# Builds everything in release mode and runs the demo.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh linux
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
./build/release/tools/duvant_demo
