#!/usr/bin/env bash
# Two hosts on one machine: two network namespaces joined by a veth pair. The desktop
# server runs in one; palmdeck-cli in the other must find it by broadcast alone (no seed),
# then connect to it and complete the handshake.
# Usage: two_hosts_discovery.sh BIN_DIR   (exit 77: namespaces unavailable, test skipped)
set -u
bin=$1
a=pdA$$
b=pdB$$
work=$(mktemp -d)
pid=

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  ip netns del "$a" 2>/dev/null
  ip netns del "$b" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! ip netns add "$a" 2>/dev/null || ! ip netns add "$b" 2>/dev/null; then
  echo "SKIP: cannot create network namespaces here (needs root and iproute2)"
  exit 77
fi
ip link add vA netns "$a" type veth peer name vB netns "$b" || { echo "SKIP: no veth support"; exit 77; }
ip -n "$a" addr add 10.77.0.1/24 dev vA
ip -n "$b" addr add 10.77.0.2/24 dev vB
for ns in "$a" "$b"; do ip -n "$ns" link set lo up; done
ip -n "$a" link set vA up
ip -n "$b" link set vB up

start_server() {
  ip netns exec "$a" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_RUNTIME_DIR="$work" \
    XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="palmdeck.*=true" \
    "$bin/palmdeck" 2>"$work/server.log" &
  pid=$!
}
start_server

found=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  found=$(ip netns exec "$b" "$bin/palmdeck-cli" discover --json --first --seconds 2)
  case "$found" in *'"address":"10.77.0.1"'*'"running":true'*) break ;; esac
  sleep 0.5
done
echo "discover: $found"
case "$found" in
  *'"address":"10.77.0.1"'*'"running":true'*) ;;
  *) echo "FAIL: the server in the other namespace was not found by broadcast"; cat "$work/server.log"; exit 1 ;;
esac

# A phone this PC has not allowed yet gets no answer until someone allows it on the PC.
if ip netns exec "$b" "$bin/palmdeck-cli" connect 10.77.0.1 move 5 5; then
  echo "FAIL: a phone that was never allowed took control"; cat "$work/server.log"; exit 1
fi
grep -q "Phone at 10.77.0.2 asks to connect — waiting for the user" "$work/server.log" ||
  { echo "FAIL: no confirmation was asked"; cat "$work/server.log"; exit 1; }
grep -q "Handshake OK" "$work/server.log" && { echo "FAIL: handshake completed without an answer"; exit 1; }

# Once allowed (remembered in the desktop settings) it connects at once.
kill "$pid"; wait "$pid" 2>/dev/null
mkdir -p "$work/config/Palmdeck"
printf '[General]\nserver_trusted_phones=10.77.0.2\n' >"$work/config/Palmdeck/palmdeck-desktop.ini"
start_server
for _ in $(seq 50); do
  ip netns exec "$b" "$bin/palmdeck-cli" discover --json --first --seconds 1 | grep -q '"running":true' && break
done
if ! ip netns exec "$b" "$bin/palmdeck-cli" connect 10.77.0.1 move 5 5; then
  echo "FAIL: could not connect across the veth pair"; cat "$work/server.log"; exit 1
fi
grep -q "Handshake OK with 10.77.0.2" "$work/server.log" || { echo "FAIL: no handshake in the server log"; cat "$work/server.log"; exit 1; }
echo "PASS: found by broadcast, held until allowed, connected across namespaces"
