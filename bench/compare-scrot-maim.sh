#!/usr/bin/env bash
# Times a full-screen PNG capture by scrot and by maim of a busy desktop (bench/helper/BusyScreen.cpp), then runs
# BM_FullScreenCaptureToFile on the same display with the same desktop in the same run. Run it inside the test
# session, after a build:
#   bash scripts/test-session.sh bash bench/compare-scrot-maim.sh
# Not part of the tests. Installs scrot and maim when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-20}
build_dir=${VANTORELLE_BUILD_DIR:-build}

if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: run it inside scripts/test-session.sh" >&2
  exit 1
fi
for program in "$build_dir/bench/busy-screen" "$build_dir/bench/vantorelle_bench"; do
  [ -x "$program" ] || { echo "$program is missing: build first (bash scripts/build.sh)" >&2; exit 1; }
done

missing=()
command -v scrot >/dev/null || missing+=(scrot)
command -v maim >/dev/null || missing+=(maim)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # A machine whose package lists were never fetched knows neither package.
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
    $sudo apt-get update >/dev/null
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

out=$(mktemp -d)
coproc BUSY { exec "$build_dir/bench/busy-screen"; }
busy_pid=$BUSY_PID
busy_in=${BUSY[1]}
cleanup() {
  exec {busy_in}>&- 2>/dev/null || true # the desktop closes with its standard input
  wait "$busy_pid" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
read -r -t 30 -u "${BUSY[0]}" line || true
if [ "${line:-}" != ready ]; then
  echo "The busy desktop did not come up" >&2
  exit 1
fi

time_tool() { # name, command line that takes the output file last
  local name=$1; shift
  local start end size=0 i
  "$@" "$out/$name-warmup.png" >/dev/null 2>&1 # the page cache holds the program afterwards, as for ours
  rm -f "$out/$name-warmup.png"
  start=$(date +%s%N)
  for i in $(seq "$runs"); do
    "$@" "$out/$name-$i.png" >/dev/null 2>&1
  done
  end=$(date +%s%N)
  size=$(stat -c %s "$out/$name-1.png")
  rm -f "$out/$name"-*.png
  printf '%-10s %8.1f ms per capture, %9d bytes\n' "$name" "$(echo "($end - $start) / $runs / 1000000" | bc -l)" "$size"
}

echo "Display $DISPLAY ($(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}')), busy desktop, $runs captures each"
time_tool scrot scrot -o
time_tool maim maim
VANTORELLE_BUSY_SCREEN=shown "$build_dir/bench/vantorelle_bench" --benchmark_filter="BM_FullScreenCaptureToFile|BM_EncodeBusyScreenPng"
