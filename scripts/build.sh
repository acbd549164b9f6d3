#!/usr/bin/env bash
# Configures and builds everything (app, tests, benchmark) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VANTORELLE_BUILD_DIR:-build}
# Several checkouts share one compiler cache: hash paths relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --parallel "$(nproc)"
