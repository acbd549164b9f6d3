#!/usr/bin/env bash
# Configures and builds into build/: everything (app, tests, benchmark), or only the targets named
# (`bash scripts/build.sh vantorelle` builds the app and the libraries below it).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VANTORELLE_BUILD_DIR:-build}
# Several checkouts share one compiler cache: hash paths relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ -f "$build_dir/CMakeCache.txt" ] && [ ! -f "$build_dir/build.ninja" ]; then
  echo "build: $build_dir holds a configuration that is not a Ninja build (or one that never finished);" \
    "it is configured again from scratch" >&2
  rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
