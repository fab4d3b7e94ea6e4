// User services: string resources, modal dialogs built from dialog templates, and the
// window, dialog and control constants with their Windows values.
//
// Resources. Every module (the executable, the driver, a resource library) that carries
// resources holds one resource table, written at build time from the module's resource
// script by the resource generator (cmake: qvx_add_resources). A constructor in the module
// registers the table for the module's handle when the module is loaded and a destructor
// removes it when the module is unloaded, so LoadStringA and DialogBoxParamA find a
// module's resources from its handle as on Windows. A null module handle means the
// executable.
//
// Dialogs. DialogBoxParamA builds the dialog and its controls from the template, calls the
// dialog procedure with WM_INITDIALOG and WM_COMMAND as Windows does, and lets a person
// answer through one front end, chosen at each call in this order:
//   1. test support, in-process: a hook set with QvxSetDialogHook, else a script set with
//      QvxSetDialogScript;
//   2. the script file named by the environment variable QVX_DIALOG_SCRIPT (read once, at
//      the first dialog; a file that cannot be read makes every dialog fail);
//   3. the environment variable QVX_DIALOGS: "terminal", "auto" or unset choose the
//      controlling terminal, and none when /dev/tty cannot be opened; "none", and any
//      other value, choose none;
//   4. none: DialogBoxParamA returns -1 without calling the dialog procedure.
//
// Terminal front end. Draws on the controlling terminal (/dev/tty), never on standard input
// or output: the caption, the labels ('&' mnemonics removed) and the edit fields at their
// places, the push buttons, and a line of keys. The person types into the current field.
// Keys: Tab or Down moves to the next field, Shift-Tab or Up to the previous one; Backspace
// deletes the last character, Ctrl-U empties the field; Enter presses the default push
// button (BS_DEFPUSHBUTTON, else IDOK); Escape presses IDCANCEL; Ctrl-D or the end of input
// counts as Escape, and when the procedure does not end the dialog then, DialogBoxParamA
// returns -1. A password field (ES_PASSWORD) shows one "*" per character, never its text.
// Control characters in texts are shown as "?". The terminal is in raw mode (no echo, no
// line editing; Ctrl-C and Ctrl-Z keep working) while the dialog is shown and is restored on
// every path: on SIGINT, SIGTERM, SIGHUP and SIGQUIT the terminal is restored and the signal
// raised again with the handler that was there before; when that handler returns, the dialog
// counts as cancelled. Ctrl-Z restores the terminal while the process is stopped.
// The terminal's encoding is UTF-8 unless the first set of LC_ALL, LC_CTYPE and LANG names
// a charset after "." that the code pages know: ISO-8859-1 (latin1), CP1252, CP437, CP850,
// SJIS (Shift_JIS, CP932), GBK (GB2312, CP936), EUC-KR (UHC, CP949), BIG5 (CP950) or ASCII.
// Shown text is converted from the process ANSI code page, typed text back to it;
// characters the ANSI code page cannot hold become "?".
//
// Script format (the file and QvxSetDialogScript take the same text, UTF-8): one line per
// dialog, in the order the dialogs are shown; empty lines and lines starting with '#' are
// skipped. A line is the template name (as DialogBoxParamA is given it; digits stand for a
// numeric template, "*" for any template) followed by actions, separated by blanks:
//   <id>=<value>   set the text of control <id>, as if typed (replaces its text)
//   press=<id>     press the button <id> (ignored by a procedure that does not handle it)
//   enter          press the default push button, as the Enter key does
//   escape         press IDCANCEL, as the Escape key does
// A value is the rest of the word, or a text in double quotes in which \" stands for a
// quote and \\ for a backslash; "" and an empty rest are the empty text. Example:
//   OPEN_SESSION_DLG 3105="ann smith" 3100=secret press=1
// The actions run after WM_INITDIALOG, in order, until the dialog ends. A dialog that is
// still open after the last action, a line for another template, and a dialog after the
// last line give -1. Each scripted dialog adds one line to the dialog record (see
// QvxGetDialogRecord), and, when QVX_DIALOG_RECORD names a file, appends it there.
//
// Thread safety: every function may be called from any thread. Dialogs are modal on the
// calling thread; GetActiveWindow answers for the calling thread.
#pragma once

#include "qvxwin/base.h"

