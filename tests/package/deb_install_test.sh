#!/usr/bin/env bash
# Builds the Debian package from the build folder, installs it with dpkg into
# a scratch root with a scratch dpkg database, checks that its files are
# where Debian puts them and that the host satisfies its dependencies, and
# runs the installed program on a sample package: the repair must happen.
# Exits 77 (skipped) on a host without dpkg.
#
# Usage: deb_install_test.sh MAKE_DEB PROGRAM PKGBUILD GUIDE VERSION [STRIP]
set -euo pipefail
make_deb=$1 program=$2 pkgbuild=$3 guide=$4 version=$5 strip=${6:-strip}
for tool in dpkg dpkg-deb dpkg-shlibdeps dpkg-query; do
  command -v "$tool" >/dev/null || { echo "no $tool here: skipped"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$(bash "$make_deb" "$program" "$guide" "$version" "Test <test@example.com>" "$work/out" "$strip")
[[ "$deb" == "$work/out/wirdan_${version}_$(dpkg --print-architecture).deb" && -f "$deb" ]] || fail "package $deb"

# The dependencies: the linked libraries' packages (a release may add a
# suffix to a library's package name, as libcurl4t64), each satisfied here.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libncursesw6 libcurl4; do
  [[ ", $depends" =~ ,\ ${lib//+/\\+}[a-z0-9]*\  ]] || fail "Depends lacks $lib: $depends"
done
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
  item=${item# }
  name=${item%% *}
  have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$name is not installed here"
  if [[ "$item" =~ \((..?)\ (.+)\) ]]; then
    dpkg --compare-versions "$have" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" || fail "$name $have is not $item"
  fi
done

# A real install into a scratch root; the dependencies live in the host's
# database, not in the scratch one.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
not_root=()
[[ $(id -u) == 0 ]] || not_root=(--force-not-root)
dpkg --root="$root" --log=/dev/null --force-depends "${not_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' wirdan | grep -qx 'install ok installed' ||
  fail "not installed"
listed=$(dpkg-query --admindir="$root/var/lib/dpkg" -L wirdan | sort | tr '\n' ' ')
expected="/. /usr /usr/bin /usr/bin/wirdan /usr/share /usr/share/doc /usr/share/doc/wirdan \
/usr/share/doc/wirdan/copyright /usr/share/doc/wirdan/przewodnik.md.gz "
[[ "$listed" == "$expected" ]] || fail "installed files: $listed"
[[ -x "$root/usr/bin/wirdan" ]] || fail "the program is not executable"
gzip -dc "$root/usr/share/doc/wirdan/przewodnik.md.gz" | cmp -s - "$guide" || fail "the guide differs"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/' \
  "$root/usr/share/doc/wirdan/copyright" || fail "copyright file"

# The installed program: its version, then a repair with its output
# redirected (plain lines, boxes answered from standard input).
"$root/usr/bin/wirdan" --version | head -1 | grep -qx "wirdan $version" || fail "--version"
pkg=$work/package
"$pkgbuild" --out "$pkg" --companies 2 --entries 30 --duplicates 2 --predeleted 1 >/dev/null
status=0
(cd "$pkg" && "$root/usr/bin/wirdan" </dev/null >"$work/run.out" 2>"$work/run.err") || status=$?
[[ $status == 0 ]] || { cat "$work/run.out" "$work/run.err" >&2; fail "the run ended with $status"; }
grep -q '^ - Firma nr:  1: (S) usunięto rekordów-' "$work/run.out" || { cat "$work/run.out" >&2; fail "no repair"; }
grep -q '^ - Firma nr:  2: (S) OK (Z) OK' "$work/run.out" || { cat "$work/run.out" >&2; fail "company 2"; }
grep -qa '^Firma1 (S) usunietych' "$pkg/temp/raport.txt" || fail "the report"
[[ -f "$pkg/temp/usun/firma1_v_p.dbf" && -f "$pkg/temp/usun/firma1_v_z.dbf" ]] || fail "the archive"
[[ ! -e "$pkg/temp/error.log" ]] || fail "an error log"
echo "installed $(basename "$deb") in a scratch root and repaired a package with it"
