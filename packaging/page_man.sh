#!/bin/sh
# page_man.sh HELP2MAN PROGRAM PAGE: the manual page of PROGRAM, made from
# its --help and --version, gzip-compressed as PAGE.gz. help2man reads the
# help as UTF-8, and measures its columns in characters, only under a UTF-8
# locale ("Paramètres", not "Param??tres").
set -eu
help2man=$1 programme=$2 page=$3
export LC_ALL=C.UTF-8
nom=$("$programme" --help | awk '!/^Usage:/ && !/^  or:/ { print; exit }')
"$help2man" --locale=C.UTF-8 --no-info --no-discard-stderr --name="$nom" --output="$page" "$programme"
gzip -n -9 -f "$page"
