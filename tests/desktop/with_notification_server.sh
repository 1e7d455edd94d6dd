#!/usr/bin/env bash
# Runs a command on a private session bus beside the stand-in notification service:
#   with_notification_server.sh RECORD ACTION COMMAND...
# RECORD gets one JSON line per notification; the command sees it as
# SMSDESK_TEST_NOTIFICATIONS. Started under dbus-run-session, which ends the bus afterwards.
set -euo pipefail
record=$1 action=$2
shift 2
: >"$record"
fifo=$(mktemp -u)
mkfifo "$fifo"
/usr/bin/python3 "$(dirname "$0")/notification_server.py" "$record" "$action" >"$fifo" &
server=$!
read -r ready <"$fifo" || true
rm -f "$fifo"
[ "$ready" = ready ] || { echo "notification service did not start" >&2; exit 1; }
status=0
SMSDESK_TEST_NOTIFICATIONS=$record "$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit $status
