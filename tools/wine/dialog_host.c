/* A Windows host that opens a table through qvxdao.dll with prompting allowed, so that the
 * driver shows its password dialog as a real dialog box, and answers that dialog as a person
 * would from a second thread: it waits for the dialog's window, keeps a screenshot of it (a
 * 24-bit BMP), reports what the dialog shows, types the password and presses OK.
 *
 *   dialog_host DRIVER DATABASE TABLE USER PASSWORD SCREENSHOT [LANGUAGE [QUALIFIED]]
 *
 * USER goes to the dialog's user ID field where it has one; PASSWORD "-" presses Cancel instead
 * of OK. LANGUAGE, when given and not "-", is written to the profile's [intl] sLanguage for the
 * run (and the old value put back), as a user's setting chooses the driver's language.
 * QUALIFIED is the table location's qualified name ("connect-->database-->table" for an
 * attached table). Prints in UTF-8 "caption=...", "table=..."
 * and "labels=..." (the dialog's texts), "clipped=..." (the labels too small for their text),
 * then "open=<result> recognized=<r>".
 * Exit 0 when a dialog was shown and answered, 1 otherwise. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "driver/testing/c_host.h"
#include "resource_ids.h"

typedef void* DataFile;
typedef int32_t(STDCALL* InitFn)(int32_t);
typedef int32_t(STDCALL* OpenSessionFn)(char*);
typedef int32_t(STDCALL* OpenFn)(const char*, int32_t, uint16_t*, DataFile*, int32_t, int32_t*,
                                 uint32_t, HostTableLocation*, const char*, void*, const char*,
                                 char*);
typedef int32_t(STDCALL* CloseFn)(DataFile*, int32_t);

static const char* user;
static const char* password;
static const char* screenshot;
static volatile LONG answered = 0;

/* The driver's dialog of this process: a top-level dialog-class window of this thread's
 * process other than a console. */
static BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    if (process == GetCurrentProcessId() && strcmp(name, "#32770") == 0 &&
        IsWindowVisible(window)) {
        *(HWND*)found = window;
        return FALSE;
    }
    return TRUE;
}

/* The window as the screen shows it, as a bottom-up 24-bit BMP. */
static int SaveScreenshot(HWND window, const char* path) {
    RECT r;
    if (!GetWindowRect(window, &r)) {
        return 0;
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);

    const DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
    const DWORD size = stride * (DWORD)height;
    BITMAPINFOHEADER info;
    memset(&info, 0, sizeof info);
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    uint8_t* pixels = malloc(size);
    int saved = 0;
    if (pixels != NULL &&
        GetDIBits(memory, bitmap, 0, (UINT)height, pixels, (BITMAPINFO*)&info, DIB_RGB_COLORS)) {
        BITMAPFILEHEADER file;
        memset(&file, 0, sizeof file);
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info;
        file.bfSize = file.bfOffBits + size;
        FILE* out = fopen(path, "wb");
        if (out != NULL) {
            saved = fwrite(&file, sizeof file, 1, out) == 1 &&
                    fwrite(&info, sizeof info, 1, out) == 1 && fwrite(pixels, size, 1, out) == 1;
            saved = fclose(out) == 0 && saved;
        }
    }
    free(pixels);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return saved;
}

/* ANSI text as UTF-8, whatever the code page, for the test to compare (a static buffer: one
 * call per printf). */
static const char* Utf8(const char* ansi) {
    static char out[2048];
    WCHAR wide[1024];
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 1024);
    if (n <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out, NULL, NULL) <= 0) {
        return "?";
    }
    return out;
}

/* Appends to `clipped` the text of each label whose text, in the label's font and wrapped as
 * the label wraps it, needs more room than the label has: what the person sees is cut. */
static void FindClippedLabels(HWND dialog, char* clipped, size_t capacity) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != NULL;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = "", text[128] = "";
        GetClassNameA(child, name, sizeof name);
        GetWindowTextA(child, text, sizeof text);
        if (_stricmp(name, "Static") != 0 || text[0] == '\0') {
            continue;
        }
        RECT room;
        GetClientRect(child, &room);
        HDC dc = GetDC(child);
        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(child, WM_GETFONT, 0, 0));
        RECT needed = {0, 0, room.right, 0};
        DrawTextA(dc, text, -1, &needed, DT_CALCRECT | DT_WORDBREAK);
        SelectObject(dc, old);
        ReleaseDC(child, dc);
        if ((needed.right > room.right || needed.bottom > room.bottom) &&
            strlen(clipped) + strlen(text) + 2 < capacity) {
            strcat(clipped, text);
            strcat(clipped, "|");
        }
    }
}

