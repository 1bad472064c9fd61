#!/usr/bin/env bash
# Builds the module and runs it on its simulated default, the way a calling
# program drives it: start the module, find it by its class name, register a
# return window, hand it a launch letter from a second start, read the result
# from the exchange files and the return message, then close it with "Q".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C build quorvane qvmsg qvprofile

export QUORVANE_HOME="${QUORVANE_HOME:-$PWD/build/demo-home}"
export QUORVANE_RUN_DIR="$QUORVANE_HOME/run"
rm -rf "$QUORVANE_HOME"
mkdir -p "$QUORVANE_HOME"
bin=$PWD/build/core/quorvane
msg=$PWD/build/tools/qvmsg
ini=$PWD/build/tools/qvprofile
cd "$QUORVANE_HOME"

# The calling program's side of the exchange: Param.par turns the flag files on.
"$ini" set Param.par Return Code ""

echo "== start the module (no launch letter)"
"$bin" 2>module.log &
module=$!
trap 'kill $module 2>/dev/null || true; kill $listener 2>/dev/null || true' EXIT

hwnd=""
for _ in $(seq 50); do
  hwnd=$("$msg" find QUORVANE:MAIN --timeout 200 2>/dev/null) && break
  sleep 0.1
done
[ -n "$hwnd" ] || { echo "the module did not start"; cat module.log; exit 1; }
echo "running copy: main window $hwnd; published in Quorvane.ini: Hwnd=$("$ini" get Quorvane.ini Paramètres Hwnd), Pid=$("$ini" get Quorvane.ini Paramètres Pid)"

echo "== calling program: open a return window and register it (message 1027, return message 2000)"
"$msg" listen --count 1 --timeout 20000 >listener.out &
listener=$!
for _ in $(seq 50); do [ -s listener.out ] && break; sleep 0.1; done
retour=$(head -n 1 listener.out)
"$msg" send "$hwnd" 1027 2000 "$retour" >/dev/null
echo "return window: $retour"

echo "== calling program: launch letter P (read the CPS card) through a second start"
"$bin" P 2>>module.log && echo "launcher: handed over to the running copy and exited"
wait $listener || true
echo "return message received: $(sed -n 2p listener.out)"
echo "Param.par Return/Code: $("$ini" get Param.par Return Code)"
echo "flag files: Start=$(cat Start 2>/dev/null) Stop=$(cat Stop 2>/dev/null) Exec=$(cat Exec 2>/dev/null || echo '(none)')"
echo "Erreurs.par:"
sed 's/^/    /' Erreurs.par | iconv -f WINDOWS-1252 -t UTF-8

echo "== calling program: close the module (launch letter Q)"
"$bin" Q 2>>module.log
wait $module
trap - EXIT
echo "== the module closed; Stop=$(cat Stop)"
