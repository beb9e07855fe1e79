; quillet-setup.nsi - a product installer that drives qlffhook.dll as the product's own installer does.
;
; Build (makensis 3, 32-bit Unicode target):
;   makensis -DQLFFHOOK_DLL=qlffhook.dll -DPAYLOAD=examples/payload -DOUTFILE=QuilletSetup.exe quillet-setup.nsi
; Run:
;   QuilletSetup.exe [/S] [/LOG=FILE] [/D=FOLDER]
;   Uninstall.exe [/S] [/LOG=FILE] [_?=FOLDER]
;
; The installer embeds the hook and the product payload. It loads the hook
; from its plug-ins folder, opens the hook's session, calls session-open,
; pre-system-check and pre-payload, lays the payload down under $INSTDIR,
; calls post-payload and session-close, closes the session and unloads the
; hook. A product already installed in $INSTDIR is reinstalled (mode 1). The
; uninstaller runs the same phases in uninstall mode (2) and removes the
; payload after pre-payload. Every line the hook logs goes to the details
; view and, with /LOG=FILE, to FILE, one line each, in the ANSI code page.

Unicode true
!include FileFunc.nsh
!include LogicLib.nsh

!macro Require NAME
  !ifndef ${NAME}
    !error "define ${NAME} (see the head of this script)"
  !endif
!macroend
!insertmacro Require QLFFHOOK_DLL
!insertmacro Require PAYLOAD
!insertmacro Require OUTFILE

Name "Corvane Quillet Tesk"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Corvane"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!define INSTALL_MODE 0
!define REINSTALL_MODE 1
!define UNINSTALL_MODE 2
!define PRE_SYSTEM_CHECK 0
!define PRE_PAYLOAD 1
!define POST_PAYLOAD 2
!define SESSION_OPEN 3
!define SESSION_CLOSE 4
!define CP_UTF8 65001

Var Hook            ; the hook's path, in the plug-ins folder
Var Mode            ; the install mode of this run
Var LogCallback     ; the log callback that System made for the hook
Var LogFile         ; the /LOG file's handle, or empty
Var PropertyName    ; "INSTALLDIR" as narrow text
Var PropertyValue   ; $INSTDIR as UTF-8
Var PropertyMap     ; { "INSTALLDIR", value }, { null, null }

; The functions below exist once for the installer and once, with "un.", for the uninstaller.
!macro HookFunctions UN
  ; Opens the /LOG file, if one is given.
  Function ${UN}OpenLogFile
    ${GetParameters} $R2
    ${GetOptions} $R2 "/LOG=" $R3
    ${IfNot} ${Errors}
      FileOpen $LogFile $R3 w
    ${EndIf}
  FunctionEnd

  ; One line from the hook, in $R1.
  Function ${UN}LogHookLine
    DetailPrint $R1
    ${If} $LogFile != ""
      FileWrite $LogFile "$R1$\r$\n"
    ${EndIf}
  FunctionEnd

  ; Copies the hook out, loads it, opens its session and builds what every
  ; phase call passes: the property map and the log callback.
  Function ${UN}OpenHook
    InitPluginsDir
    File "/oname=$PLUGINSDIR\qlffhook.dll" "${QLFFHOOK_DLL}"
    StrCpy $Hook "$PLUGINSDIR\qlffhook.dll"

    ; INSTALLDIR is UTF-8, whatever the machine's code page.
    System::Call "kernel32::WideCharToMultiByte(i ${CP_UTF8}, i 0, w d, i -1, p 0, i 0, p 0, p 0) i .r1"
    System::Alloc $1
    Pop $PropertyValue
    System::Call "kernel32::WideCharToMultiByte(i ${CP_UTF8}, i 0, w d, i -1, p $PropertyValue, i r1, p 0, p 0)"
    System::Call "*(&m11 'INSTALLDIR') p .s"
    Pop $PropertyName
    System::Call "*(p $PropertyName, p $PropertyValue, p 0, p 0) p .s"
    Pop $PropertyMap

    ; void __cdecl callback(const char *line): the line arrives in $R1, and
    ; System reports each call by putting "callback1" into $R0.
    System::Get "(m .R1) v .R0 ?c"
    Pop $LogCallback

    System::Call `"$Hook"::TeskInstallerCustomHookInitSession() i .r0 ?c`
  FunctionEnd

  ; Calls the phase in $R4 for the mode in $Mode, logging each line as it comes.
  ; The entry point is __cdecl, but it is called here without ?c: with ?c,
  ; NSIS 3.08's System plug-in crashes when it returns from a callback made
  ; during the call. Without it, System takes its stack back after the call.
  Function ${UN}CallHookPhase
    StrCpy $R0 ""
    System::Call `"$Hook"::TeskInstallerCustomHookProc(p $PropertyMap, i R4, i $Mode, i 0, k $LogCallback) i .r0`
    ${While} $R0 == "callback1"
      Call ${UN}LogHookLine
      StrCpy $R0 ""
      System::Call $LogCallback  ; back into the hook, until the phase returns
    ${EndWhile}
    ${If} $0 != 0
      DetailPrint "The Firefox plug-in hook answered $0 for mode $Mode, phase $R4."
    ${EndIf}
  FunctionEnd

  ; Closes the hook's session and unloads it, so that the plug-ins folder
  ; can be deleted when the installer ends.
  Function ${UN}CloseHook
    System::Call `"$Hook"::TeskInstallerCustomHookCloseSession() i .r0 ?cu`
    System::Free $LogCallback
    System::Free $PropertyMap
    System::Free $PropertyName
    System::Free $PropertyValue
  FunctionEnd
!macroend

!macro Phase UN PHASE
  StrCpy $R4 ${PHASE}
  Call ${UN}CallHookPhase
!macroend

!insertmacro HookFunctions ""
!insertmacro HookFunctions "un."

Function .onInit
  Call OpenLogFile
FunctionEnd

Function un.onInit
  Call un.OpenLogFile
FunctionEnd

Section "Corvane Quillet Tesk"
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
    StrCpy $Mode ${REINSTALL_MODE}
  ${Else}
    StrCpy $Mode ${INSTALL_MODE}
  ${EndIf}
  Call OpenHook
  !insertmacro Phase "" ${SESSION_OPEN}
  !insertmacro Phase "" ${PRE_SYSTEM_CHECK}
  !insertmacro Phase "" ${PRE_PAYLOAD}

  SetOutPath $INSTDIR
  File /r "${PAYLOAD}/*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  !insertmacro Phase "" ${POST_PAYLOAD}
  !insertmacro Phase "" ${SESSION_CLOSE}
  Call CloseHook
  FileClose $LogFile
SectionEnd

Section "Uninstall"
  StrCpy $Mode ${UNINSTALL_MODE}
  Call un.OpenHook
  !insertmacro Phase "un." ${SESSION_OPEN}
  !insertmacro Phase "un." ${PRE_SYSTEM_CHECK}
  !insertmacro Phase "un." ${PRE_PAYLOAD}

  RMDir /r "$INSTDIR\Corvane Quillet Tesk5.1"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir $INSTDIR

  !insertmacro Phase "un." ${POST_PAYLOAD}
  !insertmacro Phase "un." ${SESSION_CLOSE}
  Call un.CloseHook
  FileClose $LogFile
SectionEnd
