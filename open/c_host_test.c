/* The open's exports as a plain C host calls them: the shipped driver (build/out/libqvxdao.so)
 * loaded by its path with no setting, the exports declared here and the records in
 * driver/testing/c_host.h from the interface alone (stdcall, every argument a 32-bit slot,
 * records packed to 2 bytes with 32-bit pointers),
 * and real Access files. Exits 0 when every check holds, 1 when one fails, 77 (skipped) when
 * the shared Access files are absent. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/testing/c_host.h"

typedef int32_t(STDCALL* InitFn)(int32_t);
typedef int32_t(STDCALL* OpenFn)(const char* dataFileName, int32_t unused1, uint16_t* recognized,
                                 void** dataFileSlot, int32_t unused2, int32_t* reservedOut,
                                 uint32_t noPrompt, HostTableLocation* tableLocation,
                                 const char* btrieveDictionary, HostSessionLogon* sessionLogon,
                                 const char* tablePassword, char* errorText);
typedef int32_t(STDCALL* CloseFn)(void** dataFileSlot, int32_t unused);
typedef int32_t(STDCALL* ParseFn)(const char* text, int32_t length, HostLogOnInfo* info,
                                  int32_t unused);
typedef int32_t(STDCALL* RebuildFn)(const HostLogOnInfo* info, char* buffer, int32_t size,
                                    int32_t unused);

static OpenFn openFile;
static CloseFn closeFile;

struct Opened {
    int32_t result;
    uint16_t recognized;
    int32_t reserved;
    void* dataFile;
    char errorText[256];
};

static struct Opened Open(const char* name, uint32_t noPrompt, HostTableLocation* location,
                          const char* tablePassword) {
    struct Opened opened;
    memset(&opened, 0, sizeof opened);
    opened.recognized = 7;
    opened.reserved = 7;
    opened.dataFile = (void*)2; /* dates as text */
    opened.result = openFile(name, 0, &opened.recognized, &opened.dataFile, 0, &opened.reserved,
                             noPrompt, location, NULL, NULL, tablePassword, opened.errorText);
    CHECK(opened.reserved == 0);
    CHECK((opened.dataFile != NULL) == (opened.recognized == 1));
    return opened;
}

static void Close(struct Opened* opened) {
    CHECK(closeFile(&opened->dataFile, 0) == 0);
    CHECK(opened->dataFile == NULL);
}

static HostTableLocation Location(const char* databasePath, const char* qualifiedName) {
    HostTableLocation location;
    memset(&location, 0, sizeof location);
    snprintf(location.databasePath, sizeof location.databasePath, "%s", databasePath);
    snprintf(location.qualifiedName, sizeof location.qualifiedName, "%s", qualifiedName);
    return location;
}

