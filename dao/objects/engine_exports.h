// The library's exports as an in-process COM server (stdcall, undecorated, C linkage).
#pragma once

#include "qvxwin/com.h"

#if defined(_WIN32)
#define QVX_ENGINE_EXPORT extern "C" __declspec(dllexport)
#else
#define QVX_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QVX_ENGINE_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv);
QVX_ENGINE_EXPORT HRESULT WINAPI DllCanUnloadNow();
// Registers the engine as the DBEngine class's server for the current user (qvxwin/qvxext.h);
// unregistering removes that registration only where it names this library.
QVX_ENGINE_EXPORT HRESULT WINAPI DllRegisterServer();
QVX_ENGINE_EXPORT HRESULT WINAPI DllUnregisterServer();
