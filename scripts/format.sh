#!/usr/bin/env bash
# Formats the tracked C++ sources (*.cc, *.h) with clang-format and the
# .clang-format at the root.
#   bash scripts/format.sh           format them in place
#   bash scripts/format.sh --check   change nothing; list the files whose text
#                                    differs from clang-format's, and exit 1
#                                    when there is any
# CLANG_FORMAT names another clang-format program.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=format
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *)
    echo "usage: bash scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "format.sh: $clang_format not found" >&2
  exit 2
fi

# Tracked files that exist (one deleted in the worktree is skipped).
files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z -- '*.cc' '*.h')

if [ "$mode" = format ]; then
  if [ "${#files[@]}" -gt 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" -i --
  fi
  exit 0
fi

differents=()
for f in "${files[@]}"; do
  if ! "$clang_format" -- "$f" | cmp -s - "$f"; then
    differents+=("$f")
  fi
done
if [ "${#differents[@]}" -gt 0 ]; then
  echo "Not formatted (bash scripts/format.sh formats them):"
  printf '  %s\n' "${differents[@]}"
  exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
