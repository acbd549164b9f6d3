#!/usr/bin/env bash
# Runs a command inside a private desktop session and tears the session down afterwards:
#   Xvfb (1920x1080x24 unless VANTORELLE_SESSION_SCREEN names another, e.g. 3840x2160x24; no TCP) with fluxbox and its system tray, a private D-Bus session bus,
#   an unlocked gnome-keyring (Secret Service), PulseAudio with a 48 kHz null sink (the system sound)
#   and a virtual microphone, and the AT-SPI accessibility bus. Every process is stopped by its own id, also when the command fails or hangs.
# Works without any display of its own; touches nothing of the user's session.
#   scripts/test-session.sh COMMAND [ARGS...]
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantorelle-session-XXXXXX")
chmod 700 "$session_dir"
pids=()

log() { echo "test-session: $*" >&2; }

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for (( i=${#pids[@]}-1; i>=0; i-- )); do
    kill "${pids[$i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$session_dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for() { # wait_for SECONDS COMMAND...: polls until COMMAND succeeds
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

daemon_home="$session_dir/home"
mkdir -p "$daemon_home" "$session_dir/runtime"
chmod 700 "$session_dir/runtime"

# X server: -displayfd picks a free display number and reports it once the server accepts clients.
exec 3<> "$session_dir/displayfd"
Xvfb -displayfd 3 -screen 0 "${VANTORELLE_SESSION_SCREEN:-1920x1080x24}" -nolisten tcp -noreset +extension RANDR +extension XTEST \
  >"$session_dir/xvfb.log" 2>&1 &
pids+=($!)
if ! wait_for 10 test -s "$session_dir/displayfd"; then
  log "Xvfb did not start"; cat "$session_dir/xvfb.log" >&2; exit 1
fi
display=":$(head -n1 "$session_dir/displayfd" | tr -d '[:space:]')"
exec 3>&-
export DISPLAY="$display"

# Private session bus.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$session_dir/bus" \
  >"$session_dir/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/bus"
wait_for 10 test -S "$session_dir/bus" || { log "dbus-daemon did not start"; exit 1; }

# Window manager with a system tray; wpsetters=true keeps fbsetbg from opening a stray message window.
mkdir -p "$daemon_home/.fluxbox"
cat >"$daemon_home/.fluxbox/init" <<FLUXBOX
session.screen0.toolbar.visible: true
session.screen0.toolbar.tools: workspacename, iconbar, systemtray, clock
session.screen0.toolbar.placement: TopCenter
session.screen0.workspaces: 2
session.screen0.rootCommand: true
session.styleFile: /usr/share/fluxbox/styles/bloe
FLUXBOX
HOME="$daemon_home" wpsetters=true fluxbox -rc "$daemon_home/.fluxbox/init" >"$session_dir/fluxbox.log" 2>&1 &
pids+=($!)
# The tray is up once the manager owns the system tray selection of screen 0.
wait_for 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" \
  || log "fluxbox did not start (tests that need a window manager will fail)"

# Keyring: unlocked with a password on standard input, serving the Secret Service on our bus.
mkdir -p "$daemon_home/.local/share/keyrings"
( printf 'vantorelle-test' | HOME="$daemon_home" XDG_RUNTIME_DIR="$session_dir/runtime" \
    exec gnome-keyring-daemon --foreground --unlock --components=secrets ) >"$session_dir/keyring.log" 2>&1 &
pids+=($!)

# Sound: a 48 kHz null sink for the system sound, and a second null sink whose monitor is remapped as a microphone.
mkdir -p "$session_dir/pulse"
HOME="$daemon_home" XDG_RUNTIME_DIR="$session_dir/runtime" PULSE_RUNTIME_PATH="$session_dir/pulse" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes --log-target=stderr \
  -L "module-native-protocol-unix socket=$session_dir/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=vantorelle_speakers rate=48000 sink_properties=device.description=Speakers" \
  -L "module-null-sink sink_name=vantorelle_voice rate=48000 sink_properties=device.description=Voice" \
  -L "module-remap-source source_name=vantorelle_microphone master=vantorelle_voice.monitor source_properties=device.description=Microphone" \
  >"$session_dir/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$session_dir/pulse/native"
if wait_for 10 pactl info; then
  pactl set-default-sink vantorelle_speakers >/dev/null 2>&1
  pactl set-default-source vantorelle_microphone >/dev/null 2>&1
else
  log "PulseAudio did not start (tests that need sound will fail)"; cat "$session_dir/pulse.log" >&2
fi

wait_for 10 bash -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'" \
  || log "gnome-keyring did not register the Secret Service (tests that need the keyring will fail)"

# Accessibility bus (at-spi2-core's launcher, which also stops the bus it started), so that a test can read the app
# as a screen reader does.
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  HOME="$daemon_home" XDG_RUNTIME_DIR="$session_dir/runtime" \
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$session_dir/atspi.log" 2>&1 &
  pids+=($!)
fi

export VANTORELLE_TEST_SESSION=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$session_dir/runtime}"
export VANTORELLE_TEST_SESSION_DIR="$session_dir"
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

# The whole command gets a generous upper bound, so a hang can never keep the session alive.
timeout --kill-after=10 "${VANTORELLE_SESSION_TIMEOUT:-4800}" "$@" &
command_pid=$!
pids+=("$command_pid")
wait "$command_pid"
