#!/usr/bin/env bash
# Builds and runs every test: the normal build (g++, warnings as errors), then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# then each fuzz target for a short while.
#   QV_TEST_QUICK=1  skip the sanitizer build and the fuzzing
#   QV_FUZZ_SECONDS  seconds per fuzz target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

echo "== build (g++)"
cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C build -j"$jobs"
echo "== tests (g++)"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300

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
  corpus="fuzz/corpus/$(basename "$f" _fuzz)"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  "$f" -max_total_time="${QV_FUZZ_SECONDS:-20}" -print_final_stats=1 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
echo "== all tests passed"
