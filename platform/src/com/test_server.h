// The in-process server that the COM tests load: its classes, its interface and
// the counters it exports for the tests. Test support only.
#pragma once

#include "qvxwin/com.h"

// The one class the server serves.
inline constexpr CLSID CLSID_QvxTestCounter = QvxGuid("{5B0C8E1A-3F62-4D7B-9A15-C2E4F6081D3B}");
// A class the server does not know (it answers CLASS_E_CLASSNOTAVAILABLE).
inline constexpr CLSID CLSID_QvxTestUnknown = QvxGuid("{5B0C8E1A-3F62-4D7B-9A15-C2E4F6081D3C}");
inline constexpr IID IID_IQvxTestCounter = QvxGuid("{5B0C8E1A-3F62-4D7B-9A15-C2E4F6081D3D}");

// The counter objects of the server.
struct IQvxTestCounter : IUnknown {
    // Adds one to the object's value and returns the new value.
    virtual LONG STDMETHODCALLTYPE Increment() = 0;

  protected:
    ~IQvxTestCounter() = default;
};

// Exports of the server besides DllGetClassObject and DllCanUnloadNow:
//   LONG WINAPI QvxTestServerLiveObjects()  class objects and counters alive
//   LONG WINAPI QvxTestServerLocks()        LockServer(TRUE) not yet undone
typedef LONG(WINAPI* QvxTestServerCount)();
