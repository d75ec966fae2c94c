#!/usr/bin/env bash
# Cross-builds tvgedit and tvgtool for 64-bit Windows on Debian 12, from Debian's packages and
# Debian's sources only, and runs Windows programs under Wine:
#   windows.sh            everything below, in order
#   windows.sh deps       the Debian packages, then the Windows libraries (once: they are kept)
#   windows.sh build      the program and its tests, into build/windows
#   windows.sh package    the zip and the installer, into build/windows
#   windows.sh check      the tests that build for Windows yet, run under Wine
#   windows.sh prefix     prints the folder of the Windows libraries (for scripts/wine-run.sh)
# The Windows libraries (Qt 6 qtbase, Hunspell, libjpeg-turbo, GoogleTest) are built from the
# Debian sources of the very versions installed here, into a cache outside the tree:
# ${TVG_WINDOWS_CACHE:-${XDG_CACHE_HOME:-~/.cache}/tvgedit-windows}/KEY, KEY a hash of those
# versions, of the compiler's and of the recipe below. A second run finds them and takes seconds.
# TVG_WINDOWS_JOBS sets the build's parallel jobs (default: half the cores, at most 6).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

step=${1:-all}
case "$step" in
all | deps | build | package | check | prefix) ;;
*)
    echo "usage: windows.sh [all|deps|build|package|check|prefix]" >&2
    exit 2
    ;;
esac

mingw=x86_64-w64-mingw32
cores=$(nproc)
jobs=${TVG_WINDOWS_JOBS:-$((cores / 2 > 6 ? 6 : (cores / 2 < 1 ? 1 : cores / 2)))}
cache=${TVG_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tvgedit-windows}
out=$root/build/windows
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

say() { printf '[windows %(%H:%M:%S)T] %s\n' -1 "$*"; }

# --- Debian packages --------------------------------------------------------------------------
packages=(
    mingw-w64 wine64 nsis zip dpkg-dev xz-utils perl
    cmake ninja-build pkgconf make
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    libhunspell-dev hunspell-ru libgtest-dev libjpeg62-turbo-dev
    fonts-dejavu-core
)

