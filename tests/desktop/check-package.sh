#!/usr/bin/env bash
# Builds the Debian package of a build folder, has lintian judge it, unpacks it and checks what
# it holds; the unpacked tvgtool must run.
#   check-package.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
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
    usr/share/icons/hicolor/32x32/apps/tvgedit.png
    usr/share/man/man1/tvgedit.1.gz
    usr/share/man/man1/tvgtool.1.gz
    usr/share/doc/tvgedit/copyright
    usr/share/doc/tvgedit/changelog.gz
    usr/share/bash-completion/completions/tvgedit
    usr/share/bash-completion/completions/tvgtool
)
for file in "${expected[@]}"; do
    [ -f "$work/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done

# lintian, pedantic: no error, no warning, no pedantic tag, and of the informational tags only
# this one, which lintian itself calls a possible false positive: tvgtool calls no libc function
# that the compiler could fortify (every memcpy of it has a size known only at run time).
allowed_info='^I: tvgedit: hardening-no-fortify-functions \[usr/bin/tvgtool\]$'
status=0
report=$(lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$deb" \
    2>"$work/lintian.err") || status=$?
grep -v 'running with root privileges' "$work/lintian.err" || true
[ "$status" -le 1 ] || { echo "lintian failed ($status)"; exit 1; }
echo "lintian:"
echo "${report:-(nothing)}"
unexpected=$(echo "$report" | grep -v -E "$allowed_info" | grep . || true)
[ -z "$unexpected" ] || { echo "lintian reports:"; echo "$unexpected"; exit 1; }

# The changelog's version is the package's.
changelog=$(dpkg-parsechangelog -l "$source/data/changelog" -S Version)
[ "$changelog" = "$(dpkg-deb -f "$deb" Version)" ] || {
    echo "data/changelog is at $changelog, the package at $(dpkg-deb -f "$deb" Version)"
    exit 1
}
# One contact throughout: the package's, its copyright file's, its changelog's and the one the
# editor's about box names (the program keeps its texts in UTF-16).
maintainer=$(dpkg-deb -f "$deb" Maintainer)
address=$(echo "$maintainer" | sed -n 's/^[^<]*<\([^>]*\)>$/\1/p')
echo "Maintainer: $maintainer"
[ -n "$address" ] || { echo "the package's contact has no address"; exit 1; }
upstream=$(sed -n 's/^Upstream-Contact: //p' "$work/root/usr/share/doc/tvgedit/copyright")
[ "$upstream" = "$maintainer" ] || { echo "the copyright file's contact is $upstream"; exit 1; }
grep -q "^Copyright: .* $maintainer$" "$work/root/usr/share/doc/tvgedit/copyright" || {
    echo "the copyright is not held by $maintainer"
    exit 1
}
author=$(dpkg-parsechangelog -l "$source/data/changelog" -S Maintainer)
[ "$author" = "$maintainer" ] || { echo "the changelog's maintainer is $author"; exit 1; }
named=$(strings -el "$work/root/usr/bin/tvgedit" | grep -oE '[[:alnum:]._-]+@[[:alnum:].-]+' |
    sort -u)
[ "$named" = "$address" ] || { echo "the editor names the addresses: $named"; exit 1; }

section=$(dpkg-deb -f "$deb" Section)
echo "Section: $section"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libhunspell qt6-translations-l10n; do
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
