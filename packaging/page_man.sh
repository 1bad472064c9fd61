#!/bin/sh
# page_man.sh HELP2MAN PROGRAM PAGE: the manual page of PROGRAM, made from
# its --help and --version, gzip-compressed as PAGE.gz.
set -eu
help2man=$1 programme=$2 page=$3
nom=$("$programme" --help | awk '!/^Usage:/ && !/^  or:/ { print; exit }')
"$help2man" --no-info --no-discard-stderr --name="$nom" --output="$page" "$programme"
gzip -n -9 -f "$page"
