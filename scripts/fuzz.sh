#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into build-fuzz/
# and runs each over its seed corpus for a bounded time (FUZZ_SECONDS each, default 60). A crash, a leak or a
# sanitizer report fails the run; the input that caused it is left in build-fuzz/artifacts/ and belongs, with its
# fix, in the target's corpus.
# First, the same build runs the kits' unit tests and the X clipboard test under both sanitizers, in the test session
# (SANITIZED_TESTS=0 skips them): most of their code is compiled for the fuzzers already.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VANTORELLE_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
sanitizers="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined"
if [ ! -f "$build_dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORELLE_FUZZ=ON \
    -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
fi
sanitized_tests=${SANITIZED_TESTS:-1}
targets=(fuzzers)
[ "$sanitized_tests" = "0" ] || targets+=(sanitized-tests)
cmake --build "$build_dir" --target "${targets[@]}" --parallel "$(nproc)"

status=0
if [ "$sanitized_tests" != "0" ]; then
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/asan/lsan.supp:print_suppressions=0} \
    bash scripts/test-session.sh ctest --test-dir "$build_dir" -L sanitized --output-on-failure \
    --parallel "$(nproc)" || status=1
fi

mkdir -p "$build_dir/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/Fuzz/lsan.supp}
# One fuzzer per core at a time: each runs on one thread, so the stage takes its time divided by the cores.
run_one() {
  local fuzzer=$1 seeds=$2 name scratch
  name=$(basename "$fuzzer")
  # New inputs go to a scratch folder first in the list, so the seed corpus in the tree stays as committed.
  scratch=$(mktemp -d)
  local ok=0
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$name-" "$scratch" "$seeds" >"$build_dir/$name.log" 2>&1 || ok=$?
  rm -rf "$scratch"
  if [ "$ok" -ne 0 ]; then
    { echo "fuzz: $name FAILED (log: $build_dir/$name.log)"; tail -n 60 "$build_dir/$name.log"; } >"$build_dir/$name.result"
    return 1
  fi
  { echo "fuzz: $name for ${seconds}s over $seeds"
    grep -E '^stat::number_of_executed_units' "$build_dir/$name.log" || true; } >"$build_dir/$name.result"
}
jobs_at_once=$(nproc)
running=0
names=()
while read -r fuzzer seeds; do
  [ -n "$fuzzer" ] || continue
  names+=("$(basename "$fuzzer")")
  if [ "$running" -ge "$jobs_at_once" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$fuzzer" "$seeds" &
  running=$((running + 1))
done <"$build_dir/fuzzers.txt"
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for name in "${names[@]}"; do
  cat "$build_dir/$name.result"
done
exit "$status"