#if !defined(_WIN32)  // Windows: the system headers declare all of this

// ---------------------------------------------------------------------------------------
// Types and macros.

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(i) reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i)))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif
#ifndef LOWORD
#define LOWORD(l) static_cast<WORD>(static_cast<ULONG_PTR>(l) & 0xFFFF)
#endif
#ifndef HIWORD
#define HIWORD(l) static_cast<WORD>((static_cast<ULONG_PTR>(l) >> 16) & 0xFFFF)
#endif
#ifndef MAKELONG
#define MAKELONG(a, b)                                           \
    static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(a)) | \
                      (static_cast<DWORD>(static_cast<WORD>(b)) << 16))
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h)))
#endif
#ifndef MAKELPARAM
#define MAKELPARAM(l, h) static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h)))
#endif

// Languages of resources.
#ifndef MAKELANGID
#define MAKELANGID(p, s) static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#endif
#ifndef PRIMARYLANGID
#define PRIMARYLANGID(lgid) static_cast<WORD>(static_cast<WORD>(lgid) & 0x3FF)
#endif
#ifndef SUBLANGID
#define SUBLANGID(lgid) static_cast<WORD>(static_cast<WORD>(lgid) >> 10)
#endif
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef LANG_GERMAN
#define LANG_GERMAN 0x07
#endif
#ifndef LANG_ENGLISH
#define LANG_ENGLISH 0x09
#endif
#ifndef LANG_FRENCH
#define LANG_FRENCH 0x0C
#endif
#ifndef LANG_ITALIAN
#define LANG_ITALIAN 0x10
#endif
#ifndef LANG_JAPANESE
#define LANG_JAPANESE 0x11
#endif
#ifndef SUBLANG_NEUTRAL
#define SUBLANG_NEUTRAL 0x00
#endif
#ifndef SUBLANG_DEFAULT
#define SUBLANG_DEFAULT 0x01
#endif
#ifndef SUBLANG_ENGLISH_US
#define SUBLANG_ENGLISH_US 0x01
#endif
#ifndef SUBLANG_ENGLISH_CAN
#define SUBLANG_ENGLISH_CAN 0x04
#endif

// ---------------------------------------------------------------------------------------
// Messages, commands and notifications.

#ifndef WM_NULL
#define WM_NULL 0x0000
#endif
#ifndef WM_DESTROY
#define WM_DESTROY 0x0002
#endif
#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_COMMAND
#define WM_COMMAND 0x0111
#endif

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#endif
#ifndef IDRETRY
#define IDRETRY 4
#endif
#ifndef IDIGNORE
#define IDIGNORE 5
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif
#ifndef IDCLOSE
#define IDCLOSE 8
#endif
#ifndef IDHELP
#define IDHELP 9
#endif

#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif

// ---------------------------------------------------------------------------------------
// Window styles.

#ifndef WS_OVERLAPPED
#define WS_OVERLAPPED 0x00000000L
#endif
#ifndef WS_POPUP
#define WS_POPUP 0x80000000L
#endif
#ifndef WS_CHILD
#define WS_CHILD 0x40000000L
#endif
#ifndef WS_MINIMIZE
#define WS_MINIMIZE 0x20000000L
#endif
#ifndef WS_VISIBLE
#define WS_VISIBLE 0x10000000L
#endif
#ifndef WS_DISABLED
#define WS_DISABLED 0x08000000L
#endif
#ifndef WS_CLIPSIBLINGS
#define WS_CLIPSIBLINGS 0x04000000L
#endif
#ifndef WS_CLIPCHILDREN
#define WS_CLIPCHILDREN 0x02000000L
#endif
#ifndef WS_MAXIMIZE
#define WS_MAXIMIZE 0x01000000L
#endif
#ifndef WS_CAPTION
#define WS_CAPTION 0x00C00000L
#endif
#ifndef WS_BORDER
#define WS_BORDER 0x00800000L
#endif
#ifndef WS_DLGFRAME
#define WS_DLGFRAME 0x00400000L
#endif
#ifndef WS_VSCROLL
#define WS_VSCROLL 0x00200000L
#endif
#ifndef WS_HSCROLL
#define WS_HSCROLL 0x00100000L
#endif
#ifndef WS_SYSMENU
#define WS_SYSMENU 0x00080000L
#endif
#ifndef WS_THICKFRAME
#define WS_THICKFRAME 0x00040000L
#endif
#ifndef WS_GROUP
#define WS_GROUP 0x00020000L
#endif
#ifndef WS_TABSTOP
#define WS_TABSTOP 0x00010000L
#endif
#ifndef WS_MINIMIZEBOX
#define WS_MINIMIZEBOX 0x00020000L
#endif
#ifndef WS_MAXIMIZEBOX
#define WS_MAXIMIZEBOX 0x00010000L
#endif
#ifndef WS_POPUPWINDOW
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#endif

