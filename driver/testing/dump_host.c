/* A plain C host that reads whole tables through the driver's exports and prints everything the
 * driver hands back in one canonical text: result codes, the field and index descriptions, and
 * for every record the bytes of both record buffers and of both null-flag arrays, and the
 * contents of its memo and long-binary fields. The same source is built for Linux and for
 * Windows, so that the two builds' dumps of the same files can be compared byte for byte.
 *
 *   dump_host DRIVER LIST
 *
 * DRIVER is the driver library's path; LIST a file of lines "DATABASE<TAB>TABLE". The dump goes
 * to standard output. Exit 0 when the dump was made (whatever result codes the driver gave), 1
 * when the driver or the list cannot be used or an answer breaks the interface (a flag that is
 * neither 0 nor 1). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/testing/c_host.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
/* The dump's bytes are the same on both systems: no CR before each LF. */
static void BinaryOutput(void) {
    _setmode(_fileno(stdout), _O_BINARY);
}
typedef HMODULE Library;
static Library OpenLibrary(const char* path) {
    return LoadLibraryA(path);
}
static void* Symbol(Library library, const char* name) {
    return (void*)GetProcAddress(library, name);
}
static void CloseLibrary(Library library) {
    FreeLibrary(library);
}
/* A long-binary result is a global memory handle. */
static const uint8_t* LockBlock(void* handle, size_t* size) {
    *size = GlobalSize((HGLOBAL)handle);
    return (const uint8_t*)GlobalLock((HGLOBAL)handle);
}
/* Gives back the lock that LockBlock took before freeing the handle, so it is meant to be called
   once for each locked block, after its bytes have been printed. */
static void FreeBlock(void* handle) {
    GlobalUnlock((HGLOBAL)handle);
    GlobalFree((HGLOBAL)handle);
}
#else
#include <dlfcn.h>
static void BinaryOutput(void) {}
typedef void* Library;
/* Set by OpenLibrary as a side effect and released by CloseLibrary. It stays NULL when the
   platform library is not found in the driver's folder, and LockBlock and FreeBlock test for that. */
static Library platform = NULL;
static Library OpenLibrary(const char* path) {
    /* RTLD_NOW binds the driver's function references at once, so an unresolved one makes the load
       fail here instead of in the middle of a dump. RTLD_LOCAL keeps its symbols out of the global
       scope; they are reached through the handle. */
    Library driver = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (driver != NULL) {
        /* The driver has loaded the platform library beside it; its global memory functions
         * read the long-binary results. */
        char folder[4096];
        snprintf(folder, sizeof folder, "%s", path);
        char* slash = strrchr(folder, '/');
        /* Replaces the file name after the last slash and keeps the folder: "/opt/q/driver.so"
           becomes "/opt/q/libqvxwin.so". A path without a slash is replaced whole. The size
           argument shrinks by the length of the folder part, so the write stays inside the array. */
        snprintf(slash != NULL ? slash + 1 : folder,
                 sizeof folder - (size_t)(slash != NULL ? slash + 1 - folder : 0), "libqvxwin.so");
        /* RTLD_NOLOAD answers a handle only if the library is already in the process, so the
           handles are read by the same copy that the driver uses. The handle still counts as a
           reference, which CloseLibrary drops. */
        platform = dlopen(folder, RTLD_NOW | RTLD_NOLOAD);
    }
    return driver;
}
static void* Symbol(Library library, const char* name) {
    return dlsym(library, name);
}
static void CloseLibrary(Library library) {
    if (platform != NULL) {
        dlclose(platform);
    }
    dlclose(library);
}
typedef void*(STDCALL* GlobalLockFn)(void*);
typedef int32_t(STDCALL* GlobalUnlockFn)(void*);
typedef void*(STDCALL* GlobalFreeFn)(void*);
typedef uint32_t(STDCALL* GlobalSizeFn)(void*);
/* The handle is not the address of the bytes: the size is asked of the handle, and the lock gives
   the pointer. Without the platform library the answer is NULL with size 0, and DumpMemo then
   prints a blob line of length 0 with no bytes. */
