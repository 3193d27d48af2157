#!/usr/bin/env bash
# The demo's programs as tools: --help and --version, a malformed address refused at once with
# status 2, --wait, SIGINT and SIGTERM ending them with their socket file removed, a stale socket
# file replaced and a live one left alone, and a subscriber whose publisher goes away saying so.
#
#   tests/demo/tool_test.sh PUBLISHER SUBSCRIBER [PYTHON]
set -uo pipefail
publisher=$1
subscriber=$2
python=${3:-python3}
work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# expect STATUS WHAT COMMAND...: runs COMMAND (at most 10 s) and checks its exit status.
expect() {
  local want=$1 what=$2
  shift 2
  timeout 10 "$@" >"$work/out" 2>&1
  local got=$?
  [[ $got == "$want" ]] || fail "$what: exit $got, not $want: $(cat "$work/out")"
}
# Starts the publisher in the background on ADDRESS and waits for its first line.
start_publisher() {
  "$publisher" "$@" >"$work/publisher.out" 2>&1 &
  publisher_pid=$!
  pids+=("$publisher_pid")
  for _ in $(seq 100); do
    grep -q "listening on" "$work/publisher.out" && return 0
    kill -0 "$publisher_pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "the publisher did not start listening: $(cat "$work/publisher.out")"
  return 1
}
# Sends SIGNAL to the running publisher and checks its status.
stop_publisher() {
  kill "-$1" "$publisher_pid"
  wait "$publisher_pid"
  local got=$?
  [[ $got == "$2" ]] || fail "SIG$1 ended the publisher with $got, not $2: $(cat "$work/publisher.out")"
}

for program in "$publisher" "$subscriber"; do
  name=$(basename "$program")
  expect 0 "$name --help" "$program" --help
  grep -q "^usage: $name \[--wait SECONDS\] ADDRESS" "$work/out" || fail "$name --help gives no usage line"
  grep -q -- "--wait SECONDS.*(default 60)" "$work/out" || fail "$name --help gives no default of --wait"
  case $name in
    *publisher*)
      # No example binds every address: the attribute log is neither authenticated nor encrypted.
      ! grep "e\.g\." "$work/out" | grep -qE '0\.0\.0\.0|\[::\]' || fail "$name --help binds every address in its examples"
      grep -q "Port 0 takes any free port, which the first line prints" "$work/out" || fail "$name --help: port 0"
      ;;
    *subscriber*)
      grep -q "PORT is the one the publisher listens on: a publisher given port 0" "$work/out" ||
        fail "$name --help does not say that port 0 is the publisher's"
      ;;
  esac
  expect 0 "$name --version" "$program" --version
  grep -qE "^$name \(mlag-model\) [0-9]+\.[0-9]+\.[0-9]+$" "$work/out" || fail "$name --version: $(cat "$work/out")"
  for address in 127.0.0.1:99999 foo "[::1" ""; do
    start=$(date +%s%N)
    expect 2 "$name '$address'" "$program" "$address"
    (( ($(date +%s%N) - start) / 1000000 < 2000 )) || fail "$name '$address' was not refused at once"
    grep -q "Try '$name --help'" "$work/out" || fail "$name '$address' does not point to --help"
  done
  expect 2 "$name without an address" "$program"
  expect 2 "$name --wait x" "$program" --wait x "$work/socket"
  expect 2 "$name --bogus" "$program" --bogus "$work/socket"
done

# The subscriber waits as long as --wait says for a publisher that is not there.
start=$(date +%s%N)
expect 1 "a subscriber with nothing to connect to" "$subscriber" --wait 1 "$work/nothing"
elapsed=$((($(date +%s%N) - start) / 1000000))
(( elapsed >= 900 && elapsed < 5000 )) || fail "--wait 1 waited ${elapsed} ms"

# SIGINT and SIGTERM end the publisher at once, its socket file removed; a start after it works.
socket=$work/socket
for signal in INT:130 TERM:143; do
  start_publisher "$socket" || continue
  [[ -S $socket ]] || fail "no socket file at $socket"
  stop_publisher "${signal%:*}" "${signal#*:}"
  [[ ! -e $socket ]] || fail "SIG${signal%:*} left the socket file"
  grep -q "stopped by SIG${signal%:*}" "$work/publisher.out" || fail "the publisher did not say it was stopped"
done
# The subscriber, waiting for a publisher, ends on SIGINT too.
"$subscriber" "$work/nothing" >"$work/subscriber.out" 2>&1 &
subscriber_pid=$!
pids+=("$subscriber_pid")
sleep 0.3
kill -INT "$subscriber_pid"
wait "$subscriber_pid"
got=$?
[[ $got == 130 ]] || fail "SIGINT ended the subscriber with $got: $(cat "$work/subscriber.out")"

# A socket file left by a publisher that was killed is replaced; one a publisher listens on is not.
start_publisher "$socket"
kill -9 "$publisher_pid"
wait "$publisher_pid" 2>/dev/null
[[ -S $socket ]] || fail "the killed publisher left no socket file"
if start_publisher "$socket"; then
  grep -q "in place of a stale socket file" "$work/publisher.out" || fail "the stale socket file was not named"
  expect 1 "a second publisher on a live socket" "$publisher" "$socket"
  grep -q "Address already in use" "$work/out" || fail "a live socket's error: $(cat "$work/out")"
  [[ -S $socket ]] || fail "the second publisher removed the first one's socket"
  # The first still serves a subscriber.
  expect 0 "a subscriber of the publisher in place of the stale file" "$subscriber" "$socket"
  wait "$publisher_pid" || fail "the publisher failed: $(cat "$work/publisher.out")"
fi
# A file that is not a socket is left alone.
echo data >"$work/plain"
expect 1 "a publisher on a plain file" "$publisher" "$work/plain"
[[ $(cat "$work/plain") == data ]] || fail "the plain file was touched"

# A publisher that goes away before the copies are complete, ending the stream where a frame
# ends and inside one: the subscriber fails, saying so and why before it compares the copies.
for sent in "" 000000; do
  rm -f "$work/gone"
  "$python" - "$work/gone" "$sent" >"$work/gone.out" 2>&1 <<'PY' &
import socket, sys
listener = socket.socket(socket.AF_UNIX)
listener.bind(sys.argv[1])
listener.listen(1)
print("listening", flush=True)
connection, _ = listener.accept()
connection.sendall(bytes.fromhex(sys.argv[2]))
connection.close()
PY
  gone_pid=$!
  pids+=("$gone_pid")
  for _ in $(seq 100); do
    grep -q listening "$work/gone.out" && break
    sleep 0.05
  done
  [[ -n $sent ]] && reason="the peer closed the connection inside a frame" || reason="the peer ended the stream"
  expect 1 "a subscriber whose publisher went away ('$sent' sent)" "$subscriber" --wait 5 "$work/gone"
  gone_line=$(grep -n "^subscriber: the publisher went away: $reason\$" "$work/out" | cut -d: -f1)
  differ_line=$(grep -n "^subscriber: the copies differ from the originals: " "$work/out" | cut -d: -f1)
  [[ -n $gone_line && -n $differ_line ]] && (( gone_line < differ_line )) ||
    fail "the subscriber did not say that the publisher went away ($reason) before comparing: $(cat "$work/out")"
  wait "$gone_pid" || fail "the publisher that goes away failed: $(cat "$work/gone.out")"
done

if (( failures > 0 )); then
  echo "$failures failed" >&2
  exit 1
fi
echo "the demo's programs behave as tools"
