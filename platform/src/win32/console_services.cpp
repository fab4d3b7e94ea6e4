// What the programs ask of the platform beyond Windows' own functions, on Windows: the ANSI
// code page is the system's, and a secret is read from the console with its echo turned off.
#include <cstring>

#include "qvxwin/qvxext.h"

// The system's code page is the one the system has; there is no setting of ours to refuse.
QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxAnsiCodePageProblem(LPSTR message, int size) {
    if (message != nullptr && size > 0) {
        message[0] = '\0';
    }
    return 0;
}

namespace {

// A console handle opened for this read and closed after it.
class ConsoleHandle {
  public:
    explicit ConsoleHandle(const char* name)
        : handle_(CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~ConsoleHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxReadSecret(LPCSTR prompt, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    buffer[0] = '\0';
    ConsoleHandle in("CONIN$");
    ConsoleHandle out("CONOUT$");
    DWORD mode = 0;
    if (!in.ok() || !out.ok() || !GetConsoleMode(in.get(), &mode)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    DWORD written = 0;
    if (prompt != nullptr) {
        WriteConsoleA(out.get(), prompt, static_cast<DWORD>(std::strlen(prompt)), &written,
                      nullptr);
    }
    SetConsoleMode(in.get(),
                   (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
    // One line, read until its end; what does not fit is read on and thrown away, never cut.
    int length = 0;
    bool ended = false;
    bool overflow = false;
    char chunk[256];
    while (!ended) {
        DWORD got = 0;
        if (!ReadConsoleA(in.get(), chunk, sizeof chunk, &got, nullptr) || got == 0) {
            break;
        }
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (chunk[i] == '\n') {
                ended = true;
            } else if (chunk[i] != '\r') {
                if (length + 1 < size) {
                    buffer[length++] = chunk[i];
                } else {
                    overflow = true;
                }
            }
        }
        SecureZeroMemory(chunk, sizeof chunk);
    }
    SetConsoleMode(in.get(), mode);
    WriteConsoleA(out.get(), "\r\n", 2, &written, nullptr);
    if (!ended || overflow) {
        SecureZeroMemory(buffer, static_cast<SIZE_T>(size));
        SetLastError(overflow ? ERROR_INSUFFICIENT_BUFFER : ERROR_CANCELLED);
        return -1;
    }
    buffer[length] = '\0';
    return length;
}
