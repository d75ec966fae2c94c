#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and nothing when all are there.
set -euo pipefail

packages=(
    cmake ninja-build g++ git
    qt6-base-dev qt6-base-dev-tools
    libgtest-dev libgmock-dev libbenchmark-dev
    libjpeg62-turbo-dev
    clang-format clang libclang-rt-14-dev
    fonts-dejavu-core fonts-liberation2
    strace util-linux mount e2fsprogs
    qt6-translations-l10n
    desktop-file-utils appstream shared-mime-info groff-base man-db dpkg-dev file lintian
    bash-completion xvfb x11-utils
    libhunspell-dev hunspell-ru pkgconf hunspell-tools
    qt6-base-private-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
