// A localized resource library: the driver's strings and dialogs in one language (the resource
// table compiled from its script registers itself when the library is loaded) and the version
// answer the driver checks before it uses the library.
#include "qvxwin/base.h"

extern "C" QVX_MODULE_EXPORT DWORD WINAPI GetResDllVersion() { return 0x03000000; }
