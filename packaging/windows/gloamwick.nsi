; The Windows installer: a per-user install into %LOCALAPPDATA%\Programs\Gloamwick (no
; administrator rights; the data folder beside the executable stays writable), a Start-menu
; shortcut, and an uninstaller that keeps the user's data folder unless asked to remove it.
;
; makensis -DVERSION=<x.y.z> -DDIST=<folder with gloamwick.exe> -DOUTFILE=<setup.exe> gloamwick.nsi
;
; Silent use: "Gloamwick-Setup-<version>.exe /S" installs; "uninstall.exe /S" removes the program
; and keeps "data"; "uninstall.exe /S /REMOVEDATA" removes the data folder too.

; 64-bit like the program it installs (and Wine without its 32-bit part runs it).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef DIST
  !error "DIST is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "Gloamwick-Setup-${VERSION}.exe"
!endif

!define APP "Gloamwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Gloamwick"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Gloamwick"
InstallDirRegKey HKCU "Software\Gloamwick" "InstallDir"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "LegalCopyright" "Gloamwick developers; catalogue data from OpenNGC (CC-BY-SA-4.0)"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${DIST}\gloamwick.exe"
  ; The program's own files are replaced whole, so a file removed in this version is gone too;
  ; "data" and "logs" belong to the user and are never touched here.
  RMDir /r "$INSTDIR\static"
  RMDir /r "$INSTDIR\app"
  File /r "${DIST}\static"
  File /r "${DIST}\app"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\gloamwick.exe" "" "$INSTDIR\gloamwick.exe" 0
  CreateShortcut "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "Software\Gloamwick" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Gloamwick developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\gloamwick.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Var remove_data

Function un.onInit
  StrCpy $remove_data 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    StrCpy $remove_data 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\gloamwick.exe"
  RMDir /r "$INSTDIR\static"
  RMDir /r "$INSTDIR\app"
  RMDir /r "$INSTDIR\logs"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Gloamwick"

  ${If} $remove_data == 0
  ${AndIf} ${FileExists} "$INSTDIR\data\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "Also remove your Gloamwick data (sites, horizons, catalogue notes, settings) in$\r$\n$INSTDIR\data?$\r$\n$\r$\nFrames are removed only if your archive folder is inside it (by default it is in Documents)." \
      /SD IDNO IDNO keep_data
    StrCpy $remove_data 1
    keep_data:
  ${EndIf}
  ${If} $remove_data == 1
    RMDir /r "$INSTDIR\data"
  ${EndIf}

  Delete "$INSTDIR\uninstall.exe"
  ; Removed only when empty: a kept data folder keeps it.
  RMDir "$INSTDIR"
SectionEnd
