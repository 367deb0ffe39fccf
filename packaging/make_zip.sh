#!/usr/bin/env bash
# Builds the zip for Windows workstations: WIRDAN.EXE and the user guide as
# PRZEWODNIK.TXT, in UTF-8 with a byte order mark and CR LF line ends, so
# that Notepad (every version) shows its Polish letters and its lines right.
# The zip is read back and checked before the script ends.
#
# Usage: packaging/make_zip.sh PROGRAM GUIDE VERSION OUT_DIR [STRIP]
# Writes OUT_DIR/wirdan-<VERSION>-windows.zip and prints its path. CMAKE
# names the cmake that writes the zip (default: cmake).
set -euo pipefail
[[ $# -ge 4 ]] || { echo "usage: $0 PROGRAM GUIDE VERSION OUT_DIR [STRIP]" >&2; exit 2; }
program=$1 guide=$2 version=$3 out=$4 strip=${5:-x86_64-w64-mingw32-strip}
cmake=${CMAKE:-cmake}
fail() { echo "make_zip: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stage" "$work/check" "$out"
out=$(cd "$out" && pwd)
"$strip" --strip-unneeded -o "$work/stage/WIRDAN.EXE" "$program"
{ printf '\357\273\277'; sed 's/\r$//; s/$/\r/' "$guide"; } >"$work/stage/PRZEWODNIK.TXT"

zip=$out/wirdan-$version-windows.zip
rm -f "$zip"
(cd "$work/stage" && "$cmake" -E tar cf "$zip" --format=zip WIRDAN.EXE PRZEWODNIK.TXT)

# Read back: the two files, the program as built, the guide's text whole.
names=$(cd "$work/check" && "$cmake" -E tar tf "$zip" | sort | tr '\n' ' ')
[[ "$names" == "PRZEWODNIK.TXT WIRDAN.EXE " ]] || fail "the zip holds: $names"
(cd "$work/check" && "$cmake" -E tar xf "$zip")
cmp -s "$work/check/WIRDAN.EXE" "$work/stage/WIRDAN.EXE" || fail "WIRDAN.EXE differs in the zip"
[[ $(head -c 3 "$work/check/PRZEWODNIK.TXT" | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "no byte order mark"
[[ $(tr -d '\n' <"$work/check/PRZEWODNIK.TXT" | tr -cd '\r' | wc -c) == $(wc -l <"$work/check/PRZEWODNIK.TXT") ]] ||
  fail "a line without CR LF"
tail -c +4 "$work/check/PRZEWODNIK.TXT" | tr -d '\r' | cmp -s - <(sed 's/\r$//' "$guide") || fail "the guide's text differs"
echo "$zip"