static const uint8_t* LockBlock(void* handle, size_t* size) {
    if (platform == NULL) {
        *size = 0;
        return NULL;
    }
    *size = ((GlobalSizeFn)dlsym(platform, "GlobalSize"))(handle);
    return (const uint8_t*)((GlobalLockFn)dlsym(platform, "GlobalLock"))(handle);
}
static void FreeBlock(void* handle) {
    if (platform == NULL) {
        return;
    }
    ((GlobalUnlockFn)dlsym(platform, "GlobalUnlock"))(handle);
    ((GlobalFreeFn)dlsym(platform, "GlobalFree"))(handle);
}
#endif

typedef void* DataFile;
/* These types must agree with the driver's exports in calling convention, parameter widths and
   order. The exports are looked up by name at run time, so neither compiler nor linker can notice
   a mismatch. */
typedef int32_t(STDCALL* InitFn)(int32_t);
typedef int32_t(STDCALL* OpenSessionFn)(char*);
typedef int32_t(STDCALL* OpenFn)(const char*, int32_t, uint16_t*, DataFile*, int32_t, int32_t*,
                                 uint32_t, HostTableLocation*, const char*, void*, const char*,
                                 char*);
typedef int32_t(STDCALL* CloseFn)(DataFile*, int32_t);
typedef int32_t(STDCALL* FetchInfoFn)(DataFile, int32_t, HostDataFileInfo**, char*);
typedef int32_t(STDCALL* FreeInfoFn)(HostDataFileInfo**, int32_t);
typedef int32_t(STDCALL* FetchIndexInfoFn)(DataFile, HostDataFileInfo*, HostDataFileIndexInfo**,
                                           char*);
typedef int32_t(STDCALL* FreeIndexInfoFn)(HostDataFileIndexInfo**, int32_t);
typedef int32_t(STDCALL* InitReadFn)(DataFile, HostDataFileInfo*, HostDataFileIndexInfo*, void**,
                                     uint32_t, uint16_t*, char*);
typedef int32_t(STDCALL* TermReadFn)(DataFile, char*);
typedef int32_t(STDCALL* CountFn)(DataFile, int32_t*, char*);
typedef int32_t(STDCALL* ReadNextFn)(DataFile, uint8_t*, uint16_t*, uint8_t*, uint16_t*, uint16_t*,
                                     int32_t*, char*);
typedef int32_t(STDCALL* FetchMemoFn)(DataFile, const uint8_t*, void**, char*);
typedef int32_t(STDCALL* FreeMemoFn)(int32_t, void**, int32_t);

/* Filled by main before the first call. main quits if one of the exports is missing, so the
   functions that receive this struct call its members without testing for NULL. */
struct Exports {
    InitFn init, term, termSession;
    OpenSessionFn openSession;
    OpenFn open;
    CloseFn close;
    FetchInfoFn fetchInfo;
    FreeInfoFn freeInfo;
    FetchIndexInfoFn fetchIndexInfo;
    FreeIndexInfoFn freeIndexInfo;
    InitReadFn initRead;
    TermReadFn termRead;
    CountFn count;
    ReadNextFn readNext;
    FetchMemoFn fetchMemo;
    FreeMemoFn freeMemo;
};

/* kMaxBuffer is the largest value a uint16_t holds. ReadTable keeps both record sizes within it,
   so that its casts of the field offsets to 16 bits lose nothing. */
enum { kMemoField = 13, kBlobField = 14, kMaxBuffer = 0xFFFF };

/* `slot` is the address of a function pointer in struct Exports. Answers 1 when it was filled and
   0 after naming the missing export on stderr, leaving the slot untouched. */
static int Resolve(Library driver, const char* name, void* slot) {
    void* address = Symbol(driver, name);
    if (address == NULL) {
        fprintf(stderr, "dump_host: the driver does not export %s\n", name);
        return 0;
    }
    /* Copying the pointer's bytes avoids a cast from an object pointer to a function pointer,
       which ISO C does not define. It relies on both kinds having the same size, as they do on
       Linux and Windows. */
    memcpy(slot, &address, sizeof address);
    return 1;
}

static void PrintHex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        putchar(digits[bytes[i] >> 4]);
        putchar(digits[bytes[i] & 15]);
    }
}

/* The ErrorText after a failure; the buffer is cleared before each call. */
static char errorText[256];
/* Callers pass the export call itself as `result`, so errorText is already filled when the body
   runs. Clearing it at the end keeps one call's message from showing up under a later failure. For
   exports that take no ErrorText, a failure prints empty quotes. */
