#!/usr/bin/env bash
# Idle cost of the desktop app: starts build/ci/bin/palmdeck (offscreen, fresh HOME, no
# update host) in a private network namespace, connects a phone that then stays idle, and
# reports the CPU time the app used and its resident memory over SECONDS (default 60),
# plus the time from launch to the control port accepting. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
exec unshare --net --map-root-user -- bash -s "$seconds" <<'INNER'
set -euo pipefail
seconds=$1
ip link set lo up
home=$(mktemp -d)
start=$(date +%s%N)
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' \
  build/ci/bin/palmdeck >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$home"' EXIT
until (exec 3<>/dev/tcp/127.0.0.1/52001) 2>/dev/null; do
  sleep 0.01
  kill -0 $pid 2>/dev/null || { echo "palmdeck exited"; exit 1; }
done
ready_ms=$(( ($(date +%s%N) - start) / 1000000 ))
exec 4<>/dev/tcp/127.0.0.1/52001
printf 'PD_HELLO:1' >&4
sleep 1
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
t0=$(ticks)
sleep "$seconds"
t1=$(ticks)
hz=$(getconf CLK_TCK)
rss=$(awk '/VmRSS/ {printf "%.1f", $2/1024}' /proc/$pid/status)
cpu=$(awk -v d=$((t1 - t0)) -v hz=$hz -v s=$seconds 'BEGIN {printf "%.2f", 100 * d / hz / s}')
echo "| palmdeck | value |"
echo "|---|---|"
echo "| launch → control port accepting | ${ready_ms} ms |"
echo "| CPU with a phone connected and idle, over ${seconds} s | ${cpu} % ($((t1 - t0)) ticks) |"
echo "| resident memory | ${rss} MB |"
INNER
