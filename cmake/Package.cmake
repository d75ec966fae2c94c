# One Debian package of both programs and their desktop files: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvgedit)
set(CPACK_PACKAGE_VENDOR "tvgedit")
# The address users write to, kept here only: the package's contact, its copyright file and
# the about box's credits take it from here.
set(TVG_CONTACT_ADDRESS tvgedit@tivonga.net)
set(TVG_CONTACT "tvgedit developers <${TVG_CONTACT_ADDRESS}>")
set(CPACK_PACKAGE_CONTACT "${TVG_CONTACT}")
target_compile_definitions(tvg_windows PUBLIC TVG_CONTACT_ADDRESS="${TVG_CONTACT_ADDRESS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "editor of additional dictionaries for the word game Tivonga")
# Debian wraps the long description at 80 columns at most.
set(CPACK_PACKAGE_DESCRIPTION
    "tvgedit builds the additional dictionaries of the word game Tivonga: words\n\
of 13, 11, 9, 7, 5 and 3 Cyrillic letters with their hints, saved as\n\
scrambled .tvg files. tvgtool packs, dumps and checks the same files from the\n\
command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Russian translation gives the message boxes their «Да» and «Нет».
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-ru")
# The desktop's own file dialogs on GNOME and its kin come through Qt's GTK theme.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-gtk-platformtheme")
# Stripped programs. (CPack 3.25's debug-symbol package, a .ddeb, lists its files in md5sums by
# their paths in the build folder, which lintian rightly refuses: the symbols stay in build/.)
set(CPACK_STRIP_FILES ON)

# The documents Debian asks of every package: the copyright and the changelog, compressed as
# its tools compress them (no name or time stamp in the gzip header, so builds are the same).
set(TVG_PACKAGE_DOC ${CMAKE_BINARY_DIR}/package-doc)
set(TVG_MAN_PAGES tvgedit.1 tvgtool.1)
set(TVG_COMPRESSED ${TVG_PACKAGE_DOC}/changelog.gz)
add_custom_command(OUTPUT ${TVG_PACKAGE_DOC}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${TVG_PACKAGE_DOC}
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/changelog
                           > ${TVG_PACKAGE_DOC}/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog VERBATIM)
foreach(page ${TVG_MAN_PAGES})
    add_custom_command(OUTPUT ${TVG_PACKAGE_DOC}/${page}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${TVG_PACKAGE_DOC}
                       COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/man/${page}
                               > ${TVG_PACKAGE_DOC}/${page}.gz
                       DEPENDS ${CMAKE_SOURCE_DIR}/data/man/${page} VERBATIM)
    list(APPEND TVG_COMPRESSED ${TVG_PACKAGE_DOC}/${page}.gz)
endforeach()
add_custom_target(package_documents ALL DEPENDS ${TVG_COMPRESSED})
configure_file(${CMAKE_SOURCE_DIR}/data/copyright ${TVG_PACKAGE_DOC}/copyright @ONLY)

install(FILES ${TVG_PACKAGE_DOC}/copyright ${TVG_PACKAGE_DOC}/changelog.gz
        DESTINATION share/doc/tvgedit)
foreach(page ${TVG_MAN_PAGES})
    install(FILES ${TVG_PACKAGE_DOC}/${page}.gz DESTINATION share/man/man1)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/tvgedit ${CMAKE_SOURCE_DIR}/data/completion/tvgtool
        DESTINATION share/bash-completion/completions)

# The compilers' names and versions, which the installed programs don't need (as Debian's own
# dh_strip does).
install(CODE "
    foreach(program tvgedit tvgtool)
        execute_process(COMMAND objcopy --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")

include(CPack)
