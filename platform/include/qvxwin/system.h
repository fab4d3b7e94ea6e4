// The Windows build's platform: the system's own headers (MinGW-w64's SDK), included once here
// so that every module sees them with the same settings. Only the qvxwin headers include this.
#pragma once

#if !defined(_WIN32)
#error "qvxwin/system.h is the Windows side of the platform headers"
#endif

// std::min and std::max stay functions; the rarely used parts of the system headers stay out.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
