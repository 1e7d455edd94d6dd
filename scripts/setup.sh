#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools
  libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev libminizip-dev libsodium-dev libqrencode-dev libsqlite3-dev
  libcpp-httplib-dev libssl-dev openssl ca-certificates
  libgtest-dev libgmock-dev
  clang-format
  clang-14 libclang-rt-14-dev
  xvfb xauth util-linux procps iproute2
  libsecret-1-0 gnome-keyring dbus-daemon
  fonts-wqy-microhei
  libspdlog-dev libcanberra-dev libcanberra0
  dbus dbus-daemon python3-dbus python3-gi
  appstream desktop-file-utils dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "setup: these packages are missing and this is not root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "run that as root (or with sudo), then try again." >&2
    exit 1
  fi
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
