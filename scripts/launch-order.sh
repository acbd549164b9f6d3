#!/usr/bin/env bash
# Writes src/App/launch-order.txt: the program's own functions that run from launch until the app idles with the
# clipboard history on (tray, menus, warm-ups), one mangled name per line. The link places them side by side, so
# the idle program maps a few hundred kB of its code instead of nearly all of it (the kernel maps code in 64 kB
# windows around each page first used, and these functions are otherwise spread over the whole binary).
# Run it after changes that move what runs at launch; a stale list only makes the idle program map more.
# Needs valgrind, on top of what scripts/install-deps.sh installs.
#   scripts/launch-order.sh [SECONDS]   (default 60: the launch's warm-ups run slowly under valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
command -v valgrind >/dev/null || { echo "launch-order: valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
bash scripts/build.sh
build_dir=$(realpath "${VANTORELLE_BUILD_DIR:-build}")
app="$build_dir/bin/vantorelle"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorelle-order-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A user who has accepted the terms, finished the welcome and turned the clipboard history on, with a few copies
# kept.
config="$work/home/.config/com.zelvix.vantorelle"
mkdir -p "$config"
terms=$(sed -n '/TermsAcceptance::currentVersion()/,/^}/s/.*QStringLiteral("\([^"]*\)").*/\1/p' src/CoreKit/TermsAcceptance.cpp)
clipboard=$(printf '{"isEnabled":true,"maximumEntries":1000}' | base64 -w0)
cat >"$config/com.zelvix.vantorelle.json" <<JSON
{"termsAcceptedVersion":{"type":"string","value":"$terms"},
 "onboardingCompleted":{"type":"bool","value":true},
 "clipboardSettings":{"type":"data","value":"$clipboard"}}
JSON

cat >"$work/run.sh" <<RUN
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache"
# Runs the app for a few seconds, copying texts \$2 to \$3 (each kept as the history's poll sees it).
launch() {
  "$app" >>"$work/before.log" 2>&1 &
  local pid=\$!
  sleep 3
  for n in \$(seq "\$1" "\$2"); do
    "$build_dir/bin/clipboard-probe" copy "copy number \$n, with https://example.com/\$n in it" >/dev/null &
    sleep 1
  done
  kill \$pid
  wait \$pid
}
# The second launch folds the first one's copies into the history's index; its own copies are left in the journal.
# The profiled launch reads both, as a launch after a day of copying does.
launch 1 8
launch 9 12
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" "$app" >"$work/app.log" 2>&1 &
pid=\$!
sleep "$seconds"
kill \$pid
wait \$pid
kill \$(jobs -p) 2>/dev/null
echo "launch-order: \$(grep -c 'Clipboard: kept' "$work/before.log") copies kept before the profiled launch" >&2
RUN
bash scripts/test-session.sh bash "$work/run.sh"

# Every function with a cost of its own in the program's object, by name (a stable list to review).
python3 - "$work/profile" "$app" >src/App/launch-order.txt <<'PY'
import re, sys
objects, functions, names = {}, {}, set()
current = None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?", line)
    if m:
        kind, key, name = m.groups()
        if name:
            objects[key] = name.strip()
        if kind == "ob":
            current = objects[key]
        continue
    m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?", line)
    if m:
        kind, key, name = m.groups()
        if name:
            functions[key] = name.strip()
        if kind == "fn" and current == sys.argv[2] and re.fullmatch(r"[A-Za-z_][\w.$]*", functions[key]):
            names.add(functions[key])
print("\n".join(sorted(names)))
PY
echo "launch-order: $(wc -l <src/App/launch-order.txt) functions in src/App/launch-order.txt"