#ifndef WS_EX_DLGMODALFRAME
#define WS_EX_DLGMODALFRAME 0x00000001L
#endif
#ifndef WS_EX_NOPARENTNOTIFY
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#endif
#ifndef WS_EX_TOPMOST
#define WS_EX_TOPMOST 0x00000008L
#endif
#ifndef WS_EX_TRANSPARENT
#define WS_EX_TRANSPARENT 0x00000020L
#endif
#ifndef WS_EX_TOOLWINDOW
#define WS_EX_TOOLWINDOW 0x00000080L
#endif
#ifndef WS_EX_WINDOWEDGE
#define WS_EX_WINDOWEDGE 0x00000100L
#endif
#ifndef WS_EX_CLIENTEDGE
#define WS_EX_CLIENTEDGE 0x00000200L
#endif
#ifndef WS_EX_CONTEXTHELP
#define WS_EX_CONTEXTHELP 0x00000400L
#endif
#ifndef WS_EX_CONTROLPARENT
#define WS_EX_CONTROLPARENT 0x00010000L
#endif
#ifndef WS_EX_STATICEDGE
#define WS_EX_STATICEDGE 0x00020000L
#endif

// Dialog styles.
#ifndef DS_ABSALIGN
#define DS_ABSALIGN 0x0001L
#endif
#ifndef DS_SYSMODAL
#define DS_SYSMODAL 0x0002L
#endif
#ifndef DS_3DLOOK
#define DS_3DLOOK 0x0004L
#endif
#ifndef DS_FIXEDSYS
#define DS_FIXEDSYS 0x0008L
#endif
#ifndef DS_NOFAILCREATE
#define DS_NOFAILCREATE 0x0010L
#endif
#ifndef DS_LOCALEDIT
#define DS_LOCALEDIT 0x0020L
#endif
#ifndef DS_SETFONT
#define DS_SETFONT 0x0040L
#endif
#ifndef DS_MODALFRAME
#define DS_MODALFRAME 0x0080L
#endif
#ifndef DS_NOIDLEMSG
#define DS_NOIDLEMSG 0x0100L
#endif
#ifndef DS_SETFOREGROUND
#define DS_SETFOREGROUND 0x0200L
#endif
#ifndef DS_CONTROL
#define DS_CONTROL 0x0400L
#endif
#ifndef DS_CENTER
#define DS_CENTER 0x0800L
#endif
#ifndef DS_CENTERMOUSE
#define DS_CENTERMOUSE 0x1000L
#endif
#ifndef DS_CONTEXTHELP
#define DS_CONTEXTHELP 0x2000L
#endif

// Edit control styles.
#ifndef ES_LEFT
#define ES_LEFT 0x0000L
#endif
#ifndef ES_CENTER
#define ES_CENTER 0x0001L
#endif
#ifndef ES_RIGHT
#define ES_RIGHT 0x0002L
#endif
#ifndef ES_MULTILINE
#define ES_MULTILINE 0x0004L
#endif
#ifndef ES_UPPERCASE
#define ES_UPPERCASE 0x0008L
#endif
#ifndef ES_LOWERCASE
#define ES_LOWERCASE 0x0010L
#endif
#ifndef ES_PASSWORD
#define ES_PASSWORD 0x0020L
#endif
#ifndef ES_AUTOVSCROLL
#define ES_AUTOVSCROLL 0x0040L
#endif
#ifndef ES_AUTOHSCROLL
#define ES_AUTOHSCROLL 0x0080L
#endif
#ifndef ES_NOHIDESEL
#define ES_NOHIDESEL 0x0100L
#endif
#ifndef ES_OEMCONVERT
#define ES_OEMCONVERT 0x0400L
#endif
#ifndef ES_READONLY
#define ES_READONLY 0x0800L
#endif
#ifndef ES_WANTRETURN
#define ES_WANTRETURN 0x1000L
#endif
#ifndef ES_NUMBER
#define ES_NUMBER 0x2000L
#endif

