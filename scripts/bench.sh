#!/usr/bin/env bash
# Builds and runs the benchmarks inside the private test session (they need an X server and sound).
# Extra arguments go to the benchmark, e.g. --benchmark_filter=BM_Capture.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The benchmark, what it links and the helper programs it starts; not the tests.
bash scripts/build.sh vantorelle_bench
build_dir=${VANTORELLE_BUILD_DIR:-build}
exec bash scripts/test-session.sh "$build_dir/bin/vantorelle_bench" "$@"
