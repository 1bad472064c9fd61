#!/usr/bin/env bash
# Tests the Debian packages made by scripts/package.sh: their contents and
# dependencies (quorvane alone pulls no Qt or X11 library), then, unpacked
# into a temporary root, the installed module run with nothing configured (it
# must find its substitute libraries and demo data from their installed
# places) and driven as a calling program would, through the client library
# (qvmsg): P1234S1 then V, ended by Q. The client library is also linked by a
# small C program through its pkg-config file.
#   test_paquet.sh [PACKAGE.deb ...]   (default: build them with scripts/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then paquets="$*"; else paquets=$(bash scripts/package.sh | grep '\.deb$'); fi
fail() { echo "FAIL: $*"; exit 1; }
paquet() {  # the file of package $1 among the ones given
  for d in $paquets; do
    [ "$(dpkg-deb -f "$d" Package)" = "$1" ] && { echo "$d"; return; }
  done
  fail "no package $1"
}
deb=$(paquet quorvane)
client=$(paquet libquorvane-client0)
dev=$(paquet libquorvane-client-dev)
echo "packages: $(for d in $paquets; do basename "$d"; done | tr '\n' ' ')"

# ---- Contents --------------------------------------------------------------------
contenu() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
attendus() {  # package file, then the paths it must hold
  local d=$1 c
  shift
  c=$(contenu "$d")
  for f in "$@"; do
    grep -qxF -- "$f" <<<"$c" || fail "$f is not in $(basename "$d")"
  done
}
contents=$(contenu "$deb")
attendus "$deb" ./usr/bin/quorvane ./usr/bin/qvmsg ./usr/bin/qvprofile ./usr/bin/qvtampon \
  ./usr/lib/quorvane/lib/libssvw32.so ./usr/lib/quorvane/lib/libsrtw32.so \
  ./usr/lib/quorvane/lib/libstsw32.so ./usr/lib/quorvane/lib/libkestrin.so \
  ./usr/lib/quorvane/bin/assureur_demo \
  ./usr/share/quorvane/demo/CPS/carte.txt ./usr/share/quorvane/demo/VITALE/carte.txt \
  ./usr/share/quorvane/demo/Tables/ ./usr/share/quorvane/demo/Certificats/demo_destinataire.pem \
  ./usr/lib/systemd/user/quorvane.service \
  ./usr/share/man/man1/quorvane.1.gz ./usr/share/man/man1/qvmsg.1.gz \
  ./usr/share/man/man1/qvprofile.1.gz ./usr/share/man/man1/qvtampon.1.gz
attendus "$client" ./usr/lib/libquorvane-client.so.0
attendus "$dev" ./usr/lib/libquorvane-client.so ./usr/include/quorvane/qvclient.h \
  ./usr/lib/pkgconfig/quorvane-client.pc
for d in $paquets; do
  nom=$(dpkg-deb -f "$d" Package)
  attendus "$d" "./usr/share/doc/$nom/copyright" "./usr/share/doc/$nom/changelog.Debian.gz"
  ! dpkg-deb -f "$d" Maintainer | grep -q localhost || fail "$nom: a maintainer at localhost"
done
# The demo insurer is a demo tool: in no one's PATH.
! grep -qx './usr/bin/assureur_demo' <<<"$contents" || fail "the demo insurer is in /usr/bin"
# Each package holds only its own part.
! grep -q 'quorvane-desktop\|applications/\|icons/' <<<"$contents" || fail "the window is in quorvane"
! grep -q 'libquorvane-client\|include/' <<<"$contents" || fail "the client library is in quorvane"
# A program of bin/ has its manual page; no private key is shipped.
for d in $paquets; do
  c=$(contenu "$d")
  for p in $(grep '^\./usr/bin/.' <<<"$c"); do
    grep -qxF -- "./usr/share/man/man1/$(basename "$p").1.gz" <<<"$c" || fail "no manual page for $p"
  done
  ! grep -q '\.key$' <<<"$c" || fail "a private key is in $(basename "$d")"
done
if bureau=$(paquet quorvane-desktop 2>/dev/null); then
  attendus "$bureau" ./usr/bin/quorvane-desktop ./usr/share/applications/quorvane-desktop.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quorvane.svg ./usr/share/man/man1/quorvane-desktop.1.gz
  dpkg-deb -f "$bureau" Depends | grep -q 'quorvane (=' || fail "quorvane-desktop does not depend on quorvane"
fi
# The library's shlibs line and its ldconfig trigger.
controle=$(mktemp -d)
dpkg-deb -e "$client" "$controle"
grep -q '^libquorvane-client 0 libquorvane-client0' "$controle/shlibs" || fail "no shlibs line"
grep -q 'ldconfig' "$controle/triggers" || fail "no ldconfig trigger"
rm -rf "$controle"

depends=$(dpkg-deb -f "$deb" Depends)
echo "quorvane: $(wc -l <<<"$contents") entries; Depends: $depends"
grep -q 'libc6' <<<"$depends" || fail "the dependencies do not name the C library"
grep -q 'libssl3' <<<"$depends" || fail "the dependencies do not name libcrypto (libkestrin.so)"
for lib in libarchive13 libcurl4; do
  grep -q "$lib" <<<"$depends" || fail "the dependencies do not name $lib (loaded on first use)"
