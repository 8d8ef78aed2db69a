#!/usr/bin/env bash
# Cross-builds the Windows-only code with mingw-w64 and runs its probes under Wine on a
# virtual X display: loader failures and command-line builders, the cursor calls, key
# messages from keybd_event and SendInput, and pointer moves read back from the X side.
# Usage: run_probes.sh BUILD_DIR X_POINTER   (exit 77: mingw-w64 or Wine missing)
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
x_pointer=$2
command -v x86_64-w64-mingw32-g++ >/dev/null || { echo "SKIP: no mingw-w64"; exit 77; }
command -v wine >/dev/null || { echo "SKIP: no Wine"; exit 77; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw-w64.cmake" >/dev/null &&
  cmake --build "$build" >/dev/null || { echo "FAIL: cross-build"; exit 1; }

prefix=$(mktemp -d)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -s "$build" "$x_pointer" <<'INNER'
set -u
build=$1
x_pointer=$2
fail=0
wineboot -i >/dev/null 2>&1
run() { wine "$build/$1.exe" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

echo "--- builders and loader failures"
out=$(run probe_builders) || fail=1
echo "$out"
grep -qx '\[PD-MOUSE\] Failed to load user32.dll: function not found: mouse_event' <<<"$out" || fail=1

echo "--- cursor"
out=$(run probe_cursor) || fail=1
echo "$out"
grep -qx 'ICONINFO 32 bytes' <<<"$out" && grep -qx 'arrow pixels 248' <<<"$out" || fail=1

echo "--- keys"
out=$(run probe_keys) || fail=1
echo "$out"
grep -qx 'keys ok' <<<"$out" || fail=1

echo "--- pointer"
read -r x0 y0 < <("$x_pointer" warp 400 300)
out=$(run probe_pointer) || fail=1
read -r x1 y1 < <("$x_pointer")
echo "$out; X pointer $x0,$y0 -> $x1,$y1"
# Wine applies the system's pointer acceleration: check direction and size, not pixels.
if (( x1 - x0 < 40 || x1 - x0 > 1000 || y1 - y0 < 20 || y1 - y0 > 500 )); then
  echo "FAIL: the X pointer did not move right and down by about 80,40"; fail=1
fi
exit $fail
INNER
rc=$?
[ $rc -eq 0 ] && echo "PASS: Windows probes under Wine" || echo "FAIL: Windows probes"
exit $rc
