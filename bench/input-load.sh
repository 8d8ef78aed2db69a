#!/usr/bin/env bash
# Runs the input-server load benchmark: sender process -> server -> dispatch -> XTest on
# Xvfb, inside a private network namespace. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset ci --target bench_input_load >/dev/null
exec unshare --net -- sh -c 'ip link set lo up && QT_LOGGING_RULES="*.debug=false" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/ci/bin/bench_input_load'