static void PrintResult(const char* what, int32_t result) {
    printf("%s %d", what, (int)result);
    if (result != 0) {
        /* The precision stops the print after 255 characters even if the driver left the buffer
           without a terminator. */
        printf(" \"%.255s\"", errorText);
    }
    putchar('\n');
    memset(errorText, 0, sizeof errorText);
}

static void DumpMemo(const struct Exports* x, DataFile dataFile, const uint8_t* reference,
                     uint16_t hostType, uint16_t field) {
    /* Must start as NULL: whether there is something to print and free is decided by this pointer,
       not by the result code, so it has to be defined even when the driver does not write it. */
    void* contents = NULL;
    const int32_t result = x->fetchMemo(dataFile, reference, &contents, errorText);
    printf("  memo %u ", field);
    PrintResult("fetch", result);
    if (contents == NULL) {
        return;
    }
    /* The two kinds differ in how their length is found and who frees them. Long binary may
       contain zero bytes, so its length comes from the memory handle, and the handle is freed
       through the platform. Memo text ends at its NUL and goes back to the driver through
       freeMemo. */
    if (hostType == kBlobField) {
        size_t size = 0;
        const uint8_t* bytes = LockBlock(contents, &size);
        printf("  blob %u %lu ", field, (unsigned long)size);
        if (bytes != NULL) {
            PrintHex(bytes, size);
        }
        putchar('\n');
        FreeBlock(contents);
        return;
    }
    const size_t length = strlen((const char*)contents);
    printf("  text %u %lu ", field, (unsigned long)length);
    PrintHex((const uint8_t*)contents, length);
    putchar('\n');
    x->freeMemo(0, &contents, 0);
}

/* Every field goes to both buffers (as far as they reach), so that both of the driver's
 * conversions are compared; the buffers are filled with a pattern first, so bytes the driver
 * leaves alone show as well. */
