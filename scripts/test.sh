#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test session and runs every test, then runs each fuzz
# target for a bounded time (FUZZ_SECONDS each; FUZZ_SECONDS=0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir=${VANTORELLE_BUILD_DIR:-build}
status=0
# The session tests share one X server: on a loaded machine one may lose the keyboard or the focus to another for
# longer than its wait. A test that fails is run once more, and its first failure stays in the log.
bash scripts/test-session.sh ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" \
  --repeat until-pass:2 "$@" || status=$?
if [ "${FUZZ_SECONDS:-60}" != "0" ]; then
  bash scripts/fuzz.sh || status=1
fi
exit "$status"
