#!/usr/bin/env bash
# Builds the Debian package: the programs in /usr/bin, the client library with
# its header and pkg-config file, the substitute SESAM-Vitale libraries and
# libkestrin.so under /usr/lib/quorvane, the demo data under
# /usr/share/quorvane, the manual pages, the user service, and the desktop
# entry when quorvane-desktop is built. It is made from the normal build
# folder (the one scripts/test.sh builds, so CI compiles nothing twice);
# binaries are stripped in the package. Prints the package's path last.
#   QV_BUILD_DIR  the build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2

build=${QV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C "$build" -j"$(nproc)" >&2
rm -f "$build"/paquet/quorvane_*.deb
# CPack's notes go to a log, shown when it fails.
if ! (cd "$build" && cpack -G DEB -B "$PWD/paquet" >paquet.log 2>&1); then
  cat "$build/paquet.log" >&2
  exit 1
fi
ls "$PWD/$build"/paquet/quorvane_*.deb
