#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack in BUILD_DIR, unpacked into a
# throw-away root, its desktop entry and metainfo validated, its files where the desktop
# looks for them, its declared dependencies present, and the unpacked client started until
# its login window shows.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

(cd "$build" && cpack -G DEB >"$root/cpack.log" 2>&1) || { cat "$root/cpack.log"; exit 1; }
deb=$(ls -t "$build"/smsdesk_*.deb | head -n1)
sim=$(ls -t "$build"/smsdesk-sim_*.deb | head -n1)
dpkg-deb -x "$deb" "$root/fs"

id=io.github.smsdesk.SmsDesk
for f in usr/bin/smsdesk usr/bin/smsdesk-cli "usr/share/applications/$id.desktop" \
  "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "usr/share/icons/hicolor/48x48/apps/$id.png" "usr/share/icons/hicolor/128x128/apps/$id.png" \
  "usr/share/icons/hicolor/256x256/apps/$id.png" usr/share/smsdesk/sounds/code.wav; do
  [ -e "$root/fs/$f" ] || { echo "missing in the package: $f" >&2; exit 1; }
done
# The simulator is in its own package only.
dpkg-deb -c "$deb" >"$root/client.list"
dpkg-deb -c "$sim" >"$root/sim.list"
if grep -q smsdesk-sim "$root/client.list"; then
  echo "the client package holds the simulator" >&2
  exit 1
fi
grep -q "usr/libexec/smsdesk/smsdesk-sim" "$root/sim.list" || {
  echo "the simulator package has no usr/libexec/smsdesk/smsdesk-sim" >&2
  exit 1
}

desktop-file-validate "$root/fs/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/fs/usr/share/metainfo/$id.metainfo.xml"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libcurl4 libcanberra0 libqt6widgets6 libspdlog1; do
  case "$depends" in
    *"$need"*) ;;
    *) echo "the package does not depend on $need" >&2; exit 1 ;;
  esac
done

home="$root/home"
mkdir -p "$home"
out=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
  "$root/fs/usr/bin/smsdesk" --exit-when-shown)
echo "$out"
[ "$out" = "smsdesk: login window shown" ]
