#!/usr/bin/env bash
# Builds the Debian packages: build/default/smsdesk_VERSION_ARCH.deb (the client and
# smsdesk-cli) and smsdesk-sim_VERSION_ARCH.deb (the simulator), with stripped programs, and
# their debug information as smsdesk-dbgsym_*.ddeb and smsdesk-sim-dbgsym_*.ddeb. Prints
# what each package takes once installed. Install the client with
#   sudo apt install ./build/default/smsdesk_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/smsdesk-ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target smsdesk smsdesk-cli smsdesk-sim
rm -f build/default/*.deb build/default/*.ddeb
(cd build/default && cpack -G DEB)
ls -1 build/default/*.deb build/default/*.ddeb
# Installed-Size is in KiB.
for deb in build/default/*.deb build/default/*.ddeb; do
  kib=$(dpkg-deb --field "$deb" Installed-Size)
  awk -v name="$(basename "$deb")" -v kib="$kib" \
    'BEGIN { printf "installed size: %-44s %7.1f MB\n", name, kib / 1024 }'
done
client_kib=$(dpkg-deb --field build/default/smsdesk_*.deb Installed-Size)
awk -v kib="$client_kib" 'BEGIN { printf "the client package installs %.1f MB (expected < 15 MB)\n", kib / 1024 }'
