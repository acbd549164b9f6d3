#!/usr/bin/env bash
# Installs what is missing, builds and starts Vantorelle in the current X11 session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh vantorelle
exec "${VANTORELLE_BUILD_DIR:-build}/bin/vantorelle" "$@"
