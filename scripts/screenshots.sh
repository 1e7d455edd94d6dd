#!/usr/bin/env bash
# Renders the README's pictures (docs/screenshots/*.png) from the real windows, offscreen,
# against the simulated platform. Needs root or a private namespace, like the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target smsdesk-screenshots
run() {
  if [ "$(id -u)" -ne 0 ]; then unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"; else "$@"; fi
}
QT_QPA_PLATFORM=offscreen run build/default/scripts/screenshots/smsdesk-screenshots docs/screenshots
