#!/usr/bin/env bash
# Builds the four Debian packages: quorvane (the headless module, its tools,
# the kit, the substitute SESAM-Vitale libraries and libkestrin.so under
# /usr/lib/quorvane, the demo data and the demo insurer, the manual pages and
# the user service; nothing of Qt or X11), quorvane-desktop (the window, its
# desktop entry and icon, when it is built), libquorvane-client0 (the client
# library) and libquorvane-client-dev (its header, link and pkg-config file).
# They are made from the normal build folder (the one scripts/test.sh builds,
# so CI compiles nothing twice); binaries are stripped. lintian checks each
# package and must report no error (its warnings are shown). Prints the
# packages' paths last, one a line, quorvane first.
#   QV_BUILD_DIR  the build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2

build=${QV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C "$build" -j"$(nproc)" >&2
rm -f "$build"/paquet/*.deb
# CPack's notes go to a log, shown when it fails.
if ! (cd "$build" && cpack -G DEB -B "$PWD/paquet" >paquet.log 2>&1); then
  cat "$build/paquet.log" >&2
  exit 1
fi
paquets=$(ls "$PWD/$build"/paquet/quorvane_*.deb "$PWD/$build"/paquet/quorvane-desktop_*.deb \
  "$PWD/$build"/paquet/libquorvane-client0_*.deb "$PWD/$build"/paquet/libquorvane-client-dev_*.deb \
  2>/dev/null || true)
[ -n "$paquets" ] || { echo "no package was made" >&2; exit 1; }
# lintian: errors fail the build, warnings are shown (the notes explain them).
if command -v lintian >/dev/null; then
  for deb in $paquets; do
    notes=$(lintian --fail-on error "$deb" 2>&1) || {
      echo "lintian: errors in $(basename "$deb"):" >&2
      echo "$notes" >&2
      exit 1
    }
    [ -z "$notes" ] || { echo "lintian, $(basename "$deb"):"; echo "$notes"; } >&2
  done
else
  echo "lintian is missing (scripts/setup.sh installs it): the packages are not checked" >&2
fi
echo "$paquets"
