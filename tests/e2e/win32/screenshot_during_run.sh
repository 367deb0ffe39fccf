#!/usr/bin/env bash
# WIRDAN.EXE under wine on a virtual X display (Xvfb) during a run: the
# screen is saved as BUILD/screenshot-run.png. The run is slow enough (a pause
# for each repaired register) for the window to be caught at work; the
# program is then ended. Skips (77) when Xvfb or ImageMagick is missing.
#
# Usage: screenshot_during_run.sh BUILD_DIR PKGBUILD_EXE WIRDAN_EXE
set -uo pipefail
build="$(cd "$1" && pwd)"
pkgbuild="$2"
wirdan="$3"
command -v Xvfb >/dev/null && command -v import >/dev/null || { echo "Xvfb or ImageMagick missing"; exit 77; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$build/home"
# A prefix of its own that draws on the X display (the tests' prefix uses the
# null graphics driver).
export WINEPREFIX="$build/wineprefix-x11"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$HOME"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

display=""
for n in $(seq 91 120); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  display=":$n"; break
done
[[ -n "$display" ]] || { echo "no free X display"; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { wineserver -k >/dev/null 2>&1; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
trap cleanup EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
export DISPLAY="$display"

pkg="$build/screenshot-package"
rm -rf "$pkg"
wine "$pkgbuild" --out "$pkg" --companies 8 --entries 3000 --duplicates 3 --predeleted 2 >/dev/null || exit 1
(cd "$pkg" && exec wine "$wirdan" >/dev/null 2>&1) &
shot="$build/screenshot-run.png"
rm -f "$shot"
# Once the first progress lines are on the window.
sleep 6
import -display "$display" -window root "$shot" || exit 1
colours=$(convert "$shot" -format %k info:)
echo "screenshot: $shot ($colours colours)"
# A blank screen has one colour; the window's text adds its own.
[[ "$colours" -gt 1 ]] || { echo "the screen shows no window"; exit 1; }