install_packages() {
    local missing=() package status
    for package in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return
    say "installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# The source packages, each at the version of the binary package installed here: the host's
# Qt tools (moc, rcc, uic) must be of the same Qt as the Windows libraries.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

# --- The Windows libraries --------------------------------------------------------------------
# The +dfsg sources lack 3rdparty/wintab (hence no tablet events) and 3rdparty/sqlite (the
# program needs no Qt SQL).
qt_options=(
    -xplatform win32-g++ -qt-host-path /usr -release -nomake tests -nomake examples
    -no-dbus -no-icu -no-opengl -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
    -qt-pcre -qt-doubleconversion -no-feature-tabletevent -no-feature-sql
)
# Hardening that mingw-w64's GCC 12 takes (it crashes on -fstack-clash-protection, and
# -z relro/now mean nothing to a PE file); the same as the program's own.
windows_cflags="-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2"
windows_ldflags="-Wl,--dynamicbase,--nxcompat,--high-entropy-va"

# The key changes with the recipe itself: the functions below and the options above.
cache_key() {
    {
        declare -f unpack build_qt build_hunspell build_cmake_project build_jpeg build_gtest \
            copy_translation
        printf '%s\n' "${qt_options[@]}" "$windows_cflags" "$windows_ldflags"
        for package in qt6-base-dev libhunspell-dev libgtest-dev libjpeg62-turbo-dev; do
            source_of "$package"
            echo
        done
        $mingw-g++-posix --version | head -1
        cat "$root/cmake/mingw-w64.cmake"
    } | sha256sum | cut -c1-16
}

# The deb-src entries: Debian's deb entries copied with their type changed, in a file of our
# own, read alone (so nothing else on the machine changes) and removed once the sources are in.
apt_list=/etc/apt/sources.list.d/tvgedit-windows-src.sources
apt_alone=(-o "Dir::Etc::SourceList=$apt_list" -o Dir::Etc::SourceParts=-
    -o APT::Get::List-Cleanup=0)

remove_apt_list() { "${sudo[@]}" rm -f "$apt_list"; }

fetch_sources() {
    local wanted=("$@") missing=() item
    mkdir -p "$cache/sources"
    for item in "${wanted[@]}"; do
        local name=${item%%=*} version=${item#*=}
        ls "$cache/sources/${name}_${version#*:}.dsc" >/dev/null 2>&1 || missing+=("$item")
    done
    [ "${#missing[@]}" -eq 0 ] && return
    say "fetching the Debian sources of ${missing[*]}"
    local entries
    entries=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/' |
        sed -E 's/^Types:.*/Types: deb-src/')
    if [ -z "$entries" ]; then
        echo "windows.sh: no Debian deb entry in /etc/apt/sources.list.d/*.sources" >&2
        exit 1
    fi
    trap remove_apt_list EXIT
    printf '%s\n' "$entries" | "${sudo[@]}" tee "$apt_list" >/dev/null
    "${sudo[@]}" apt-get "${apt_alone[@]}" update -qq
    (cd "$cache/sources" && apt-get "${apt_alone[@]}" source --download-only -qq "${missing[@]}")
    remove_apt_list
    trap - EXIT
}

# Unpacks a source package (with Debian's patches) into the work folder; prints its folder.
unpack() {
    local name=${1%%=*} version=${1#*=}
    local folder=$work/$name
    rm -rf "$folder"
    dpkg-source --no-copy -x "$cache/sources/${name}_${version#*:}.dsc" "$folder" \
        >"$work/unpack-$name.log" 2>&1 || {
        cat "$work/unpack-$name.log" >&2
        exit 1
    }
    echo "$folder"
}

build_qt() {
    local source build
    source=$(unpack "$(source_of qt6-base-dev)")
    build=$work/qt-build
    rm -rf "$build"
    mkdir -p "$build"
    say "Qt: configure"
    (cd "$build" && "$source/configure" -prefix "$prefix" "${qt_options[@]}" -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_C_FLAGS="$windows_cflags" -DCMAKE_CXX_FLAGS="$windows_cflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$windows_ldflags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$windows_ldflags" >"$work/qt-configure.log" 2>&1) || {
        tail -40 "$work/qt-configure.log"
        exit 1
    }
    say "Qt: build (-j $jobs)"
    cmake --build "$build" -j "$jobs" >"$work/qt-build.log" 2>&1 || {
        grep -m 20 -B 2 -A 8 'error' "$work/qt-build.log" || tail -40 "$work/qt-build.log"
        exit 1
    }
    cmake --install "$build" >/dev/null
    # The licences the package ships: Qt's own and those of the libraries it bundles.
    mkdir -p "$prefix/licenses/qt"
    cp "$source/LICENSES/LGPL-3.0-only.txt" "$source/LICENSES/GPL-3.0-only.txt" \
        "$source/debian/copyright" "$prefix/licenses/qt/"
    rm -rf "$build" "$source"
}

build_hunspell() {
    local source
    source=$(unpack "$(source_of libhunspell-dev)")
    say "Hunspell: build"
    (
        cd "$source"
        [ -x configure ] || autoreconf -fi >/dev/null 2>&1
        ./configure --host=$mingw --prefix="$prefix" --disable-shared --enable-static \
            --without-ui --without-readline --disable-nls \
            CC=$mingw-gcc-posix CXX=$mingw-g++-posix \
            CFLAGS="$windows_cflags" CXXFLAGS="$windows_cflags -DHUNSPELL_STATIC" \
            LDFLAGS="$windows_ldflags"
        make -C src/hunspell -j "$jobs"
        make -C src/hunspell install
        make install-pkgconfDATA
    ) >"$work/hunspell.log" 2>&1 || {
        tail -40 "$work/hunspell.log"
        exit 1
    }
    # Linked statically: its header must not ask for a DLL's symbols.
    sed -i 's/^Cflags: \(.*\)/Cflags: \1 -DHUNSPELL_STATIC/' "$prefix/lib/pkgconfig/hunspell.pc"
    mkdir -p "$prefix/licenses/hunspell"
    cp "$source/COPYING" "$source/COPYING.LESSER" "$source/COPYING.MPL" \
        "$source/debian/copyright" "$prefix/licenses/hunspell/"
    rm -rf "$source"
}

# A CMake project of the Debian sources, built and installed into the prefix.
build_cmake_project() {
    local name=$1 source=$2
    shift 2
    say "$name: build"
    cmake -S "$source" -B "$work/$name-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_FLAGS="$windows_cflags" -DCMAKE_CXX_FLAGS="$windows_cflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$windows_ldflags" "$@" >"$work/$name.log" 2>&1 &&
        cmake --build "$work/$name-build" -j "$jobs" >>"$work/$name.log" 2>&1 &&
        cmake --install "$work/$name-build" >>"$work/$name.log" 2>&1 || {
        tail -40 "$work/$name.log"
        exit 1
    }
    rm -rf "$work/$name-build"
}

build_jpeg() {
    local source
    source=$(unpack "$(source_of libjpeg62-turbo-dev)")
    build_cmake_project libjpeg-turbo "$source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
    mkdir -p "$prefix/licenses/libjpeg-turbo"
    cp "$source/LICENSE.md" "$source/README.ijg" "$source/debian/copyright" \
        "$prefix/licenses/libjpeg-turbo/"
    rm -rf "$source"
}

build_gtest() {
    local source
    source=$(unpack "$(source_of libgtest-dev)")
    build_cmake_project googletest "$source" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
        -DCMAKE_INSTALL_LIBDIR=lib
    rm -rf "$source"
}

# The Qt translation the message boxes need: .qm files are the same on every system.
copy_translation() {
    mkdir -p "$prefix/translations"
    cp /usr/share/qt6/translations/qtbase_ru.qm "$prefix/translations/"
}

windows_libraries() {
    key=$(cache_key)
    prefix=$cache/$key
    work=$cache/work-$key
    if [ -f "$prefix/.complete" ]; then
        say "Windows libraries: $prefix"
        return
    fi
    mkdir -p "$prefix" "$work"
    fetch_sources "$(source_of qt6-base-dev)" "$(source_of libhunspell-dev)" \
        "$(source_of libjpeg62-turbo-dev)" "$(source_of libgtest-dev)"
    [ -f "$prefix/.qt" ] || { build_qt && touch "$prefix/.qt"; }
    [ -f "$prefix/.hunspell" ] || { build_hunspell && touch "$prefix/.hunspell"; }
    [ -f "$prefix/.jpeg" ] || { build_jpeg && touch "$prefix/.jpeg"; }
    [ -f "$prefix/.gtest" ] || { build_gtest && touch "$prefix/.gtest"; }
    copy_translation
    touch "$prefix/.complete"
    rm -rf "$work"
    say "Windows libraries built: $prefix"
}

# --- The program ------------------------------------------------------------------------------
# Everything that compiles is built (ninja -k 0); what does not is listed, by file, with its
# first errors, in build/windows/not-built.txt. Ninja leaves alone the files of a target whose
# libraries failed: those are compiled afterwards on their own, for their errors only.
# Then, while files don't compile, the build is made again without them (TVG_WINDOWS_LEAVE_OUT):
# the programs that link so are built, and those that don't name the symbols they miss.
configure_program() {
    # Libraries found in another prefix (an earlier recipe's) must be looked for anew.
    local fresh=() stamp=$out/tvg-windows-prefix
    if [ -f "$out/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$prefix" ]; then
        fresh=(--fresh)
    fi
    cmake "${fresh[@]}" -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTVG_WINDOWS_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh;--deps;$prefix" \
        -DTVG_WINDOWS_LEAVE_OUT="$1" >"$out/configure.log" 2>&1 || {
        tail -40 "$out/configure.log"
        exit 1
    }
    echo "$prefix" >"$stamp"
}

build_program() {
    mkdir -p "$out"
    say "tvgedit for Windows: configure and build into build/windows (-j $jobs)"
    configure_program ""
    local status=0
    cmake --build "$out" -j "$jobs" -- -k 0 >"$out/build.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && return
    compile_the_rest
    list_not_built "$out/build.log" >"$out/not-compiling.txt"
    # Only the program's own files are left out: a test is built whole or not at all.
    local leave_out
    leave_out=$(sed -n 's/^\(src\/.*\):$/\1/p' "$out/not-compiling.txt" | paste -sd ';')
    say "$(grep -c '^[^ ]' "$out/not-compiling.txt") files don't compile; built again without" \
        "those of src/"
    configure_program "$leave_out"
    cmake --build "$out" -j "$jobs" -- -k 0 >"$out/link.log" 2>&1 || true
    {
        echo "Files that don't compile for Windows, with their first errors:"
        echo
        cat "$out/not-compiling.txt"
        echo
        echo "Built without those of src/, the programs that don't link, with the number of"
        echo "symbols they miss and the first of them:"
        echo
        list_missing_symbols "$out/link.log"
        list_programs_not_built
    } >"$out/not-built.txt"
    rm "$out/not-compiling.txt"
    say "not built: see build/windows/not-built.txt"
    failed=1
}

# The files that ninja did not reach, each compiled for its errors only (-fsyntax-only), after
# moc has run for every target; their output goes to the build's log as ninja writes it.
compile_the_rest() {
    local info object number=0 scratch=$out/compile-the-rest
    rm -rf "$scratch"
    mkdir -p "$scratch"
    while read -r info; do
        cmake -E cmake_autogen "$info" RelWithDebInfo >/dev/null 2>&1 || true
    done < <(find "$out" -name AutogenInfo.json -path '*_autogen.dir/*')
    local -A attempted=()
    while read -r object; do
        attempted[$object]=1
    done < <(sed -n 's/^FAILED: //p' "$out/build.log")
    while read -r object; do
        # Built, or already failed; a resource file compiled in (rcc's output) always compiles.
        [ -f "$out/$object" ] || [ -n "${attempted[$object]:-}" ] && continue
        [[ "$object" == */qrc_*.cpp.obj ]] && continue
        number=$((number + 1))
        {
            echo "FAILED: $object"
            ninja -C "$out" -t commands -s "$object"
        } >"$scratch/$number.command"
    done < <(ninja -C "$out" -t targets all | sed -n 's/^\([^:]*\.obj\): [A-Z]*_COMPILER.*/\1/p')
    [ "$number" -eq 0 ] && return
    say "compiling the $number files left, for their errors"
    find "$scratch" -name '*.command' -print0 | xargs -0 -P "$jobs" -I{} sh -c '
        command=$(sed -n 2p "$1")
        (cd "$2" && eval "$command -fsyntax-only") >"${1%.command}.log" 2>&1 &&
            rm "$1" "${1%.command}.log" || true' sh {} "$out"
    for info in "$scratch"/*.command; do
        [ -f "$info" ] || continue
        cat "$info" "${info%.command}.log" >>"$out/build.log"
    done
    rm -rf "$scratch"
}

# From ninja's log (FILE): each file that failed (a source file, or a program that didn't link),
# with its distinct errors, each where it was first seen, sorted by file.
list_not_built() {
    awk -v root="$root/" '
        # One line per file, its errors joined by \001, to be sorted.
        function flush() {
            if (name == "") return
            block = name ":"
            for (i = 1; i <= n; i++) block = block "\001  " lines[i]
            print block
            name = ""
        }
        /^FAILED: / { flush(); target = $2; name = target; n = 0; delete seen; command = 1; next }
        command == 1 {
            command = 0
            if (match($0, / -c [^ ]+/)) name = substr($0, RSTART + 4, RLENGTH - 4)
            sub(root, "", name)
            next
        }
        /^\[[0-9]+\/[0-9]+\] / || /^ninja: / { flush(); next }
        name != "" && (/: (fatal )?error: / || /undefined reference to/) {
            line = $0
            gsub(root, "", line)
            message = line
            sub(/^[^ ]*: /, "", message)
            if (!(message in seen) && n < 12) { seen[message] = 1; lines[++n] = line }
        }
        END { flush() }
    ' "$1" | sort -u | tr '\001' '\n'
}

# From ninja's log (FILE): each program that didn't link, with the symbols it misses.
list_missing_symbols() {
    awk '
        function flush() {
            if (name == "") return
            printf "%s: %d symbols", name, n
            for (i = 1; i <= n && i <= 3; i++) printf "%s %s", (i == 1 ? ":" : ","), symbols[i]
            print (n > 3 ? ", ..." : "")
            name = ""
        }
        /^FAILED: / { flush(); name = ($2 ~ /\.obj$/ ? "" : $2); n = 0; delete seen; next }
        /^\[[0-9]+\/[0-9]+\] / || /^ninja: / { flush(); next }
        name != "" && match($0, /undefined reference to `[^'"'"']*'"'"'/) {
            symbol = substr($0, RSTART + 24, RLENGTH - 25)
            gsub(/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/,
                 "std::string", symbol)
            gsub(/std::basic_string_view<char, std::char_traits<char> >/, "std::string_view",
                 symbol)
            gsub(/, std::allocator<std::string ?> >/, ">", symbol)
            if (!(symbol in seen)) { seen[symbol] = 1; symbols[++n] = symbol }
        }
        END { flush() }
    ' "$1" | sort
}

# Whether a program of the build is there and up to date (not left from an earlier build).
is_built() {
    [ -f "$out/$1" ] && ninja -C "$out" -n "$1" | grep -q '^ninja: no work to do'
}

list_programs_not_built() {
    local programs=() program
    mapfile -t programs < <(ninja -C "$out" -t targets all |
        sed -n 's/^\([^:]*\.exe\): CXX_EXECUTABLE_LINKER.*/\1/p')
    local missing=()
    for program in "${programs[@]}"; do
        is_built "$program" || missing+=("$program")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo
        echo "Programs not built (${#missing[@]} of ${#programs[@]}):"
        printf '  %s\n' "${missing[@]}"
    fi
}

# --- The package: a zip and an installer ------------------------------------------------------
# The folders where the programs' DLLs are found, in order.
dll_folders() {
    printf '%s\n' "$prefix/bin" /usr/lib/gcc/$mingw/12-posix /usr/$mingw/lib
}

# Copies into the stage the DLLs that FILES need, and those that these need in turn; Windows'
# own DLLs are found in none of the folders and stay out.
copy_dlls() {
    local queue=("$@") file dll folder
    local -A seen=()
    while [ "${#queue[@]}" -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r dll; do
            [ -n "${seen[${dll,,}]:-}" ] && continue
            seen[${dll,,}]=1
            while read -r folder; do
                if [ -f "$folder/$dll" ]; then
                    $mingw-strip --strip-unneeded -o "$stage/$dll" "$folder/$dll"
                    queue+=("$folder/$dll")
                    break
                fi
            done < <(dll_folders)
        done < <($mingw-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done
}

package_program() {
    local version programs=("$out/src/windows/tvgedit.exe" "$out/src/tool/tvgtool.exe") program
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
    local name=tvgedit-$version-windows-x64
    rm -rf "$out/package" "$out/$name.zip" "$out/tvgedit-$version-setup.exe"
    for program in "${programs[@]}"; do
        if ! is_built "${program#"$out/"}"; then
            echo "windows.sh: no package: ${program#"$root/"} is not built" \
                "(see build/windows/not-built.txt)" >&2
            return 1
        fi
    done
    stage=$out/package/$name
    say "package: $name.zip and tvgedit-$version-setup.exe"
    mkdir -p "$stage"/{platforms,styles,translations,hunspell,licenses}
    for program in "${programs[@]}"; do
        $mingw-strip -o "$stage/$(basename "$program")" "$program"
    done
    cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
    cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
    copy_dlls "$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll
    # Qt's paths from the program's folder: the plugins and the translation beside it.
    printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' \
        >"$stage/qt.conf"
    cp "$prefix/translations/qtbase_ru.qm" "$stage/translations/"
    cp -L /usr/share/hunspell/ru_RU.aff /usr/share/hunspell/ru_RU.dic "$stage/hunspell/"
    cp "$root/data/copyright" "$stage/licenses/tvgedit.txt"
    cp -r "$prefix/licenses/." "$stage/licenses/"
    mkdir -p "$stage/licenses/hunspell-ru" "$stage/licenses/mingw-w64"
    cp /usr/share/doc/hunspell-ru/copyright "$stage/licenses/hunspell-ru/"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/mingw-w64/gcc-runtime"
    cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64/winpthreads"
    find "$stage/licenses" -type f ! -name '*.txt' -exec mv {} {}.txt \;

    (cd "$out/package" && zip -qr -X "$out/$name.zip" "$name")

    # The installer installs and removes exactly the stage's files.
    local files=$out/package/files.nsh folder relative
    {
        echo '!macro TVG_INSTALL_FILES'
        while read -r folder; do
            relative=${folder#"$stage"}
            echo "    SetOutPath \"\$INSTDIR${relative//\//\\}\""
            find "$folder" -maxdepth 1 -type f | sort | sed 's/.*/    File "&"/'
        done < <(find "$stage" -type d | sort)
        echo '!macroend'
        echo '!macro TVG_REMOVE_FILES'
        (cd "$stage" && find . -type f | sort | sed 's|^\./||; s|/|\\|g' |
            sed 's/.*/    Delete "$INSTDIR\\&"/')
        (cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g' |
            sed 's/.*/    RMDir "$INSTDIR\\&"/')
        echo '!macroend'
    } >"$files"
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
        -DOUTFILE="$out/tvgedit-$version-setup.exe" "$root/data/windows/tvgedit.nsi" \
        >"$out/package/makensis.log" 2>&1 || {
        cat "$out/package/makensis.log"
        return 1
    }
    say "package: build/windows/$name.zip ($(du -h "$out/$name.zip" | cut -f1))," \
        "build/windows/tvgedit-$version-setup.exe" \
        "($(du -h "$out/tvgedit-$version-setup.exe" | cut -f1))"
}

# --- Under Wine -------------------------------------------------------------------------------
export WINEPREFIX=${TVG_WINE_PREFIX:-$cache/wine}
# The tests of every test program that builds (CTest runs them through scripts/wine-run.sh);
# those of the programs that don't build yet are left out.
run_checks() {
    local missing
    missing=$(list_programs_not_built | sed -n 's|^  tests/.*/\([^/]*\)\.exe$|\1|p' | paste -sd '|')
    say "under Wine: the tests that build"
    ctest --test-dir "$out" -j "$jobs" --output-on-failure --no-tests=error \
        ${missing:+-E "^($missing)(_NOT_BUILT|\..*)?\$"} || failed=1
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
    if [ -f "$out/tvgedit-$version-setup.exe" ]; then
        check_installer "$out/tvgedit-$version-setup.exe" "$version" || failed=1
    fi
}

# The installer, silent, into the Wine prefix: the files, the association of .tvg files, the
# Start menu's entry and the program's answer from where it was installed, with nothing but
# what lies beside it; then the uninstaller, which must take all of it away again.
check_installer() {
    local setup=$1 version=$2 wine=("$root/scripts/wine-run.sh" --bare) failures=0
    local programs="$WINEPREFIX/drive_c/Program Files/tvgedit"
    local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    local file association
    say "under Wine: ${setup#"$root/"} /S, then the uninstaller"
    "${wine[@]}" "$setup" /S
    "$root/scripts/wine-run.sh" --wait
    for file in tvgedit.exe tvgtool.exe uninstall.exe qt.conf Qt6Core.dll Qt6Widgets.dll \
        libstdc++-6.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
        translations/qtbase_ru.qm hunspell/ru_RU.aff hunspell/ru_RU.dic licenses/tvgedit.txt; do
        [ -f "$programs/$file" ] || {
            echo "not installed: $file"
            failures=$((failures + 1))
        }
    done
    [ -f "$menu/Редактор словарей Тивонга.lnk" ] || {
        echo "no entry in the Start menu"
        failures=$((failures + 1))
    }
    association=$("${wine[@]}" reg query 'HKLM\Software\Classes\.tvg' /ve 2>/dev/null || true)
    grep -q 'tvgedit.Dictionary' <<<"$association" || {
        echo ".tvg is not associated with the editor: $association"
        failures=$((failures + 1))
    }
    local answer
    answer=$("${wine[@]}" "$programs/tvgtool.exe" --version 2>&1 || true)
    grep -q "$version" <<<"$answer" || {
        echo "the installed tvgtool.exe --version answers: $answer"
        failures=$((failures + 1))
    }
    "${wine[@]}" "$programs/uninstall.exe" /S
    "$root/scripts/wine-run.sh" --wait
    association=$("${wine[@]}" reg query 'HKLM\Software\Classes\.tvg' /ve 2>/dev/null || true)
    if [ -e "$programs" ] || [ -e "$menu/Редактор словарей Тивонга.lnk" ] ||
        grep -q 'tvgedit' <<<"$association"; then
        echo "left after the uninstaller:"
        find "$programs" "$menu/Редактор словарей Тивонга.lnk" 2>/dev/null | head
        grep 'tvgedit' <<<"$association" || true
        failures=$((failures + 1))
    fi
    [ "$failures" -eq 0 ]
}

if [ "$step" = prefix ]; then
    echo "$cache/$(cache_key)"
    exit 0
fi
install_packages
windows_libraries
failed=0
case "$step" in
all | build) build_program ;;
esac
case "$step" in
all | package) package_program || failed=1 ;;
esac
case "$step" in
all | check) run_checks ;;
esac
exit "$failed"
