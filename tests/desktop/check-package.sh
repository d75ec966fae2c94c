#!/usr/bin/env bash
# Builds the Debian package of a build folder, unpacks it and checks what it holds; the unpacked
# tvgtool must run.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
deb=$(ls "$work"/*.deb)
echo "built $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
expected=(
    usr/bin/tvgedit
    usr/bin/tvgtool
    usr/share/applications/net.tivonga.tvgedit.desktop
    usr/share/icons/hicolor/scalable/apps/tvgedit.svg
    usr/share/mime/packages/tvgedit.xml
    usr/share/metainfo/net.tivonga.tvgedit.metainfo.xml
    usr/share/man/man1/tvgedit.1
    usr/share/man/man1/tvgtool.1
)
for file in "${expected[@]}"; do
    [ -f "$work/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libhunspell; do
    case "$depends" in
        *"$library"*) ;;
        *) echo "the package does not depend on $library"; exit 1 ;;
    esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
case "$recommends" in
    *hunspell-ru*) ;;
    *) echo "the package does not recommend the Russian dictionary"; exit 1 ;;
esac
version=$("$work/root/usr/bin/tvgtool" --version)
echo "$version"
[ "$version" = "tvgtool $(dpkg-deb -f "$deb" Version)" ] || { echo "unexpected version"; exit 1; }
