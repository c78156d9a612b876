#!/usr/bin/env bash
# Installs corvana-desk into a scratch prefix and checks what desktops read from there: a valid desktop
# entry whose program and icon exist, the icon as SVG and as PNG images of the exact sizes.
# Usage: desk_install.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
png_size() { # the width x height in a PNG image's header
  local header
  header=$(od -An -tx1 -N24 "$1" | tr -d ' \n')
  [[ $header == 89504e470d0a1a0a* ]] || return 1
  printf '%dx%d\n' "0x${header:32:8}" "0x${header:40:8}"
}

cmake --install "$build" --prefix "$prefix" --component desk >/dev/null || { echo "FAIL cmake --install"; exit 1; }
entry=$prefix/share/applications/cn.corvana.Desk.desktop
check "the desktop entry is valid" desktop-file-validate "$entry"
key() { sed -n "s/^$1=//p" "$entry"; }
check "the entry names the product" [ "$(key Name)" = "Corvana智能客服座席端" ]
check "the entry's program is installed" [ -x "$prefix/bin/$(key Exec | cut -d' ' -f1)" ]
icon=$(key Icon)
icons=$prefix/share/icons/hicolor
check "the entry's icon is installed as SVG" [ -s "$icons/scalable/apps/$icon.svg" ]
for size in 16 24 32 48 64 256; do
  check "the entry's icon is installed as a ${size} px PNG" \
    [ "$(png_size "$icons/${size}x${size}/apps/$icon.png" 2>/dev/null)" = "${size}x${size}" ]
done
[ "$failures" -eq 0 ]
