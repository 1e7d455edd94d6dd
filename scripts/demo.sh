#!/usr/bin/env bash
# Sets up, builds, starts smsdesk-sim with its demo scenario and smsdesk pointed at it.
# Sign in as demo01 / demo123456. Closing the client stops the simulator too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSMSDESK_BUILD_TESTS=OFF -DSMSDESK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target smsdesk smsdesk-sim

line="${SMSDESK_DEMO_LINE:-127.0.0.1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/smsdesk-demo.XXXXXX")"
mkdir -p "$work/data"

# The platform's ports (82, 83, 108, 130, ...) are below 1024. An ordinary user runs the
# simulator and the client together in a user and network namespace of their own, where
# binding them is allowed and nothing is visible outside.
if [ "$(id -u)" -ne 0 ] && [ -z "${SMSDESK_DEMO_IN_NS:-}" ] &&
   [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 82 ]; then
  rm -rf "$work"
  echo "demo: not root; running the simulator and the client in a private network namespace"
  exec unshare -rn env SMSDESK_DEMO_IN_NS=1 bash -c 'ip link set lo up 2>/dev/null || true; exec bash "$0"' "$0"
fi
sim_cmd=("$build/src/sim/smsdesk-sim" --line "$line" --scenario src/sim/scenarios/demo.json
         --state-dir "$work/sim")

"${sim_cmd[@]}" >"$work/sim.log" 2>&1 &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  grep -q '^ready' "$work/sim.log" 2>/dev/null && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: smsdesk-sim did not start:" >&2
    cat "$work/sim.log" >&2
    exit 1
  fi
  sleep 0.1
done

# The demo's updates are signed with the test-only key of tests/keys (the scenario's seed);
# the client is told its public half here. No build trusts that key by itself.
test_key="$(tr -d ' \n' < tests/keys/update_signing_key.TEST_ONLY.hex)"
cat >"$work/smsdesk.ini" <<INI
line1=$line
line2=$line
websiteHost=$line:8080
customerServiceUrl=http://$line:8080/kefu.html
segmentServiceUrl=https://$line:8443/cc/json/mobile_tel_segment.htm?tel=
updatePublicKey=${test_key:64:64}
INI

# The phone-segment service is served over HTTPS with a certificate from the simulator's CA.
export SSL_CERT_FILE="$work/sim/ca.pem" CURL_CA_BUNDLE="$work/sim/ca.pem"
echo "demo: smsdesk-sim runs on $line (admin http://$line:8999)"
echo "demo: sign in as demo01 / demo123456"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    echo "demo: no display found; running under xvfb-run (the window is not visible)"
    xvfb-run -a "$build/src/gui/smsdesk" --config "$work/smsdesk.ini" --data-dir "$work/data"
    exit 0
  fi
fi
"$build/src/gui/smsdesk" --config "$work/smsdesk.ini" --data-dir "$work/data"
