// Standard handles and the console test: a standard handle stands for the descriptor of the
// same number, and "a console" is a terminal.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "../codepage/last_error.h"
#include "qvxwin/kernel.h"
#include "qvxwin/qvxext.h"
#include "qvxwin/user.h"

using qvx::platform::RecordLastError;

namespace {

// Distinct, never null and never INVALID_HANDLE_VALUE: the descriptor number plus a base
// that no pointer the layer hands out as a handle can equal.
constexpr uintptr_t kStdHandleBase = 0x5D0;

int DescriptorOf(HANDLE handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < kStdHandleBase || value > kStdHandleBase + 2) {
        return -1;
    }
    return static_cast<int>(value - kStdHandleBase);
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    int descriptor = -1;
    switch (nStdHandle) {
        case STD_INPUT_HANDLE:
            descriptor = 0;
            break;
        case STD_OUTPUT_HANDLE:
            descriptor = 1;
            break;
        case STD_ERROR_HANDLE:
            descriptor = 2;
            break;
        default:
            RecordLastError(ERROR_INVALID_HANDLE);
            return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(kStdHandleBase + static_cast<uintptr_t>(descriptor));
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, DWORD* lpMode) {
    if (lpMode == nullptr) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int descriptor = DescriptorOf(hConsoleHandle);
    if (descriptor < 0 || isatty(descriptor) != 1) {
        RecordLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpMode = descriptor == 0 ? 0 : ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}

// The secret is read from the controlling terminal, as a program asks for a password even when
// its standard input is a pipe, and is never echoed; the terminal's mode comes back on every
// path, an interrupt included (the terminal then is as it was, and the signal goes on).
namespace {

struct EchoOff {
    int tty = -1;
    termios saved{};
    bool changed = false;
};

EchoOff* gEchoOff = nullptr;
struct sigaction gPreviousInterrupt{};

void RestoreEcho() {
    if (gEchoOff != nullptr && gEchoOff->changed) {
        tcsetattr(gEchoOff->tty, TCSAFLUSH, &gEchoOff->saved);
        gEchoOff->changed = false;
    }
}

void OnInterrupt(int signal) {
    RestoreEcho();
    sigaction(SIGINT, &gPreviousInterrupt, nullptr);
    raise(signal);
}

void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxReadSecret(LPCSTR prompt, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    buffer[0] = '\0';
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        RecordLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    EchoOff state;
    state.tty = tty;
    if (tcgetattr(tty, &state.saved) == 0) {
        termios quiet = state.saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        quiet.c_lflag |= ICANON;
        state.changed = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    }
    gEchoOff = &state;
    struct sigaction interrupt{};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, &gPreviousInterrupt);
    if (prompt != nullptr) {
        WriteAll(tty, prompt, std::strlen(prompt));
    }
    // Read to the line's end; a line longer than the buffer is refused whole, never cut.
    int length = 0;
    bool tooLong = false;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t got = read(tty, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        if (length + 1 < size) {
            buffer[length++] = c;
        } else {
            tooLong = true;
        }
    }
    RestoreEcho();
    sigaction(SIGINT, &gPreviousInterrupt, nullptr);
    gEchoOff = nullptr;
    WriteAll(tty, "\n", 1);
    close(tty);
    if (length > 0 && buffer[length - 1] == '\r') {
        --length;
    }
    buffer[length] = '\0';
    if (!ended || tooLong) {
        // End of input is a cancel; nothing of a refused line stays behind.
        volatile char* bytes = buffer;
        for (int i = 0; i < size; ++i) {
            bytes[i] = '\0';
        }
        RecordLastError(tooLong ? ERROR_INSUFFICIENT_BUFFER : ERROR_CANCELLED);
        return -1;
    }
    return length;
}
