#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test session and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${VANTORELLE_BUILD_DIR:-build}
exec bash scripts/test-session.sh ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