// Button control styles.
#ifndef BS_PUSHBUTTON
#define BS_PUSHBUTTON 0x00000000L
#endif
#ifndef BS_DEFPUSHBUTTON
#define BS_DEFPUSHBUTTON 0x00000001L
#endif
#ifndef BS_CHECKBOX
#define BS_CHECKBOX 0x00000002L
#endif
#ifndef BS_AUTOCHECKBOX
#define BS_AUTOCHECKBOX 0x00000003L
#endif
#ifndef BS_RADIOBUTTON
#define BS_RADIOBUTTON 0x00000004L
#endif
#ifndef BS_3STATE
#define BS_3STATE 0x00000005L
#endif
#ifndef BS_AUTO3STATE
#define BS_AUTO3STATE 0x00000006L
#endif
#ifndef BS_GROUPBOX
#define BS_GROUPBOX 0x00000007L
#endif
#ifndef BS_USERBUTTON
#define BS_USERBUTTON 0x00000008L
#endif
#ifndef BS_AUTORADIOBUTTON
#define BS_AUTORADIOBUTTON 0x00000009L
#endif
#ifndef BS_PUSHBOX
#define BS_PUSHBOX 0x0000000AL
#endif
#ifndef BS_OWNERDRAW
#define BS_OWNERDRAW 0x0000000BL
#endif
#ifndef BS_TYPEMASK
#define BS_TYPEMASK 0x0000000FL
#endif
#ifndef BS_LEFTTEXT
#define BS_LEFTTEXT 0x00000020L
#endif
#ifndef BS_TEXT
#define BS_TEXT 0x00000000L
#endif
#ifndef BS_ICON
#define BS_ICON 0x00000040L
#endif
#ifndef BS_BITMAP
#define BS_BITMAP 0x00000080L
#endif
#ifndef BS_LEFT
#define BS_LEFT 0x00000100L
#endif
#ifndef BS_RIGHT
#define BS_RIGHT 0x00000200L
#endif
#ifndef BS_CENTER
#define BS_CENTER 0x00000300L
#endif
#ifndef BS_TOP
#define BS_TOP 0x00000400L
#endif
#ifndef BS_BOTTOM
#define BS_BOTTOM 0x00000800L
#endif
#ifndef BS_VCENTER
#define BS_VCENTER 0x00000C00L
#endif
#ifndef BS_PUSHLIKE
#define BS_PUSHLIKE 0x00001000L
#endif
#ifndef BS_MULTILINE
#define BS_MULTILINE 0x00002000L
#endif
#ifndef BS_NOTIFY
#define BS_NOTIFY 0x00004000L
#endif
#ifndef BS_FLAT
#define BS_FLAT 0x00008000L
#endif

// Static control styles.
#ifndef SS_LEFT
#define SS_LEFT 0x00000000L
#endif
#ifndef SS_CENTER
#define SS_CENTER 0x00000001L
#endif
#ifndef SS_RIGHT
#define SS_RIGHT 0x00000002L
#endif
#ifndef SS_ICON
#define SS_ICON 0x00000003L
#endif
#ifndef SS_BLACKRECT
#define SS_BLACKRECT 0x00000004L
#endif
#ifndef SS_GRAYRECT
#define SS_GRAYRECT 0x00000005L
#endif
#ifndef SS_WHITERECT
#define SS_WHITERECT 0x00000006L
#endif
#ifndef SS_BLACKFRAME
#define SS_BLACKFRAME 0x00000007L
#endif
#ifndef SS_GRAYFRAME
#define SS_GRAYFRAME 0x00000008L
#endif
#ifndef SS_WHITEFRAME
#define SS_WHITEFRAME 0x00000009L
#endif
#ifndef SS_SIMPLE
#define SS_SIMPLE 0x0000000BL
#endif
#ifndef SS_LEFTNOWORDWRAP
#define SS_LEFTNOWORDWRAP 0x0000000CL
#endif
#ifndef SS_TYPEMASK
#define SS_TYPEMASK 0x0000001FL
#endif
#ifndef SS_NOPREFIX
#define SS_NOPREFIX 0x00000080L
#endif
#ifndef SS_NOTIFY
#define SS_NOTIFY 0x00000100L
#endif
#ifndef SS_CENTERIMAGE
#define SS_CENTERIMAGE 0x00000200L
#endif
#ifndef SS_SUNKEN
#define SS_SUNKEN 0x00001000L
#endif

