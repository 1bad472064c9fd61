#!/usr/bin/env bash
# Builds and runs every test: the normal build (g++, warnings as errors), then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# then each fuzz target for a short while. The Debian package is made from the
# normal build and tested unpacked (scripts/test_paquet.sh).
#   QV_TEST_QUICK=1  skip the sanitizer build and the fuzzing
#   QV_FUZZ_SECONDS  seconds per fuzz target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

echo "== layers, format and literals"
bash scripts/couches.sh >/dev/null
bash scripts/format.sh --check
/usr/bin/python3 scripts/litteraux.py

echo "== build (g++)"
cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C build -j"$jobs"
echo "== tests (g++)"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300
echo "== Debian package (made from this build, unpacked and run)"
bash scripts/test_paquet.sh

if [ "${QV_TEST_QUICK:-0}" = 1 ]; then
  exit 0
fi

echo "== build (clang, ASan+UBSan, fuzz targets)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_FUZZ=ON >/dev/null
ninja -C build-asan -j"$jobs"
echo "== tests (ASan+UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600

echo "== fuzzing"
for f in build-asan/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name"/. "$work"/
  # A module folder of its own, so no target touches the user's.
  if QUORVANE_HOME="$work.home" "$f" -max_total_time="${QV_FUZZ_SECONDS:-20}" -print_final_stats=1 \
    "$work" >"$work.log" 2>&1; then
    echo "-- $name: $(grep -o 'number_of_executed_units: *[0-9]*' "$work.log" | tr -s ' ') without a fault"
  else
    echo "-- $name: the fuzzer found a fault"
    tail -n 60 "$work.log"
    exit 1
  fi
  rm -rf "$work" "$work.log" "$work.home"
done
echo "== all tests passed"
