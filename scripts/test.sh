#!/usr/bin/env bash
# Sets up, checks the formatting (scripts/check-format.sh), builds and runs every test.
#   scripts/test.sh            the default build (core, simulator, GUI), then the core tests
#                              again under ThreadSanitizer (workers share the number list)
#   scripts/test.sh PRESET     one preset only: default, asan or tsan
# SMSDESK_SKIP_TSAN=1 leaves out the ThreadSanitizer pass of the full run.
# Warnings are errors in every build made here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check-format.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
export QT_QPA_PLATFORM=offscreen

run_preset() {
  local preset="$1"
  shift
  # Warnings fail the build here; local builds (option off by default) only show them.
  cmake --preset "$preset" -DSMSDESK_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j 2 --timeout 600
}

if [ $# -gt 0 ]; then
  run_preset "$1"
  exit 0
fi

run_preset default
if [ -z "${SMSDESK_SKIP_TSAN:-}" ]; then
  echo "== core tests under ThreadSanitizer =="
  run_preset tsan -DSMSDESK_BUILD_GUI=OFF
fi
