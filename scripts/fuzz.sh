#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang, AddressSanitizer + UBSan) and runs each one.
# Usage: scripts/fuzz.sh [--runs N] [--jobs J] [--max-len BYTES] [target...]
#   --runs N   executions per target, split over the jobs (default 5000: seconds each)
#   --jobs J   processes per target, each with its own seed (default 1)
#   targets: state params process (default: all)
# Starts from the seeds in fuzz/corpus/<target> and keeps what it finds in build/fuzz/corpus.
# Exits non-zero on any crash, sanitizer report, leak, hang (10 s per input) or broken invariant;
# the input that caused it is kept in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5000
jobs=1
max_len=4096
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --max-len) max_len=$2; shift 2 ;;
    state|params|process) targets+=("$1"); shift ;;
    *) echo "usage: $0 [--runs N] [--jobs J] [--max-len BYTES] [state|params|process]..." >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=(state params process)

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

scripts/install-deps.sh linux fuzz
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUVANT_FUZZ=ON -DBUILD_TESTING=OFF \
  -DDUVANT_BUILD_BENCH=OFF -DDUVANT_BUILD_TOOLS=OFF -DDUVANT_WERROR=$werror >/dev/null
cmake --build build/fuzz -j "$(nproc 2>/dev/null || echo 2)" --target duvant_fuzz

mkdir -p build/fuzz/artifacts build/fuzz/logs
failed=0
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  per_job=$(( (runs + jobs - 1) / jobs ))
  rm -f build/fuzz/logs/$t-*.log
  pids=()
  for j in $(seq 1 "$jobs"); do
    # New finds go into the first directory; the seeds in the repository are only read.
    build/fuzz/fuzz/fuzz_$t "$corpus" "fuzz/corpus/$t" -runs="$per_job" -seed="$j" -max_len="$max_len" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t-" \
      >"build/fuzz/logs/$t-$j.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  executed=$(grep -h 'stat::number_of_executed_units' build/fuzz/logs/$t-*.log | awk '{s += $2} END {print s + 0}')
  if [ $status -ne 0 ]; then
    failed=1
    echo "fuzz_$t: FAILED after $executed executions"
    grep -h -A 20 -E '^==[0-9]+==|runtime error|fuzz invariant|libFuzzer: (timeout|out-of-memory|deadly)' \
      build/fuzz/logs/$t-*.log | head -60
  else
    echo "fuzz_$t: $executed executions, no fault"
  fi
done
exit $failed
