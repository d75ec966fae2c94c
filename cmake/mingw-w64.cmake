# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, whose
# std::thread and std::mutex work), as scripts/windows.sh does for the program and for the
# libraries it builds first. Libraries and packages are looked for only under the mingw-w64
# root and under TVG_WINDOWS_PREFIX (a folder or a list: the libraries built for Windows);
# programs run at build time (moc, rcc) come from the machine itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVG_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TVG_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TVG_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TVG_MINGW}-windres)
set(CMAKE_AR ${TVG_MINGW}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${TVG_MINGW}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# The prefix reaches try_compile's projects through the environment too.
if(DEFINED TVG_WINDOWS_PREFIX)
    set(ENV{TVG_WINDOWS_PREFIX} "${TVG_WINDOWS_PREFIX}")
elseif(DEFINED ENV{TVG_WINDOWS_PREFIX})
    set(TVG_WINDOWS_PREFIX "$ENV{TVG_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${TVG_MINGW} ${TVG_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows libraries' .pc files, never the machine's own.
if(TVG_WINDOWS_PREFIX)
    set(pkg_config_path)
    foreach(prefix IN LISTS TVG_WINDOWS_PREFIX)
        list(APPEND pkg_config_path ${prefix}/lib/pkgconfig)
    endforeach()
    list(JOIN pkg_config_path ":" pkg_config_path)
    set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_path}")
else()
    set(ENV{PKG_CONFIG_LIBDIR} /usr/${TVG_MINGW}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")
