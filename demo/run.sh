#!/usr/bin/env bash
# Runs the demo's publisher and subscriber as two processes over ADDRESS: a Unix-domain socket's
# path (by default one in a new temporary folder) or HOST:PORT for TCP, where port 0 takes any free
# port. Both print to standard output; it fails when either fails.
#
#   demo/run.sh PUBLISHER SUBSCRIBER [ADDRESS]
set -euo pipefail
publisher=$1
subscriber=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
address=${3:-$work/socket}

mkfifo "$work/publisher"
"$publisher" "$address" >"$work/publisher" 2>&1 &
publisher_pid=$!
exec {from_publisher}<"$work/publisher"
# Its first line says where it listens, with the port it took.
first=
if ! read -r -t 30 first <&"$from_publisher" || [[ $first != "publisher: listening on "* ]]; then
  echo "the publisher did not start listening: $first" >&2
  cat <&"$from_publisher" >&2 || true
  wait "$publisher_pid" || true
  exit 1
fi
echo "$first"
cat <&"$from_publisher" &
echo_pid=$!

status=0
"$subscriber" "${first#publisher: listening on }" || status=$?
wait "$publisher_pid" || status=$?
wait "$echo_pid" || true
exit "$status"
