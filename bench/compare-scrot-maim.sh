#!/usr/bin/env bash
# Times a full-screen PNG capture by scrot and by maim on the current display, then runs BM_FullScreenCaptureToFile
# on the same display in the same run. Run it inside the test session:
#   bash scripts/test-session.sh bash bench/compare-scrot-maim.sh
# Not part of the tests. Installs scrot and maim when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-20}

missing=()
command -v scrot >/dev/null || missing+=(scrot)
command -v maim >/dev/null || missing+=(maim)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

time_tool() { # name, command writing to $1
  local name=$1; shift
  local start end size=0
  start=$(date +%s%N)
  for i in $(seq "$runs"); do
    "$@" "$out/$name-$i.png" >/dev/null 2>&1
    size=$(stat -c %s "$out/$name-$i.png")
    rm -f "$out/$name-$i.png"
  done
  end=$(date +%s%N)
  printf '%-10s %8.1f ms per capture, %9d bytes\n' "$name" "$(echo "($end - $start) / $runs / 1000000" | bc -l)" "$size"
}

echo "Display $DISPLAY, $runs captures each"
time_tool scrot scrot -o
time_tool maim maim
build/bench/vantorelle_bench --benchmark_filter=BM_FullScreenCaptureToFile