done
# quorvane installed alone: everything its dependencies pull, recursively,
# whatever this machine already has, holds no Qt and no X11 library.
noms=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ' | grep -v '^$')
# shellcheck disable=SC2086
tire=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $noms 2>/dev/null | grep -v '^ ' | sort -u)
[ -n "$tire" ] || fail "apt-cache could not list what quorvane pulls"
qt=$(grep -Ei '^(libqt|qt6|qt5|libx11|libxcb|libgl|libegl|libwayland)' <<<"$tire" || true)
[ -z "$qt" ] || fail "quorvane pulls $(tr '\n' ' ' <<<"$qt")"
echo "quorvane alone pulls $(wc -l <<<"$tire") packages, none of Qt or X11"

# ---- Unpacked into a temporary root ----------------------------------------------
root=$(mktemp -d)
module=""
listener=""
cleanup() {
  [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
  [ -z "$module" ] || kill "$module" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
for d in "$deb" "$client" "$dev"; do dpkg-deb -x "$d" "$root"; done
# No installed program of quorvane links Qt or X11.
for p in "$root"/usr/bin/* "$root"/usr/lib/quorvane/bin/*; do
  ! LD_LIBRARY_PATH=$root/usr/lib ldd "$p" 2>/dev/null | grep -Eiq 'libQt|libX11|libxcb' || fail "$p links Qt or X11"
done
bin=$root/usr/bin
# Installed in /, the client library is on the loader's path; here it is not.
export LD_LIBRARY_PATH=$root/usr/lib
zcat "$root/usr/share/man/man1/quorvane.1.gz" | grep -q 'QUORVANE_HOME' || fail "the manual page lacks the help"
"$bin/quorvane" --version | head -n 1

# A calling program in C, built against the installed header and library.
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
printf '#include <qvclient.h>\n#include <stdio.h>\nint main(void) { puts(qv_strerror(QV_ERR_GONE)); return 0; }\n' >"$root/appelant.c"
# shellcheck disable=SC2046
cc -o "$root/appelant" "$root/appelant.c" $(pkg-config --cflags --libs quorvane-client)
echo "a C program linked through pkg-config: $("$root/appelant")"

# The module with nothing configured: its own folder, nothing else.
export QUORVANE_HOME=$root/home
export QUORVANE_RUN_DIR=$root/run
unset QUORVANE_SIMU_DIR QUORVANE_SESAM_DIR QUORVANE_WINDIR
mkdir -p "$QUORVANE_HOME"
cd "$QUORVANE_HOME"
ini=$bin/qvprofile
msg=$bin/qvmsg
# Only what a calling program sets for itself: dialogs and errors captured,
# and Param.par, which turns the flag files on.
"$ini" set Quorvane.ini "Paramètres" Capture_Dialogues O
"$ini" set Quorvane.ini "Paramètres" Capture_Erreurs O
"$ini" set Param.par Return Code ""

"$bin/quorvane" 2>module.log &
module=$!
hwnd=""
for _ in $(seq 100); do
  hwnd=$("$msg" find QUORVANE:MAIN --timeout 200 2>/dev/null) && break
  sleep 0.1
done
[ -n "$hwnd" ] || { cat module.log; fail "the installed module did not start"; }

request() {  # one request of the calling program, answered by return message 2000
  rm -f listener.out
  "$msg" listen --count 1 --msg 2000 --timeout 30000 >listener.out &
  listener=$!
  for _ in $(seq 300); do [ -s listener.out ] && [ "$(wc -l <listener.out)" -ge 1 ] && break; sleep 0.1; done
  "$msg" send "$hwnd" 1027 2000 "$(head -n 1 listener.out)" >/dev/null
  "$bin/quorvane" "$1" 2>>module.log
  wait "$listener" || true
  listener=""
  echo "$1: return message $(sed -n 2p listener.out), Param.par Return/Code=$("$ini" get Param.par Return Code)"
}

request P1234S1
[ "$("$ini" has Praticien.par PS && echo yes)" = yes ] || { cat Erreurs.par 2>/dev/null || true; fail "no Praticien.par"; }
echo "  Praticien.par: $("$ini" get Praticien.par PS Nom) $("$ini" get Praticien.par PS Prénom)"
# The libraries started before the card was read: SIMULATION, and the demo seeded.
grep -aq SIMULATION Quorvane.log || fail "the journal does not say SIMULATION"
[ -f simu/CPS/carte.txt ] && [ -d Tables ] && [ -f galss.ini ] || fail "the demo data was not seeded"
echo "  the journal: $(grep -a SIMULATION Quorvane.log | head -n 1 | cut -d' ' -f3- | iconv -f WINDOWS-1252 -t UTF-8)"
request V
if [ -f Dialog.par ]; then
  choice=$("$ini" get Dialog.par Control_1 Liste | cut -d+ -f2)
  "$ini" set Dialog.par Control_1 Valeur "$choice"
  request V
fi
[ -f Patient.par ] || { cat Erreurs.par 2>/dev/null || true; fail "no Patient.par"; }
echo "  Patient.par: $(grep -ac = Patient.par) keys, first section $(head -n 1 Patient.par | tr -d '\r' | iconv -f WINDOWS-1252 -t UTF-8)"
grep -q 'SSV_LireCartePS' simu/appels.log || fail "the installed substitutes were not called"

"$bin/quorvane" Q 2>>module.log
wait "$module" || true
module=""
echo "== the package installs a working module"
