#!/usr/bin/env bash
# Builds the Debian packages: build/default/smsdesk_VERSION_ARCH.deb (the client and
# smsdesk-cli) and smsdesk-sim_VERSION_ARCH.deb (the simulator). Install the client with
#   sudo apt install ./build/default/smsdesk_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target smsdesk smsdesk-cli smsdesk-sim
(cd build/default && cpack -G DEB)
ls -1 build/default/*.deb
