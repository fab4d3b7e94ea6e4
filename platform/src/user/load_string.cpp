#include <new>

#include "ansi_text.h"
#include "qvxwin/modules.h"
#include "qvxwin/user.h"
#include "resource_registry.h"

QVXWIN_EXTERN_C QVXWIN_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer,
                                                  int bufferMax) {
    // Windows would take a bufferMax of 0 as a request for a pointer and write one through
    // the buffer; an ANSI caller never means that.
    if (buffer == nullptr || bufferMax < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = '\0';
    const QvxStringResource* entry = qvx::user::FindStringResource(instance, id);
    if (entry == nullptr) {
        return 0;
    }
    try {
        return qvx::user::CopyAnsiTruncated(qvx::user::WideToAnsi(entry->text, entry->length),
                                            buffer, bufferMax);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
