#!/bin/sh
# `cmake --install` into a temporary prefix: binaries, assets beside them, the launcher
# entry, the software-centre metadata and the icon.
set -eu
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in bin/palmdeck bin/palmdeck-cli bin/assets/images/PD_LOGO.png bin/assets/images/tray_icon.ico \
         share/applications/palmdeck.desktop share/metainfo/palmdeck.metainfo.xml \
         share/icons/hicolor/256x256/apps/palmdeck.png lib/udev/rules.d/70-palmdeck-uinput.rules; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
grep -qx 'Exec=palmdeck' "$prefix/share/applications/palmdeck.desktop"
grep -q '<launchable type="desktop-id">palmdeck.desktop</launchable>' "$prefix/share/metainfo/palmdeck.metainfo.xml"
echo "install layout ok"