static void ReadTable(const struct Exports* x, DataFile dataFile, HostDataFileInfo* info) {
    uint32_t recordSize = 0, engineSize = 0;
    uint16_t recordFields = 0, engineFields = 0;
    for (uint16_t i = 0; i < info->fieldCount; ++i) {
        HostFieldInfo* f = &info->fields[i];
        f->inRecord = 0;
        f->inEngineRecord = 0;
        /* Fields are packed without gaps, and one that would pass the limit is left out while
           later, shorter ones may still fit. With lengths 4, 40, 65500 and 10, the offsets are 0
           and 4, the third is skipped (44 + 65500 = 65544, above 65535), and the fourth lands at
           44. */
        if (recordSize + f->hostLength <= kMaxBuffer) {
            f->inRecord = 1;
            f->recordOffset = (uint16_t)recordSize;
            recordSize += f->hostLength;
            ++recordFields;
        }
        /* The engine buffer is packed separately with the engine's own sizes, so a field can be in
           one buffer and not in the other, and its two offsets usually differ. */
        if (engineSize + f->engineSize <= kMaxBuffer) {
            f->inEngineRecord = 1;
            f->engineRecordOffset = (uint16_t)engineSize;
            engineSize += f->engineSize;
            ++engineFields;
        }
    }
    /* These counts must equal the number of flags set above; the null-flag arrays below are sized
       from the same two numbers, one entry for each included field. */
    info->recordFieldCount = recordFields;
    info->engineRecordFieldCount = engineFields;
    uint16_t applied = 7;
    /* The result is printed but not acted on: after a failed init the count and the first read are
       still tried, and their answers become part of the dump. */
    PrintResult("init", x->initRead(dataFile, info, NULL, NULL, 0, &applied, errorText));
    /* Printed whatever the result is, so a count of -2 beside a failure shows that the driver did
       not write the output. */
    int32_t expected = -2;
    const int32_t counted = x->count(dataFile, &expected, errorText);
    printf("count %d %d\n", (int)counted, (int)expected);
    /* The count line does not go through PrintResult, so the message buffer has to be cleared by
       hand before the first read. */
    memset(errorText, 0, sizeof errorText);

    /* The extra byte, like the extra element in the null arrays, keeps the size above zero.
       malloc(0) may answer NULL, which would be taken for lack of memory when a table has no
       included fields. */
    uint8_t* record = malloc(recordSize + 1);
    uint8_t* engineRecord = malloc(engineSize + 1);
    uint16_t* recordNulls = malloc(sizeof(uint16_t) * (recordFields + 1u));
    uint16_t* engineNulls = malloc(sizeof(uint16_t) * (engineFields + 1u));
    if (record == NULL || engineRecord == NULL || recordNulls == NULL || engineNulls == NULL) {
        fprintf(stderr, "dump_host: out of memory\n");
        exit(1);
    }
    for (long n = 0;; ++n) {
        /* The pattern is laid again before each read, not just once; otherwise bytes the driver
           skips would show the previous record's values. */
        memset(record, 0xA5, recordSize);
        memset(engineRecord, 0xA5, engineSize);
        memset(recordNulls, 0xA5, sizeof(uint16_t) * recordFields);
        memset(engineNulls, 0xA5, sizeof(uint16_t) * engineFields);
        /* Neither 0 nor 1, so a driver that leaves the flag unwritten fails the CHECK below. */
        uint16_t got = 7;
        int32_t reserved = 7;
        const int32_t result = x->readNext(dataFile, record, recordNulls, engineRecord, engineNulls,
                                           &got, &reserved, errorText);
        CHECK(got == 0 || got == 1);
        printf("record %ld got %u ", n, got);
        PrintResult("read", result);
        /* The line for the read that ends the loop is already printed. If three records are
           followed by got 0, the dump has records 0 to 2 with their bytes and then a bare line for
           record 3. */
        if (result != 0 || got == 0) {
            break;
        }
        printf("  host ");
        PrintHex(record, recordSize);
        printf("\n  nulls ");
        /* The flags are dumped as raw memory, so on a little-endian machine a flag of 1 reads
           0100. */
        PrintHex((const uint8_t*)recordNulls, sizeof(uint16_t) * recordFields);
        printf("\n  engine ");
        PrintHex(engineRecord, engineSize);
        printf("\n  engine-nulls ");
        PrintHex((const uint8_t*)engineNulls, sizeof(uint16_t) * engineFields);
        putchar('\n');
        /* Null flags are numbered by the fields included in the record, not by field index. If
           field 1 of 0, 1, 2 was left out, the flag of field 2 is recordNulls[1], so skipped
           fields must not advance the slot. */
        uint16_t slot = 0;
        for (uint16_t i = 0; i < info->fieldCount; ++i) {
            const HostFieldInfo* f = &info->fields[i];
            if (!f->inRecord) {
                continue;
            }
            if ((f->hostType == kMemoField || f->hostType == kBlobField) &&
                recordNulls[slot] == 0) {
                /* The field's bytes in the record are the reference the driver needs to find the
                   contents. They must be used now, since the next turn of the loop overwrites the
                   buffer. */
                DumpMemo(x, dataFile, record + f->recordOffset, f->hostType, i);
            }
            ++slot;
        }
    }
    free(record);
    free(engineRecord);
    free(recordNulls);
    free(engineNulls);
    PrintResult("term", x->termRead(dataFile, errorText));
}

