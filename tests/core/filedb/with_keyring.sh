#!/bin/sh
# Runs a test program against a private gnome-keyring on the session bus that dbus-run-session
# made for it: a throw-away home, a login keyring created and unlocked with a throw-away
# password. Usage: dbus-run-session -- sh with_keyring.sh PROGRAM [ARGS...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/smsdesk-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'throw-away keyring password' |
  gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon takes its bus name once it has started; wait for it, not for a fixed time.
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
  grep -q 'boolean true'; do
  i=$((i + 1))
  if [ "$i" -gt 200 ]; then
    echo "with_keyring: no Secret Service on the bus" >&2
    exit 1
  fi
  sleep 0.05
done
"$@"
