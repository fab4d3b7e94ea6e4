// Resource libraries that fail the driver's check: one answers another version, one has no
// version export at all. Both carry the driver's resources, so only the check can refuse them.
#include "qvxwin/base.h"

#if defined(QVX_WRONG_VERSION)
extern "C" QVXWIN_API DWORD WINAPI GetResDllVersion() { return 0x02000000; }
#endif
