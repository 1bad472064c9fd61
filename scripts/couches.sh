#!/usr/bin/env bash
# Prints the folder-level include graph of the product code (tests, bench, fuzz
# and tools left out) and fails when a folder includes one above it in the
# layer order below, or includes itself in a loop through another folder.
#   bash scripts/couches.sh        the graph, then "couches : ok" or the faults
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, lowest first: each may include only the layers before it. The
# same order links the libraries in CMakeLists.txt.
COUCHES=(
  platform       # the operating system
  core           # configuration, interaction state, launch letters, front-panel state
  logs           # trace, journals, incident report
  exchange       # exchange files, error report, XML form
  dialogs        # dialog engine and capture
  dispatch       # SSV_Command, SSV_Retour, chaining, sub-commands
  sesam          # SESAM-Vitale library layer
  cards          # CPS and Vitale reads, rights, readers
  invoicing      # invoice store, counters, folder lock
  teletrans      # lots and transmission files
  history        # invoice, lot and payment histories
  remote         # TCP command server
  module         # windows, start-up, composition root, main
  gui            # the desktop front end (Qt), above the module's logic
)
# The substitute libraries stand apart: built alone, they see only the
# platform and the library layer's shared headers.
SUBSTITUTS_PERMIS="platform sesam"

rang() {
  local i
  for i in "${!COUCHES[@]}"; do
    [ "${COUCHES[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

# The folder a file or an include belongs to: its directory, with every
# substitute library counted as one folder.
dossier() {
  local d
  d=$(dirname "$1")
  case "$d" in
    sesam/substitute | sesam/substitute/*) echo sesam/substitute ;;
    *) echo "$d" ;;
  esac
}

declare -A aretes=()
fautes=()
while IFS= read -r fichier; do
  de=$(dossier "$fichier")
  case "$de" in tests* | bench* | fuzz* | tools*) continue ;; esac
  while IFS= read -r inclus; do
    [ -e "$inclus" ] || continue  # a system header of the same shape
    vers=$(dossier "$inclus")
    [ "$vers" = "$de" ] && continue
    aretes["$de -> $vers"]=$((${aretes["$de -> $vers"]:-0} + 1))
    if [ "$de" = sesam/substitute ]; then
      [[ " $SUBSTITUTS_PERMIS " == *" $vers "* ]] ||
        fautes+=("$fichier includes $inclus: the substitutes see only $SUBSTITUTS_PERMIS")
      continue
    fi
    rde=$(rang "$de")
    rvers=$(rang "$vers")
    if [ "$rde" -lt 0 ]; then
      fautes+=("$fichier: folder $de is not in the layer order")
    elif [ "$rvers" -lt 0 ] || [ "$rvers" -ge "$rde" ]; then
      fautes+=("$fichier includes $inclus: $vers is not below $de")
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$fichier")
done < <(git ls-files '*.cc' '*.h')

for a in "${!aretes[@]}"; do echo "$a (${aretes[$a]})"; done | sort
if [ ${#fautes[@]} -gt 0 ]; then
  printf 'couches : %s\n' "${fautes[@]}" >&2
  exit 1
fi
echo "couches : ok"