static DWORD WINAPI AnswerDialog(LPVOID unused) {
    (void)unused;
    for (int i = 0; i < 400; ++i) { /* 20 seconds */
        HWND dialog = NULL;
        EnumWindows(FindDialog, (LPARAM)&dialog);
        if (dialog == NULL) {
            Sleep(50);
            continue;
        }
        Sleep(500); /* let it paint */
        char caption[256] = "", table[256] = "", labels[512] = "";
        GetWindowTextA(dialog, caption, sizeof caption);
        GetDlgItemTextA(dialog, IDC_TABLE_NAME, table, sizeof table);
        for (HWND child = GetWindow(dialog, GW_CHILD); child != NULL;
             child = GetWindow(child, GW_HWNDNEXT)) {
            char text[128] = "";
            GetWindowTextA(child, text, sizeof text);
            if (text[0] != '\0' && strlen(labels) + strlen(text) + 2 < sizeof labels) {
                strcat(labels, text);
                strcat(labels, "|");
            }
        }
        char clipped[512] = "";
        FindClippedLabels(dialog, clipped, sizeof clipped);
        printf("caption=%s\n", Utf8(caption));
        printf("table=%s\n", Utf8(table));
        printf("labels=%s\n", Utf8(labels));
        printf("clipped=%s\n", Utf8(clipped));
        fflush(stdout);
        if (!SaveScreenshot(dialog, screenshot)) {
            fprintf(stderr, "dialog_host: no screenshot written to %s\n", screenshot);
        }
        if (GetDlgItem(dialog, IDC_USER_ID) != NULL) {
            SetDlgItemTextA(dialog, IDC_USER_ID, user);
        }
        const int button = strcmp(password, "-") == 0 ? IDCANCEL : IDOK;
        if (button == IDOK) {
            SetDlgItemTextA(dialog, IDC_PASSWORD, password);
        }
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     (LPARAM)GetDlgItem(dialog, button));
        InterlockedExchange(&answered, 1);
        return 0;
    }
    fprintf(stderr, "dialog_host: no dialog appeared\n");
    return 0;
}

static void* Export(HMODULE driver, const char* name) {
    void* address = (void*)GetProcAddress(driver, name);
    if (address == NULL) {
        fprintf(stderr, "dialog_host: the driver does not export %s\n", name);
        exit(1);
    }
    return address;
}

int main(int argc, char** argv) {
    if (argc < 7 || argc > 9) {
        fprintf(stderr, "usage: dialog_host DRIVER DATABASE TABLE USER PASSWORD SCREENSHOT "
                        "[LANGUAGE [QUALIFIED]]\n");
        return 1;
    }
    char oldLanguage[64] = "";
    const int setLanguage = argc >= 8 && strcmp(argv[7], "-") != 0;
    if (setLanguage) {
        GetProfileStringA("intl", "sLanguage", "", oldLanguage, sizeof oldLanguage);
        WriteProfileStringA("intl", "sLanguage", argv[7]);
    }
    user = argv[4];
    password = argv[5];
    screenshot = argv[6];
    HMODULE driver = LoadLibraryA(argv[1]);
    if (driver == NULL) {
        fprintf(stderr, "dialog_host: cannot load %s\n", argv[1]);
        return 1;
    }
    InitFn init = (InitFn)Export(driver, "InitPhysicalDatabase");
    InitFn term = (InitFn)Export(driver, "TermPhysicalDatabase");
    OpenSessionFn openSession = (OpenSessionFn)Export(driver, "OpenSession");
    InitFn termSession = (InitFn)Export(driver, "TermSession");
    OpenFn open = (OpenFn)Export(driver, "OpenDataFileIfRecognizedVer113");
    CloseFn close = (CloseFn)Export(driver, "CloseDataFile");

    char errorText[256] = "";
    CHECK(init(0) == 0);
    CHECK(openSession(errorText) == 0);
    HANDLE answerer = CreateThread(NULL, 0, AnswerDialog, NULL, 0, NULL);
    HostTableLocation location;
    memset(&location, 0, sizeof location);
    snprintf(location.databasePath, sizeof location.databasePath, "%s", argv[2]);
    if (argc == 9) {
        snprintf(location.qualifiedName, sizeof location.qualifiedName, "%s", argv[8]);
    }
    DataFile dataFile = NULL;
    uint16_t recognized = 7;
    int32_t reserved = 0;
    const int32_t opened = open(argv[3], 0, &recognized, &dataFile, 0, &reserved, 0, &location,
                                NULL, NULL, NULL, errorText);
    printf("open=%d recognized=%u\n", (int)opened, recognized);
    if (dataFile != NULL) {
        CHECK(close(&dataFile, 0) == 0);
    }
    WaitForSingleObject(answerer, 25000);
    CloseHandle(answerer);
    termSession(0);
    term(0);
    FreeLibrary(driver);
    if (setLanguage) {
        WriteProfileStringA("intl", "sLanguage", oldLanguage[0] != '\0' ? oldLanguage : NULL);
    }
    return answered && failures == 0 ? 0 : 1;
}