int main(void) {
    const char* out = getenv("QVX_OUT_DIR");
    const char* shared = getenv("QVX_SHARED_DIR");
    if (shared == NULL) {
        shared = getenv("QVX_SHARED_DEFAULT");
    }
    char driverPath[512];
    snprintf(driverPath, sizeof driverPath, "%s/libqvxdao.so", out != NULL ? out : "build/out");
    void* driver = dlopen(driverPath, RTLD_NOW | RTLD_LOCAL);
    if (driver == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", driverPath, dlerror());
        return 1;
    }
    InitFn init = (InitFn)dlsym(driver, "InitPhysicalDatabase");
    InitFn term = (InitFn)dlsym(driver, "TermPhysicalDatabase");
    InitFn termSession = (InitFn)dlsym(driver, "TermSession");
    openFile = (OpenFn)dlsym(driver, "OpenDataFileIfRecognizedVer113");
    closeFile = (CloseFn)dlsym(driver, "CloseDataFile");
    ParseFn parse = (ParseFn)dlsym(driver, "ParseLogOnInfo");
    RebuildFn rebuild = (RebuildFn)dlsym(driver, "RebuildConnectBuf");
    if (!init || !term || !termSession || !openFile || !closeFile || !parse || !rebuild) {
        fprintf(stderr, "an export is missing\n");
        return 1;
    }
    CHECK(init(0) == 0);

    /* The connect-string pair, many times over: a calling convention that did not match would
     * have moved the stack by now. */
    for (int i = 0; i < 1000; ++i) {
        HostLogOnInfo info;
        memset(&info, 'x', sizeof info);
        const char text[] = "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders";
        CHECK(parse(text, (int32_t)sizeof text, &info, 0) == 0);
        char buffer[256] = "ODBC;DSN=Old;UID=bob;PWD=secret;APP=Rep-->Orders";
        CHECK(rebuild(&info, buffer, 255, 0) == 0);
        if (i == 0) {
            CHECK(strcmp(info.dataSourceName, "Sales") == 0);
            CHECK(strcmp(info.userId, "ann") == 0);
            CHECK(strcmp(info.databaseName, "acct") == 0);
            CHECK(strcmp(buffer, "ODBC;DSN=Sales;UID=ann;APP=Rep;DATABASE=acct-->Orders") == 0);
        }
    }
    {
        HostLogOnInfo info;
        memset(&info, 0, sizeof info);
        strcpy(info.dataSourceName, "Sales");
        char buffer[256] = "ODBC;DSN=Old";
        CHECK(rebuild(&info, buffer, 255, 0) == 7); /* no "-->" */
        CHECK(strcmp(buffer, "ODBC;DSN=Old") == 0);
    }

    char path[600];
    snprintf(path, sizeof path, "%s/data/access/testV2003.mdb", shared != NULL ? shared : "");
    FILE* probe = fopen(path, "rb");
    if (probe == NULL) {
        fprintf(stderr, "skipped: the shared Access files are not there (%s)\n", path);
        term(0);
        return failures == 0 ? 77 : 1;
    }
    fclose(probe);

    /* A native table, by its name without regard to case. */
    HostTableLocation native = Location(path, "");
    struct Opened opened = Open("TABLE1", 1, &native, NULL);
    CHECK(opened.result == 0 && opened.recognized == 1);
    Close(&opened);
    /* No such table: 3 with noPrompt, "not recognized" with prompting allowed; the flag is the
     * low half of its slot only. */
    opened = Open("NoSuchTable", 1, &native, NULL);
    CHECK(opened.result == 3 && opened.recognized == 0);
    opened = Open("NoSuchTable", 0x10000, &native, NULL);
    CHECK(opened.result == 0 && opened.recognized == 0);

    /* A saved query, found when no table has its name. */
    char queries[600];
    snprintf(queries, sizeof queries, "%s/data/access/queryTestV2003.mdb", shared);
    HostTableLocation queryFile = Location(queries, "");
    opened = Open("selectquery", 1, &queryFile, NULL);
    CHECK(opened.result == 0 && opened.recognized == 1);
    Close(&opened);

    /* The password-protected file through the attached form. */
    char protectedPath[600];
    snprintf(protectedPath, sizeof protectedPath, "%s/data/access/passwordV2003.mdb", shared);
    char attached[700];
    snprintf(attached, sizeof attached, "MS Access-->%s-->Table1", protectedPath);
    HostTableLocation withPassword = Location("", attached);
    opened = Open("Table1", 1, &withPassword, "password");
    CHECK(opened.result == 0 && opened.recognized == 1);
    Close(&opened);
    opened = Open("Table1", 1, &withPassword, "wrong");
    CHECK(opened.result == 1 && opened.recognized == 0);
    CHECK(opened.errorText[0] != '\0');
    CHECK(strstr(opened.errorText, "wrong") == NULL);
    opened = Open("Table1", 0, &withPassword, "wrong");
    CHECK(opened.result == 0 && opened.recognized == 0);

    CHECK(termSession(0) == 0);
    CHECK(term(0) == 0);
    dlclose(driver);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    return 0;
}
