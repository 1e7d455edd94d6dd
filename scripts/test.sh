#!/usr/bin/env bash
# Sets up, checks the formatting (scripts/check-format.sh), builds and runs every test.
#   scripts/test.sh            the default build (core, simulator, GUI, benchmarks) and every
#                              test; every test again under AddressSanitizer with
#                              UndefinedBehaviorSanitizer, and again under ThreadSanitizer;
#                              every saved fuzz crash input replayed and each fuzz target run
#                              for 3 s (scripts/fuzz.sh --smoke)
#   scripts/test.sh PRESET     one preset only: default, asan, tsan or fuzz, with all its tests
# SMSDESK_SKIP_ASAN=1 / SMSDESK_SKIP_TSAN=1 / SMSDESK_SKIP_FUZZ=1 leave out those passes of the
# full run.
# Warnings are errors in every build made here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check-format.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
# Paths under the checkout are hashed relative to it, so a fresh clone elsewhere reuses the
# objects an earlier build of the same sources left in the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# With -g, ccache also hashes the build folder (it goes into the debug information), which
# would make every object of a clone elsewhere a miss. A hit keeps the first build's folder
# there; file and line in reports and backtraces are unchanged.
export CCACHE_NOHASHDIR=true
# Qt Test puts the test's source and build folders in every compile line; nothing here reads
# them (no QFINDTESTDATA), so they are left out of the cache key.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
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

configure() {
  # Warnings fail the build here; local builds (option off by default) only show them.
  cmake --preset "$1" -DSMSDESK_WARNINGS_AS_ERRORS=ON "${@:2}" >/dev/null
}

build() {
  cmake --build --preset "$1" -j 2 "${@:2}"
}

run_tests() {
  in_test_namespace ctest --preset "$1" -j 2 --timeout 600 "${@:2}"
}

if [ "${1:-}" = fuzz ]; then
  exec bash scripts/fuzz.sh --smoke
fi
if [ $# -gt 0 ]; then
  configure "$1"
  build "$1"
  run_tests "$1"
  exit 0
fi

configure default
build default
run_tests default
if [ -z "${SMSDESK_SKIP_ASAN:-}" ]; then
  echo "== every test under AddressSanitizer and UndefinedBehaviorSanitizer =="
  configure asan
  build asan
  run_tests asan
fi
if [ -z "${SMSDESK_SKIP_TSAN:-}" ]; then
  echo "== every test under ThreadSanitizer (workers share the models with the windows) =="
  configure tsan -DSMSDESK_BUILD_GUI=ON
  build tsan
  run_tests tsan
fi
if [ -z "${SMSDESK_SKIP_FUZZ:-}" ]; then
  echo "== fuzz targets: saved crash inputs, then a short run of each =="
  bash scripts/fuzz.sh --smoke
fi
