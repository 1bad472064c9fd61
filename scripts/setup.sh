#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: asks apt only for what is missing. Run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  clang libclang-rt-14-dev            # sanitizer build and libFuzzer
  clang-format                        # the format check of the test command
  libgtest-dev libgmock-dev libbenchmark-dev
  libinih-dev                         # benchmark baseline only
  zlib1g-dev libssl-dev
  openssl gzip                        # decrypting and inflating the transmission files (tests, run)
  libpugixml-dev                      # XML exchange files
  libarchive-dev libcurl4-openssl-dev # headers only: the programs load both on first use
  libarchive13                        # tar archives: compacted invoices, groups of files, exports
  libcurl4                            # SMTP and POP3 of the transmission kit and the mail client
  libmicrohttpd-dev libmicrohttpd12   # the HTTP server: header at build time, library loaded on first use
  python3-zeep                        # a SOAP client calling the served WSDL (tests only)
  gsoap libgsoap-dev                  # a generated SOAP client (tests only, never linked into the product)
  python3-aiosmtpd                    # an SMTP server on loopback for the kit's tests
  help2man                            # manual pages from the programs' --help
  dpkg-dev file                       # the Debian package's dependencies (dpkg-shlibdeps, CPack)
  lintian                             # the Debian packages' check (scripts/package.sh)
  qt6-base-dev                        # the desktop front end (gui/ only)
  xvfb                                # a display for the desktop program's tests
  x11-utils                           # xwininfo: the desktop program's window as the X server lists it
  qpdf poppler-utils                  # checking, reading back and picturing the printed PDF files (tests)
  libhpdf-dev                         # PDF pages baseline of the benchmark only
  libxml2-utils                       # xmllint: the claim report's XML checked in the README run
  libpcsclite1                        # smart-card readers through pcscd, loaded on first use
  libpcsclite-dev pcscd               # the daemon the tests start in the foreground
  vsmartcard-vpcd vsmartcard-vpicc python3-virtualsmartcard  # the tests' virtual reader and card
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
