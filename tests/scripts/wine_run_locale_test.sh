#!/usr/bin/env bash
# scripts/wine-run started in the C locale (LANG unset, as in containers and minimal systems)
# still lets a Windows program create a file whose name goes beyond ASCII, and the name
# reaches the Unix side as UTF-8.
#   wine_run_locale_test.sh WINE_RUN PREFIX PROBE_EXE
set -u
wine_run=$1 prefix=$2 probe=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillbay-locale.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# Wine's drive Z: is the Unix root.
env -u LANG -u LANGUAGE LC_ALL=C "$wine_run" "$prefix" "$probe" "Z:${dir//\//\\}" || exit 1

# The name the probe creates, "Grüße € 日本.txt", as UTF-8 bytes.
expected=$'Gr\xc3\xbc\xc3\x9fe \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.txt'
if [ ! -f "$dir/$expected" ]; then
  echo "no file named in UTF-8 \"$expected\"; the folder holds:"
  ls -b "$dir"
  exit 1
fi
echo "ok: the name beyond ASCII arrived as UTF-8"
