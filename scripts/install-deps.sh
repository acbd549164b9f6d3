#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the app and the tests need. Installs nothing when all are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # lld: links in a fraction of the default linker's time, and lays the app's launch code out side by side
  lld
  # Qt 6 and coroutines
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  # Qt's own words (standard buttons, the file chooser) in Italian
  qt6-translations-l10n
  libgl-dev libvulkan-dev libxkbcommon-dev qcoro-qt6-dev qt6-qpa-plugins
  # Unicode case folding for the clipboard search
  libicu-dev
  # TIFF (and the other image formats of copies) for Qt's image reader
  qt6-image-formats-plugins
  # X11
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-keysyms1-dev
  libxcb-ewmh-dev libxcb-icccm4-dev libxcb-image0-dev libxcb-res0-dev libxcb-xkb-dev libx11-xcb-dev
  libxcb-damage0-dev libxcb-composite0-dev libxcb-xinput-dev
  # the outline of a shaped window (the frame around a captured area)
  libxcb-shape0-dev
  # media, recognition, images, crypto, keyring, sound
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-ita libzxing-dev
  libheif-dev libpng-dev libssl-dev libsecret-1-dev libpulse-dev
  # the desktop's own keybinding settings (GSettings), and the schema compiler their tests use
  libglib2.0-dev libglib2.0-bin
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  # ffprobe and ffmpeg read and play back recordings in the tests
  ffmpeg
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the test session and the desktop helpers the app calls
  xvfb xauth fluxbox dbus dbus-x11 gnome-keyring libsecret-tools pulseaudio pulseaudio-utils attr
  x11-xserver-utils x11-utils x11-xkb-utils xdg-user-dirs xdg-utils fonts-dejavu-core
  # monospaced fonts the recognition tests and benchmark draw code in (not fonts-noto-mono: fontconfig's "monospace"
  # would stop being fixed-pitch, and the history view relies on it)
  fonts-liberation fonts-hack
  # the accessibility bus of the test session and a client that reads it as a screen reader would
  at-spi2-core python3-pyatspi
  # a compositor the pin tests start to see a pin's opacity blend
  xcompmgr
  # the pages scrolling captures are tried on: a web browser that scrolls smoothly, and a terminal with a pager
  chromium xterm less
  # the package's own checks: Debian's package checker
  lintian
)

# One query for every package (one each took half a minute) and no process per package: what dpkg lists as
# installed is dropped, the rest (not installed, half installed, unknown to dpkg) is installed.
declare -A installed=()
while read -r name status; do
  [ "$status" = "ii" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
declare -A listed=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ] && [ -z "${listed[$p]:-}" ]; then
    missing+=("$p")
    listed[$p]=1
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