// The identifier resource scripts give controls that are never addressed.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Last-error values set here (Windows values).
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// ---------------------------------------------------------------------------------------
// Strings.

// Loads string resource `id` of the module (null: the executable), converted to the
// process ANSI code page ("?" for what it cannot hold), into the buffer: at most
// bufferMax-1 bytes, never half a double-byte character, and a terminator. Returns the
// bytes copied. 0 and an empty buffer when the module has no such string (or it is empty);
// 0 and nothing written for a null buffer or a bufferMax below 1 (where Windows would
// write through the buffer as if it were a pointer).
QVXWIN_EXTERN_C QVXWIN_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer,
                                                  int bufferMax);

// ---------------------------------------------------------------------------------------
// Dialogs and windows.

// Shows the modal dialog of template `templateName` (a name, "#<number>", or
// MAKEINTRESOURCEA(number)) from the module (null: the executable), with the procedure
// `dialogProc` (null: a procedure that answers FALSE to everything). Returns the value
// given to EndDialog; -1 when the dialog cannot be created (no such template, no front end,
// the script has no answer) or input ended before the dialog did; 0 when `owner` is neither
// null nor a window, as Windows does. The procedure gets WM_INITDIALOG with the first
// visible, enabled tab-stop control in wParam and `initParam` in lParam, WM_COMMAND with
// MAKEWPARAM(id, BN_CLICKED) and the button's window for each button pressed, and
// WM_DESTROY when the dialog goes. Its windows are valid until this function returns.
QVXWIN_EXTERN_C QVXWIN_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName,
                                                          HWND owner, DLGPROC dialogProc,
                                                          LPARAM initParam);

// Ends the modal dialog once its procedure returns; DialogBoxParamA returns `result`.
// FALSE (ERROR_INVALID_WINDOW_HANDLE) for a window that is no dialog.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);

// The dialog shown last on the calling thread that is still shown (it becomes active after
// WM_INITDIALOG), else null.
QVXWIN_EXTERN_C QVXWIN_API HWND WINAPI GetActiveWindow(void);

// The control of the dialog with the identifier, else null (ERROR_CONTROL_ID_NOT_FOUND).
QVXWIN_EXTERN_C QVXWIN_API HWND WINAPI GetDlgItem(HWND dialog, int id);
// The identifier of a control; 0 for the dialog itself or no window.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI GetDlgCtrlID(HWND control);
// TRUE for a live dialog or control.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsWindow(HWND window);

// Sets the text of a dialog (its caption) or control; null text sets the empty text.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
// Copies at most bufferMax-1 bytes of the window's text (never half a double-byte
// character) and a terminator; returns the bytes copied. 0 and an empty buffer for no
// window; 0 and nothing written for a null buffer or a bufferMax below 1.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int bufferMax);
// The length of the window's text in bytes; 0 for no window.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI GetWindowTextLengthA(HWND window);

// SetWindowTextA and GetWindowTextA of the dialog's control with the identifier. An unknown
// identifier gives FALSE, or 0 and an empty buffer (ERROR_CONTROL_ID_NOT_FOUND).
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer,
                                                       int bufferMax);

// ---------------------------------------------------------------------------------------
// No Windows counterpart: module resource tables.
//
// The resource generator writes these records as constant data of the module; texts are
// UTF-16 and terminated. A table must stay valid while it is registered.

#define QVX_RESOURCE_TABLE_VERSION 1

typedef struct QvxStringResource {
    UINT id;
    WORD language;
    UINT length;  // UTF-16 units, without the terminator
    const WCHAR* text;
} QvxStringResource;

typedef struct QvxDialogItemResource {
    DWORD style;  // WS_CHILD | WS_VISIBLE and the statement's default styles included
    DWORD exStyle;
    DWORD helpId;
    DWORD id;  // 16 bits in a DIALOG template (IDC_STATIC is 0xFFFF), 32 in DIALOGEX
    SHORT x;   // dialog units
    SHORT y;
    SHORT cx;
    SHORT cy;
    const WCHAR* windowClass;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR",
                               // "COMBOBOX", or the class name the script gives
    const WCHAR* text;         // "" when the control has none
} QvxDialogItemResource;

