/* What the plain C hosts of the tests share: the interface's calling convention, the host
 * records as a host declares them from the interface alone (2-byte packing, 32-bit pointers,
 * offsets asserted here independently of the driver's own header), and a check that counts
 * its failures. One C host per executable includes it. */
#ifndef QVX_DRIVER_TESTING_C_HOST_H
#define QVX_DRIVER_TESTING_C_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define STDCALL __attribute__((stdcall))

/* The exit code ctest takes as skipped (SKIP_RETURN_CODE). */
#define C_HOST_SKIPPED 77

#pragma pack(push, 2)
typedef struct {
    char databasePath[128];
    char qualifiedName[512];
} HostTableLocation;

typedef struct {
    char userId[128];
    char password[128];
    void* workspace;
} HostSessionLogon;

typedef struct {
    char reservedText[255];
    char dataSourceName[255];
    char databaseName[255];
    char userId[255];
    unsigned char unused[10];
    void* processHandle;
} HostLogOnInfo;

typedef struct {
    char* name;
    uint16_t hostType, hostLength;
    uint32_t reservedC;
    uint16_t reservedD, reservedE, engineType, engineOffset, engineSize, reservedF;
    uint16_t inRecord, recordOffset, inEngineRecord, engineRecordOffset;
} HostFieldInfo;

typedef struct {
    uint16_t reservedA;
    uint32_t reservedB;
    uint16_t engineRecordLength, fieldCount;
    HostFieldInfo* fields;
    uint16_t recordAux, recordFieldCount, engineRecordAux, engineRecordFieldCount;
} HostDataFileInfo;

typedef struct {
    uint16_t isUnique, keyFieldCount;
    uint16_t* keyFields;
    uint32_t reservedG;
    uint16_t reservedH, reservedI, reservedJ, reservedK;
    char* name;
    void* reservedL;
    uint16_t ascending, caseSensitive;
} HostIndexInfo;

typedef struct {
    uint16_t indexCount;
    HostIndexInfo* indexes;
    uint16_t chosenIndex;
    uint8_t hostArea[512];
} HostDataFileIndexInfo;
#pragma pack(pop)

_Static_assert(sizeof(HostTableLocation) == 640, "TableLocation is 640 bytes");
_Static_assert(sizeof(HostSessionLogon) == 260, "SessionLogon is 260 bytes");
_Static_assert(sizeof(HostLogOnInfo) == 1034, "LogOnInfo is 1034 bytes");
_Static_assert(offsetof(HostLogOnInfo, processHandle) == 1030, "processHandle at 1030");
_Static_assert(sizeof(HostFieldInfo) == 32, "FieldInfo is 32 bytes");
_Static_assert(offsetof(HostFieldInfo, engineType) == 16, "engineType at 16");
_Static_assert(sizeof(HostDataFileInfo) == 22, "DataFileInfo is 22 bytes");
_Static_assert(offsetof(HostDataFileInfo, fields) == 10, "fields at 10");
_Static_assert(sizeof(HostIndexInfo) == 32, "IndexInfo is 32 bytes");
_Static_assert(offsetof(HostIndexInfo, name) == 20, "name at 20");
_Static_assert(offsetof(HostIndexInfo, ascending) == 28, "ascending at 28");
_Static_assert(sizeof(HostDataFileIndexInfo) == 520, "DataFileIndexInfo is 520 bytes");
_Static_assert(offsetof(HostDataFileIndexInfo, indexes) == 2, "indexes at 2");

/* The checks that failed so far. */
static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

#endif
