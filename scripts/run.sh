#!/usr/bin/env bash
# Builds the module and runs it on its simulated default: starts the headless
# module, then acts as a calling program would (finds it by its class name,
# exchanges messages with it) and closes it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C build quorvane qvmsg qvprofile

export QUORVANE_HOME="${QUORVANE_HOME:-$PWD/build/demo-home}"
mkdir -p "$QUORVANE_HOME"
bin=build/core/quorvane
msg=build/tools/qvmsg

"$bin" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

echo "== calling program: find the running module"
hwnd=""
for _ in $(seq 50); do
  hwnd=$("$msg" find QUORVANE:MAIN --timeout 200 2>/dev/null) && break
  sleep 0.1
done
[ -n "$hwnd" ] || { echo "the module did not start"; exit 1; }
echo "main window handle: $hwnd"

echo "== calling program: remember show state 3 (1030), read it back (1031)"
"$msg" send "$hwnd" 1030 0 3
echo "show state read back: $("$msg" send "$hwnd" 1031)"

echo "== calling program: close the module (WM_CLOSE)"
"$msg" post "$hwnd" 16
wait $pid
trap - EXIT
echo "== the module closed (exit code 0)"
