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

# The platform's ports (82, 83, 108, 130, ...) are below 1024, and every sim-backed test binds
# them. An ordinary user runs the tests in a user and network namespace of their own (as
# scripts/demo.sh does), where they are root, binding them is allowed and loopback is private.
tests_need_namespace() {
  [ "$(id -u)" -ne 0 ] &&
    [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 82 ]
}
if tests_need_namespace && ! unshare -rn true 2>/dev/null; then
  echo "test: not root, and this system does not allow a private user and network namespace" >&2
  echo "  (unshare -rn); the simulator cannot bind the platform's ports. Run as root." >&2
  exit 1
fi

in_test_namespace() {
  if tests_need_namespace; then
    unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
  else
    "$@"
  fi
}

run_preset() {
  local preset="$1"
  shift
  # Warnings fail the build here; local builds (option off by default) only show them.
  cmake --preset "$preset" -DSMSDESK_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build --preset "$preset"
  in_test_namespace ctest --preset "$preset" -j 2 --timeout 600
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