typedef struct QvxDialogResource {
    const WCHAR* name;  // upper case; null when the template has a numeric identifier
    WORD numericId;
    WORD language;
    BOOL extended;  // written as DIALOGEX
    DWORD style;    // WS_CAPTION added by CAPTION and DS_SETFONT by FONT, as rc does
    DWORD exStyle;
    DWORD helpId;
    SHORT x;
    SHORT y;
    SHORT cx;
    SHORT cy;
    const WCHAR* caption;      // "" when none
    const WCHAR* menu;         // null when none; "#<number>" for a numeric menu
    const WCHAR* windowClass;  // null when none; "#<number>" for a numeric class
    WORD pointSize;            // 0 and a null typeface without FONT
    WORD weight;
    BYTE italic;
    BYTE charSet;
    const WCHAR* typeface;
    UINT itemCount;
    const QvxDialogItemResource* items;  // in template order, which is the tab order
} QvxDialogResource;

typedef struct QvxResourceTable {
    UINT version;  // QVX_RESOURCE_TABLE_VERSION of the generator that wrote it
    UINT stringCount;
    const QvxStringResource* strings;
    UINT dialogCount;
    const QvxDialogResource* dialogs;
} QvxResourceTable;

// Registers the resource table of a module (the generated constructor does this). FALSE
// (ERROR_INVALID_PARAMETER) for a null module or table, a table of another version, or a
// module that already has a table: a module has one resource table.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxRegisterModuleResources(HMODULE module,
                                                                  const QvxResourceTable* table);
// Removes the module's table; FALSE when it has none.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxUnregisterModuleResources(HMODULE module);
// The module's table (null module: the executable), else null.
QVXWIN_EXTERN_C QVXWIN_API const QvxResourceTable* WINAPI QvxFindModuleResources(HMODULE module);

// ---------------------------------------------------------------------------------------
// Test support: scripted dialogs (see the top of this header for the format).

// Called for each dialog after WM_INITDIALOG, instead of any other front end; it may set
// texts and press buttons (QvxPressDialogButton). When it returns and the dialog has not
// ended, DialogBoxParamA returns -1. Null removes the hook.
typedef void(CALLBACK* QVXDIALOGHOOK)(HWND dialog, LPCSTR templateName, LPVOID context);
QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxSetDialogHook(QVXDIALOGHOOK hook, LPVOID context);

// Presses a button of a shown dialog as a person would: the procedure gets WM_COMMAND.
// FALSE when the dialog has ended or has no visible, enabled button with that identifier.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxPressDialogButton(HWND dialog, int id);

#endif  // !_WIN32

// ---------------------------------------------------------------------------------------
// Test support on both systems: scripted dialogs (the format is at the top of this header).
//
// On Windows the system's DialogBoxParamA shows the dialog, and the script answers the dialogs
// of the thread that set it (src/win32/scripted_dialogs.cpp): the template is the dialog
// resource of the dialog's module whose caption and control count it shows; there is no
// script file, no hook and no record file. The system keeps what a procedure passes to
// EndDialog to itself, so a line ends with "ended" where the procedure ended the dialog, and
// with result=-1 where the script could not answer it or left it open; the actions after the
// one that ended a dialog still run.

// Answers the following dialogs from `script`, restarting at its first line; null goes
// back to the script file or the terminal (on Windows: a person). Clears the dialog record.
// FALSE (ERROR_INVALID_PARAMETER) and nothing changed when the script does not parse.
QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxSetDialogScript(LPCSTR script);

// The dialog record: one line per scripted or hooked dialog, what it showed after
// WM_INITDIALOG and how it ended, in the script's quoting (UTF-8; control characters
// become "?"):
//   <template> caption="<text>" <id>="<text>" ... result=<n> [error="<actions not done>"]
// listing the edit controls and the static controls that have an identifier, in template
// order; a password field is listed as <id>=<hidden>. A dialog the script could not answer
// is listed as <template> error="<why>" result=-1. The record keeps the last megabyte.
// Copies at most bufferMax-1 bytes and a terminator (nothing for a null buffer) and
// returns the record's full length.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxGetDialogRecord(LPSTR buffer, int bufferMax);
