// The library's exports as an in-process COM server (stdcall, undecorated, C linkage).
#pragma once

#include "qvxwin/com.h"

#define QVX_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

QVX_ENGINE_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv);
QVX_ENGINE_EXPORT HRESULT WINAPI DllCanUnloadNow();
