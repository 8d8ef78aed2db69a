#!/usr/bin/env bash
# A soak of mixed traffic against build/ci/bin/palmdeck (offscreen, fresh HOME) in a private
# network namespace: a phone moving the pointer at 125 moves/s (reconnecting whenever the
# files client takes its place), file listings, downloads, uploads and commands every
# 2 s, and discovery probes every second. Samples the app's resident memory, open
# descriptors, threads and child processes every INTERVAL seconds and prints a Markdown table.
#   bench/soak.sh [SECONDS=600] [INTERVAL=60]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset ci --target palmdeck palmdeck-cli >/dev/null
exec unshare --net --map-root-user -- bash -s "${1:-600}" "${2:-60}" <<'INNER'
set -uo pipefail
seconds=$1 interval=$2
ip link set lo up
work=$(mktemp -d)
cli=build/ci/bin/palmdeck-cli
HOME=$work XDG_CONFIG_HOME=$work/.config QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' \
  build/ci/bin/palmdeck >/dev/null 2>&1 &
pid=$!
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; kill $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
until (exec 3<>/dev/tcp/127.0.0.1/52001) 2>/dev/null; do sleep 0.05; done
mkdir -p "$work/pc" "$work/phone"
head -c 1048576 /dev/urandom > "$work/pc/one-mb.bin"
( while true; do
    { for _ in $(seq 1000); do echo "move 1 0"; echo "wait 8"; done; echo quit; } | $cli connect 127.0.0.1 >/dev/null 2>&1
    echo "$?" >> "$work/sessions"
  done ) & pids+=($!)
( while true; do
    $cli files 127.0.0.1 ls "$work/pc" >/dev/null 2>&1 && echo ls >> "$work/ops"
    $cli files 127.0.0.1 get "$work/pc/one-mb.bin" "$work/phone" >/dev/null 2>&1 && echo get >> "$work/ops"
    mkdir -p "$work/pc/up"
    $cli files 127.0.0.1 put "$work/phone/one-mb.bin" "$work/pc/up" >/dev/null 2>&1 && echo put >> "$work/ops"
    $cli files 127.0.0.1 run "echo soak; ls /" >/dev/null 2>&1 && echo run >> "$work/ops"
    sleep 2
  done ) & pids+=($!)
( while true; do printf 'PD_DISCOVER' > /dev/udp/127.0.0.1/52004; sleep 1; done ) 2>/dev/null & pids+=($!)
sample() {
  local rss fds threads children
  rss=$(awk '/VmRSS/ {printf "%.1f", $2/1024}' /proc/$pid/status)
  threads=$(awk '/Threads/ {print $2}' /proc/$pid/status)
  fds=$(ls /proc/$pid/fd | wc -l)
  children=$(ps --ppid $pid --no-headers | wc -l)
  echo "| $1 | $rss | $fds | $threads | $children |"
}
echo "| elapsed s | RSS MB | descriptors | threads | child processes |"
echo "|---|---|---|---|---|"
start=$(date +%s)
sample 0
while (( $(date +%s) - start < seconds )); do
  sleep "$interval"
  sample $(( $(date +%s) - start ))
done
echo
echo "file operations that succeeded: $(sort "$work/ops" 2>/dev/null | uniq -c | tr '\n' ' ')"
echo "input sessions ended (exit 0 = finished, 4 = replaced by the files client): $(sort "$work/sessions" 2>/dev/null | uniq -c | tr '\n' ' ')"
INNER
