; The Windows installer, made by scripts/package-windows.sh with makensis (Debian's nsis package).
; It installs for all users, as administrator, into the 64-bit folders every host scans:
;   %CommonProgramFiles%\VST3\Tormel Calvane.vst3        the plug-in bundle
;   %ProgramFiles%\Tormel\Tormel Calvane\                 the Standalone, tormel-render.exe, the texts
;                                                         and the uninstaller
;   the Start menu (all users)                            the Standalone
; and registers its uninstaller in Apps & features. The installer is itself a 64-bit program (the
; plug-in runs nowhere else, and Debian's 64-bit Wine runs it in the tests), and every path and
; registry key below still names the 64-bit view explicitly: the 32-bit Common Files folder is one
; that no 64-bit host scans.
;
; Defined on the command line by the packaging script:
;   PRODUCT_NSH   the product's name, version and publisher (the build's own, from the CMake
;                 project), the payload folder and the output file, and the macros that install the
;                 bundle's files and remove them, listed one by one, so that the uninstaller removes
;                 exactly those

Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "${PRODUCT_NSH}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define BUNDLE_DIR "$COMMONFILES64\VST3\${PRODUCT_NAME}.vst3"
!define PROGRAMS_PARENT "$PROGRAMFILES64\${PRODUCT_PUBLISHER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME} ${PRODUCT_VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS_PARENT}\${PRODUCT_NAME}"
BrandingText "${PRODUCT_PUBLISHER} ${PRODUCT_NAME} ${PRODUCT_VERSION}"

VIProductVersion "${PRODUCT_VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${PRODUCT_PUBLISHER}"
VIAddVersionKey "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} ${PRODUCT_VERSION} setup"
VIAddVersionKey "LegalCopyright" "GNU Affero General Public License, version 3 or later"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT_NAME} ${PRODUCT_VERSION} for all users of this computer:$\r$\n$\r$\n\
the VST3 plug-in into $\"Common Files\VST3$\", where every host looks for it, and the Standalone \
application and tormel-render into $\"${PRODUCT_PUBLISHER}\${PRODUCT_NAME}$\" under Program Files.$\r$\n$\r$\n\
Close your DAW before you continue, so that the plug-in can be replaced."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
; No "start it now" box: started from here, the Standalone would run with the installer's
; administrator rights.
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Exit code 2 and nothing changed when the computer cannot take it, or the user cannot install for
; everyone (with UAC turned off, Windows starts the installer without asking for the rights).
!macro RequireWindows10x64
    ${IfNot} ${RunningX64}
    ${OrIfNot} ${AtLeastWin10}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT_NAME} needs 64-bit Windows 10 or later." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_ICONSTOP|MB_OK "Installing ${PRODUCT_NAME} for all users needs administrator rights." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    SetShellVarContext all
    SetRegView 64
!macroend

Function .onInit
    !insertmacro RequireWindows10x64
FunctionEnd

Function un.onInit
    !insertmacro RequireWindows10x64
FunctionEnd

; An earlier installation (an older version, or this one again) goes first, through its own
; uninstaller, which knows exactly what it put where; waiting for it needs _?=, which keeps it in
; place, so its own file is deleted here. A bundle copied by hand (from the zip) is cleared too:
; files an older bundle had and this one has not would otherwise stay in it.
Function RemovePrevious
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installed version from $0"
        ExecWait '"$0\uninstall.exe" /S _?=$0'
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}
    RMDir /r "${BUNDLE_DIR}"
FunctionEnd

Section "Install"
    Call RemovePrevious

    !insertmacro INSTALL_BUNDLE

    SetOutPath "$INSTDIR"
    File "${PAYLOAD}\${PRODUCT_NAME}.exe"
    File "${PAYLOAD}\tormel-render.exe"
    File "${PAYLOAD}\README.txt"
    File "${PAYLOAD}\LICENSE.txt"
    File "${PAYLOAD}\CHANGELOG.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PRODUCT_NAME}.exe" "" "$INSTDIR\${PRODUCT_NAME}.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${PRODUCT_URL}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT_NAME}.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ; Apps & features shows the size of what is on the disk, in KB.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${BUNDLE_DIR}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there, file by file; a folder goes only once it is empty, so the
; shared VST3 folder and the publisher's folder stay while anything else is in them.
Section "Uninstall"
    Delete "${SHORTCUT}"

    !insertmacro UNINSTALL_BUNDLE
    RMDir "$COMMONFILES64\VST3"

    Delete "$INSTDIR\${PRODUCT_NAME}.exe"
    Delete "$INSTDIR\tormel-render.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\CHANGELOG.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "${PROGRAMS_PARENT}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
