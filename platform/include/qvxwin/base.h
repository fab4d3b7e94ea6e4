// Basic Windows types, calling conventions and result codes of the platform layer.
//
// The driver, the engine and the backends are written against Windows names; this
// header gives those names their Windows widths on i386 (ILP32), so that every host
// record and every interface keeps the layout it has on Windows. Values of constants
// are those Windows documents.
#pragma once

#include <cstddef>
#include <cstdint>

#define QVXWIN_EXTERN_C extern "C"
#define QVX_HR(x) static_cast<HRESULT>(static_cast<uint32_t>(x))

// QVX_STDCALL: the Windows standard calling convention (the callee removes its arguments). On
// i386 GCC spells it as an attribute; a MinGW build gets the same from __stdcall.
// QVX_MODULE_EXPORT: a function that a module (a DLL, a shared library) exports by its name.
#if defined(_WIN32)
// The system is the platform: its headers give every type, convention and code below.
#define QVX_STDCALL __stdcall
#define QVXWIN_API
#define QVX_MODULE_EXPORT __declspec(dllexport)
#include "qvxwin/system.h"
#else

#define QVX_MODULE_EXPORT __attribute__((visibility("default")))

#if defined(__i386__)
#define QVX_STDCALL __attribute__((stdcall))
#else
#define QVX_STDCALL
#endif

#define WINAPI QVX_STDCALL
#define CALLBACK QVX_STDCALL
#define STDMETHODCALLTYPE QVX_STDCALL
#define STDAPICALLTYPE QVX_STDCALL

// Functions of the platform library are exported from libqvxwin.so; every other
// symbol of it stays hidden.
#define QVXWIN_API __attribute__((visibility("default")))

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef WORD ATOM;
typedef DWORD LCID;

// Handles are opaque pointers. A module handle is the address at which the module
// is loaded, as on Windows.
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;

typedef INT_PTR(WINAPI* FARPROC)();

#define TRUE 1
#define FALSE 0

// HRESULT helpers and the codes the project produces or tests for.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define S_OK QVX_HR(0x00000000)
#define S_FALSE QVX_HR(0x00000001)
#define E_NOTIMPL QVX_HR(0x80004001)
#define E_NOINTERFACE QVX_HR(0x80004002)
#define E_POINTER QVX_HR(0x80004003)
#define E_FAIL QVX_HR(0x80004005)
#define E_UNEXPECTED QVX_HR(0x8000FFFF)
#define E_ACCESSDENIED QVX_HR(0x80070005)
#define E_OUTOFMEMORY QVX_HR(0x8007000E)
#define E_INVALIDARG QVX_HR(0x80070057)
#define RPC_E_CHANGED_MODE QVX_HR(0x80010106)
#define CLASS_E_NOAGGREGATION QVX_HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE QVX_HR(0x80040111)
#define REGDB_E_CLASSNOTREG QVX_HR(0x80040154)
#define CO_E_NOTINITIALIZED QVX_HR(0x800401F0)
#define CO_E_DLLNOTFOUND QVX_HR(0x800401F8)
#define CO_E_ERRORINDLL QVX_HR(0x800401F9)
#define DISP_E_PARAMNOTFOUND QVX_HR(0x80020004)
#define DISP_E_TYPEMISMATCH QVX_HR(0x80020005)
#define DISP_E_BADVARTYPE QVX_HR(0x80020008)
#define DISP_E_OVERFLOW QVX_HR(0x8002000A)
#define DISP_E_BADINDEX QVX_HR(0x8002000B)
#define DISP_E_ARRAYISLOCKED QVX_HR(0x8002000D)

#endif  // !_WIN32
