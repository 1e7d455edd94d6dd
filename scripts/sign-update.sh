#!/usr/bin/env bash
# Signs an update package for publishing: writes the manifest that the client checks the
# package against (version, size, SHA-256, Ed25519 signature). Publish it as "/dadaz.zip.sig"
# beside "/dadaz.zip", and the same version in "/dadaz.txt".
#
#   scripts/sign-update.sh KEY_FILE PACKAGE VERSION [OUT]   (OUT defaults to PACKAGE.sig)
#   scripts/sign-update.sh --keygen KEY_FILE                 new secret key; prints the public key
#
# KEY_FILE holds the Ed25519 secret key in hex. The signing program is built from this tree
# (target smsdesk-sign-update) unless SMSDESK_SIGN_TOOL names one.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tool="${SMSDESK_SIGN_TOOL:-$here/build/default/src/cli/smsdesk-sign-update}"
if [ ! -x "$tool" ]; then
  (cd "$here" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target smsdesk-sign-update >/dev/null)
fi

if [ "${1:-}" = "--keygen" ] && [ $# -eq 2 ]; then
  exec "$tool" keygen "$2"
fi
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  sed -n '6,7p' "$0" | sed 's/^# *//' >&2
  exit 1
fi
key="$1" package="$2" version="$3" out="${4:-$2.sig}"
tmp="$(mktemp "$out.XXXXXX")"
chmod 644 "$tmp"
trap 'rm -f "$tmp"' EXIT
"$tool" sign "$key" "$package" "$version" >"$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "signed $package as version $version: $out (public key $("$tool" public-key "$key"))"
