#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), all at once, with clang's
# libFuzzer and AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
# Fails when a target finds a crash, a hang (an input taking over 10 s), a leak,
# undefined behaviour or an input needing over 2 GB. The failing input is saved in
# fuzz/regressions/TARGET/, where the test suite replays it: fix the fault, then
# commit the input. What the targets learn is kept in build/fuzz/corpus/ for the
# next run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh clang libclang-rt-dev

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALINE_FUZZ=ON -DTESSALINE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
targets=()
for program in "$build"/bin/fuzz_*; do
  targets+=("$(basename "$program" | sed 's/^fuzz_//')")
done
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "fuzz/regressions/$t"
  corpora=("$build/corpus/$t" "fuzz/seeds/$t" "fuzz/regressions/$t")
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="fuzz/regressions/$t/" "${corpora[@]}" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_${targets[$i]}.log" |
      grep -o '[0-9]*$') runs in ${seconds} s, nothing found"
  else
    failed+=("${targets[$i]}")
    echo "fuzz ${targets[$i]}: FAILED (log: $build/fuzz_${targets[$i]}.log)" >&2
    grep -E -A25 '^==[0-9]+==ERROR|SUMMARY|runtime error|ALARM|out-of-memory' "$build/fuzz_${targets[$i]}.log" | head -60 >&2 || true
  fi
done
rmdir fuzz/regressions/* 2>/dev/null || true   # only the directories that hold an input stay
[ ${#failed[@]} -eq 0 ]
