; The Windows installer of tvgedit and tvgtool, made by scripts/windows.sh with
; (UTF-8: makensis -INPUTCHARSET UTF8)
;   makensis -DVERSION=1.0.0 -DSTAGE=FOLDER -DFILES=LIST.nsh -DOUTFILE=SETUP.exe tvgedit.nsi
; STAGE holds the files as they are installed (the programs, Qt's and the runtime's DLLs, the
; plugins, the translation, the Russian dictionary, the licences); FILES, written from STAGE,
; installs and removes exactly those files: the uninstaller deletes nothing it did not install.
; It installs for every user of the computer, associates .tvg files with the editor and puts the
; editor in the Start menu.
; A 64-bit installer, as the program is: it runs where the program does (and under Wine's wine64).
Target amd64-unicode
SetCompressor /SOLID lzma
!include MUI2.nsh

!macro TVG_REQUIRE NAME
    !ifndef ${NAME}
        !error "${NAME} must be defined"
    !endif
!macroend
!insertmacro TVG_REQUIRE VERSION
!insertmacro TVG_REQUIRE STAGE
!insertmacro TVG_REQUIRE FILES
!insertmacro TVG_REQUIRE OUTFILE

!define PRODUCT "tvgedit"
!define PROGID "tvgedit.Dictionary"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "Редактор словарей Тивонга"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "tvgedit"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка редактора словарей Тивонга"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© 2026 tvgedit developers"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licenses\tvgedit.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tvgedit.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; The installed files: macros TVG_INSTALL_FILES and TVG_REMOVE_FILES.
!include /CHARSET=UTF8 "${FILES}"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "tvgedit"
    !insertmacro TVG_INSTALL_FILES
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; .tvg files open in the editor, with its icon.
    WriteRegStr HKLM "Software\Classes\.tvg" "" "${PROGID}"
    WriteRegStr HKLM "Software\Classes\${PROGID}" "" "Словарь Тивонга"
    WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\tvgedit.exe,0"
    WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" \
        '"$INSTDIR\tvgedit.exe" -- "%1"'
    WriteRegStr HKLM "Software\Classes\Applications\tvgedit.exe\shell\open\command" "" \
        '"$INSTDIR\tvgedit.exe" -- "%1"'
    WriteRegStr HKLM "Software\Classes\Applications\tvgedit.exe\SupportedTypes" ".tvg" ""
    ; SHCNE_ASSOCCHANGED: Explorer shows the new association at once.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    CreateShortcut "$SMPROGRAMS\Редактор словарей Тивонга.lnk" "$INSTDIR\tvgedit.exe" "" \
        "$INSTDIR\tvgedit.exe" 0 SW_SHOWNORMAL "" "Создание дополнительных словарей для Тивонга"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Редактор словарей Тивонга"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "tvgedit developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tvgedit.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Редактор словарей Тивонга.lnk"
    ; The association goes only while it is still ours.
    ReadRegStr $0 HKLM "Software\Classes\.tvg" ""
    ${If} $0 == "${PROGID}"
        DeleteRegKey HKLM "Software\Classes\.tvg"
    ${EndIf}
    DeleteRegKey HKLM "Software\Classes\${PROGID}"
    DeleteRegKey HKLM "Software\Classes\Applications\tvgedit.exe"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    !insertmacro TVG_REMOVE_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
