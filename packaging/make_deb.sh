#!/usr/bin/env bash
# Builds the Debian package of the program: the program in /usr/bin, the
# user guide and the copyright file in /usr/share/doc/wirdan/, and a control
# file whose dependencies dpkg-shlibdeps finds from the libraries the program
# is linked with (the C and C++ libraries, ncursesw, libcurl).
#
# Usage: packaging/make_deb.sh PROGRAM GUIDE VERSION MAINTAINER OUT_DIR [STRIP]
# Writes OUT_DIR/wirdan_<VERSION>_<arch>.deb and prints its path.
set -euo pipefail
[[ $# -ge 5 ]] || { echo "usage: $0 PROGRAM GUIDE VERSION MAINTAINER OUT_DIR [STRIP]" >&2; exit 2; }
program=$1 guide=$2 version=$3 maintainer=$4 out=$5 strip=${6:-strip}
here=$(cd "$(dirname "$0")" && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install dpkg-dev)" >&2; exit 1; }
done
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
install -d "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/doc/wirdan"
# Installed without its debugging sections, as Debian installs programs.
"$strip" --strip-unneeded --remove-section=.comment --remove-section=.note -o "$stage/usr/bin/wirdan" "$program"
chmod 0755 "$stage/usr/bin/wirdan"
install -m 0644 "$here/copyright" "$stage/usr/share/doc/wirdan/copyright"
# Documentation above 4 kB goes compressed, without a name or time inside.
gzip -9n <"$guide" >"$stage/usr/share/doc/wirdan/przewodnik.md.gz"
chmod 0644 "$stage/usr/share/doc/wirdan/przewodnik.md.gz"

# dpkg-shlibdeps reads the source's control file from a debian/ folder.
mkdir -p "$work/src/debian"
printf 'Source: wirdan\n\nPackage: wirdan\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e "$stage/usr/bin/wirdan" 2>"$work/shlibdeps.log" |
          sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
[[ -n "$depends" ]] || { echo "dpkg-shlibdeps found no dependencies" >&2; cat "$work/shlibdeps.log" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: wirdan
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: utils
Priority: optional
Description: batch repair of the VAT registers of a DBF accounting package
 Started in the accounting package's root folder, wirdan walks every company
 folder, removes duplicate entries from the sales and purchase registers
 (keeping each removed entry in an archive table), marks the affected
 documents, packs the registers, rebuilds their indexes, raises their
 counters and reports what it repaired. The user guide (in Polish) is
 /usr/share/doc/wirdan/przewodnik.md.gz.
CONTROL

mkdir -p "$out"
deb=$out/wirdan_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
