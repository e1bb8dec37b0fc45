; The Windows installer, Installation_Tamsel_PDF.exe, in French: for the current user (no
; administrator rights, under %LOCALAPPDATA%\Programs) or for every user of the machine (under
; Program Files), a Start menu entry, an uninstaller, and pandoc found or offered.
;
;   makensis /DSTAGE=<folder> /DVERSION=<x.y.z> [/DOUTDIR=<folder>] [/DPANDOC_MSI=<pandoc.msi>]
;            packaging\windows\installer.nsi
;
; STAGE is the installed program folder (cmake --install, windeployqt included: README). With
; PANDOC_MSI, pandoc's own installer goes inside and is offered when pandoc is missing; without
; it, the last page offers pandoc's download page. The result must then be signed (README) before
; the updater accepts it.

; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef STAGE
  !error "STAGE (the program folder to install) must be given: /DSTAGE=..."
!endif
!ifndef VERSION
  !error "VERSION must be given: /DVERSION=..."
!endif
!ifndef OUTDIR
  !define OUTDIR "."
!endif

!define PRODUCT "PDF Tamsel"
!define PUBLISHER "PDF Tamsel"
!define PROGRAM "pdf-tamsel.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PANDOC_PAGE "https://pandoc.org/installing.html"

Name "${PRODUCT}"
OutFile "${OUTDIR}\Installation_Tamsel_PDF.exe"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1036 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "${PUBLISHER}"

; Per user or per machine, asked on the first page; /CurrentUser or /AllUsers on the command
; line (with /S for a silent install).
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

Var PandocPath

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Lancer ${PRODUCT}"
!ifndef PANDOC_MSI
  ; Shown only when pandoc is missing (finish_show).
  !define MUI_FINISHPAGE_SHOWREADME "${PANDOC_PAGE}"
  !define MUI_FINISHPAGE_SHOWREADME_TEXT "Ouvrir la page de téléchargement de pandoc (conversion en ODT)"
  !define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
  !define MUI_PAGE_CUSTOMFUNCTION_SHOW finish_show
!endif

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Section "${PRODUCT}" section_program
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; The program, its page beside it (interface\), the tools and what windeployqt gathered.
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\Desinstaller.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
      '"$INSTDIR\Desinstaller.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
      '"$INSTDIR\Desinstaller.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!ifdef PANDOC_MSI
Section "pandoc (conversion en ODT)" section_pandoc
  SetOutPath "$PLUGINSDIR"
  File "/oname=pandoc.msi" "${PANDOC_MSI}"
  ${If} $MultiUser.InstallMode == "AllUsers"
    ExecWait 'msiexec /i "$PLUGINSDIR\pandoc.msi" /passive ALLUSERS=1' $0
  ${Else}
    ExecWait 'msiexec /i "$PLUGINSDIR\pandoc.msi" /passive ALLUSERS=2 MSIINSTALLPERUSER=1' $0
  ${EndIf}
  ${If} $0 != 0
    DetailPrint "L'installation de pandoc n'a pas abouti (code $0) : la conversion en ODT en a besoin."
  ${EndIf}
SectionEnd
!endif

LangString DESC_program ${LANG_FRENCH} "Le programme, sa page et les outils tamsel-convert et tamsel-meta."
!ifdef PANDOC_MSI
LangString DESC_pandoc ${LANG_FRENCH} "pandoc convertit les documents en ODT. Proposé car il n'a pas été trouvé sur cet ordinateur."
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${section_program} $(DESC_program)
!ifdef PANDOC_MSI
  !insertmacro MUI_DESCRIPTION_TEXT ${section_pandoc} $(DESC_pandoc)
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; pandoc is found as the program finds it: pandoc.exe in a folder of the search path.
Function find_pandoc
  SearchPath $PandocPath "pandoc.exe"
FunctionEnd

Function .onInit
  !insertmacro MULTIUSER_INIT
  Call find_pandoc
!ifdef PANDOC_MSI
  ${If} $PandocPath != ""
    ; Already there: nothing to offer.
    SectionSetFlags ${section_pandoc} ${SF_RO}
    SectionSetText ${section_pandoc} ""
  ${EndIf}
!endif
FunctionEnd

!ifndef PANDOC_MSI
Function finish_show
  ${If} $PandocPath != ""
    ShowWindow $mui.FinishPage.ShowReadme ${SW_HIDE}
  ${EndIf}
FunctionEnd
!endif

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Only a folder that holds the program is removed whole: never one the user chose for
  ; something else.
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    RMDir /r "$INSTDIR"
  ${Else}
    Delete "$INSTDIR\Desinstaller.exe"
    RMDir "$INSTDIR"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