static void DumpTable(const struct Exports* x, const char* database, const char* table) {
    printf("== %s | %s\n", database, table);
    HostTableLocation location;
    memset(&location, 0, sizeof location);
    const size_t length = strlen(database);
    /* A path exactly as long as the array is refused too, because its terminator would not fit;
       the copy below takes length + 1 bytes. */
    if (length >= sizeof location.databasePath) {
        printf("path too long for the TableLocation\n");
        return;
    }
    memcpy(location.databasePath, database, length + 1);
    DataFile dataFile = NULL;
    uint16_t recognized = 7;
    int32_t reserved = 7;
    const int32_t opened = x->open(table, 0, &recognized, &dataFile, 0, &reserved, 1, &location,
                                   NULL, NULL, NULL, errorText);
    CHECK(recognized == 0 || recognized == 1);
    printf("recognized %u ", recognized);
    PrintResult("open", opened);
    if (opened != 0 || dataFile == NULL) {
        return;
    }
    HostDataFileInfo* info = NULL;
    PrintResult("info", x->fetchInfo(dataFile, 0, &info, errorText));
    /* Without the field descriptions neither the indexes nor the records can be asked for, so all
       of that is skipped, but the file is still closed. */
    if (info != NULL) {
        printf("fields %u engine-length %u\n", info->fieldCount, info->engineRecordLength);
        for (uint16_t i = 0; i < info->fieldCount; ++i) {
            const HostFieldInfo* f = &info->fields[i];
            /* Names are tested because passing NULL to %s is undefined, and C libraries print it
               differently, which would spoil the comparison of two dumps. */
            printf("  field %u \"%s\" host %u/%u engine %u/%u at %u\n", i,
                   f->name != NULL ? f->name : "(null)", f->hostType, f->hostLength, f->engineType,
                   f->engineSize, f->engineOffset);
        }
        HostDataFileIndexInfo* indexes = NULL;
        PrintResult("indexes", x->fetchIndexInfo(dataFile, info, &indexes, errorText));
        if (indexes != NULL) {
            for (uint16_t i = 0; i < indexes->indexCount; ++i) {
                const HostIndexInfo* index = &indexes->indexes[i];
                printf("  index %u \"%s\" unique %u ascending %u keys", i,
                       index->name != NULL ? index->name : "(null)", index->isUnique,
                       index->ascending);
                for (uint16_t k = 0; k < index->keyFieldCount; ++k) {
                    printf(" %u", index->keyFields[k]);
                }
                putchar('\n');
            }
            x->freeIndexInfo(&indexes, 0);
        }
        /* `info` must still be allocated here: ReadTable writes its record layout into it and
           hands it to the driver, so it is freed only afterwards. */
        ReadTable(x, dataFile, info);
        x->freeInfo(&info, 0);
    }
    PrintResult("close", x->close(&dataFile, 0));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: dump_host DRIVER LIST\n");
        return 1;
    }
    BinaryOutput();
    Library driver = OpenLibrary(argv[1]);
    if (driver == NULL) {
        fprintf(stderr, "dump_host: cannot load %s\n", argv[1]);
        return 1;
    }
    struct Exports x;
    /* The chain stops at the first export that is missing, so just that one is named. */
    if (!Resolve(driver, "InitPhysicalDatabase", &x.init) ||
        !Resolve(driver, "TermPhysicalDatabase", &x.term) ||
        !Resolve(driver, "OpenSession", &x.openSession) ||
        !Resolve(driver, "TermSession", &x.termSession) ||
        !Resolve(driver, "OpenDataFileIfRecognizedVer113", &x.open) ||
        !Resolve(driver, "CloseDataFile", &x.close) ||
        !Resolve(driver, "FetchDataFileInfo", &x.fetchInfo) ||
        !Resolve(driver, "FreeDataFileInfo", &x.freeInfo) ||
        !Resolve(driver, "FetchDataFileIndexInfo", &x.fetchIndexInfo) ||
        !Resolve(driver, "FreeDataFileIndexInfo", &x.freeIndexInfo) ||
        !Resolve(driver, "InitDataFileForReadingVer17", &x.initRead) ||
        !Resolve(driver, "TermDataFileForReading", &x.termRead) ||
        !Resolve(driver, "NRecurringRecordsToRead", &x.count) ||
        !Resolve(driver, "ReadNextRecurringRecordVer15", &x.readNext) ||
        !Resolve(driver, "FetchPersistentMemoField", &x.fetchMemo) ||
        !Resolve(driver, "FreePersistentMemoField", &x.freeMemo)) {
        return 1;
    }
    FILE* list = fopen(argv[2], "r");
    if (list == NULL) {
        fprintf(stderr, "dump_host: cannot read %s\n", argv[2]);
        return 1;
    }
    PrintResult("start", x.init(0));
    PrintResult("session", x.openSession(errorText));
    char line[2048];
    while (fgets(line, sizeof line, list) != NULL) {
        /* Cuts at the first CR or LF, so a list with Windows line ends also works on Linux. A last
           line without a line end is left as it is. */
        line[strcspn(line, "\r\n")] = '\0';
        char* tab = strchr(line, '\t');
        /* Lines without a tab, blank ones included, are passed over silently. The first tab
           separates the two parts. */
        if (tab == NULL) {
            continue;
        }
        *tab = '\0';
        DumpTable(&x, line, tab + 1);
        /* Flushed after each table, so the finished tables are kept if the driver crashes on a
           later one. */
        fflush(stdout);
    }
    fclose(list);
    /* The session ends before the driver is stopped, and the library is closed last because the
       pointers in `x` lead into it. */
    PrintResult("end-session", x.termSession(0));
    PrintResult("stop", x.term(0));
    CloseLibrary(driver);
    return failures == 0 ? 0 : 1;
}
