// Every record the driver exchanges with the host, in the host's binary layout.
//
// Conventions of all records below:
// - packed with 2-byte alignment, little-endian, pointers 32 bits wide (the product is built for
//   i386 only); the offsets are part of the host interface and are asserted below;
// - texts are 8-bit ANSI in the process code page and NUL-terminated;
// - records the driver allocates (DataFileInfo, DataFileIndexInfo and what hangs from them) are
//   owned by the host until it hands them back to the matching Free export;
// - fields marked "host" are written by the host and only read by the driver;
// - members are never accessed by address (packed members may be unaligned): copy them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvxwin/base.h"

static_assert(sizeof(void*) == 4, "the host interface has 32-bit pointers: build with -m32");

struct Workspace;  // the engine's Workspace interface (a COM object)

#pragma pack(push, 2)

// Where a table is: a database path, and for attached tables a qualified name
// ("type-->database-->table" or "ODBC;...-->table"). 640 bytes when the driver allocates it;
// a host-supplied record may be shorter only if the host never lets the driver write past 256
// bytes of qualifiedName.
struct TableLocation {
    char databasePath[128];
    char qualifiedName[512];
};

// How to log on to the engine, or a workspace the host opened itself.
struct SessionLogon {
    char userId[128];
    char password[128];
    Workspace* workspace;  // lent by the host, never released by the driver; may be null
};

// ODBC logon values parsed from and rebuilt into a connect string.
struct LogOnInfo {
    char reservedText[255];
    char dataSourceName[255];
    char databaseName[255];
    char userId[255];
    uint8_t unused[10];
    HANDLE processHandle;  // stored when the driver allocates the record; never read
};

// One field of a table as described to the host (entry i describes field number i).
struct FieldInfo {
    char* name;                   // driver heap
    uint16_t hostType;            // HostFieldType
    uint16_t hostLength;          // bytes the value takes in the host record buffer
    uint32_t reservedC;           // always 0
    uint16_t reservedD;           // always 0
    uint16_t reservedE;           // always 1
    uint16_t engineType;          // the engine's (DAO) field type
    uint16_t engineOffset;        // sum of engineSize of the preceding fields
    uint16_t engineSize;
    uint16_t reservedF;           // always 0
    uint16_t inRecord;            // host: deliver in the host record buffer
    uint16_t recordOffset;        // host
    uint16_t inEngineRecord;      // host: deliver in the engine-form buffer
    uint16_t engineRecordOffset;  // host
};

// A table's fields as described to the host.
struct DataFileInfo {
    uint16_t reservedA;           // always 1
    uint32_t reservedB;           // always 0
    uint16_t engineRecordLength;  // sum of engineSize over all fields
    uint16_t fieldCount;
    FieldInfo* fields;            // fieldCount entries, driver heap; null when fieldCount is 0
    uint16_t recordAux;           // host, not interpreted
    uint16_t recordFieldCount;    // host: number of fields with inRecord set
    uint16_t engineRecordAux;     // host, not interpreted
    uint16_t engineRecordFieldCount;  // host: number of fields with inEngineRecord set
};

// One usable index of a table.
struct IndexInfo {
    uint16_t isUnique;       // the engine's Unique: 0xFFFF or 0
    uint16_t keyFieldCount;
    uint16_t* keyFields;     // keyFieldCount field numbers in key order, driver heap
    uint32_t reservedG;      // always 0
    uint16_t reservedH;      // always 0
    uint16_t reservedI;      // always 0
    uint16_t reservedJ;      // always 0
    uint16_t reservedK;      // always 1
    char* name;              // driver heap
    void* reservedL;         // always null; released like the other pointers if set
    uint16_t ascending;      // 1 when the first key field sorts ascending
    uint16_t caseSensitive;  // nonzero: text keys compare exactly
};

// A table's indexes as described to the host.
struct DataFileIndexInfo {
    uint16_t indexCount;
    IndexInfo* indexes;     // indexCount entries, driver heap; null when indexCount is 0
    uint16_t chosenIndex;   // host: the index to read by
    uint8_t hostArea[512];  // host's; never touched by the driver
};

// One range of key values; bounds are in the host encoding of the key field's type.
struct RangeBound {
    void* lowValue;          // null: no lower bound
    uint16_t lowInclusive;
    void* highValue;         // null: no upper bound
    uint16_t highInclusive;
};

// The ranges of one key field of the chosen index (the driver reads its first 16 bytes).
struct RangeList {
    uint8_t hostHeader[8];   // not read by the driver
    uint16_t enabled;
    uint16_t rangeCount;
    RangeBound* ranges;      // rangeCount entries
};

// The lookup key the host will supply to the matching-record lookup.
struct LookupKeyDescription {
    uint16_t keyLength;    // bytes of key the host supplies
    uint16_t partialText;  // nonzero: a text last key part may match as a prefix
};

// A memo or long-binary value in the host record buffer: which field, and where the record's
// bookmark is kept in the current read's bookmark list.
struct MemoReference {
    uint16_t fieldNumber;
    uint32_t listIndex;
};

#pragma pack(pop)

static_assert(sizeof(TableLocation) == 640);
static_assert(offsetof(TableLocation, databasePath) == 0);
static_assert(offsetof(TableLocation, qualifiedName) == 128);

static_assert(sizeof(SessionLogon) == 260);
static_assert(offsetof(SessionLogon, userId) == 0);
static_assert(offsetof(SessionLogon, password) == 128);
static_assert(offsetof(SessionLogon, workspace) == 256);

static_assert(sizeof(LogOnInfo) == 1034);
static_assert(offsetof(LogOnInfo, reservedText) == 0);
static_assert(offsetof(LogOnInfo, dataSourceName) == 255);
static_assert(offsetof(LogOnInfo, databaseName) == 510);
static_assert(offsetof(LogOnInfo, userId) == 765);
static_assert(offsetof(LogOnInfo, unused) == 1020);
static_assert(offsetof(LogOnInfo, processHandle) == 1030);

static_assert(sizeof(FieldInfo) == 32);
static_assert(offsetof(FieldInfo, name) == 0);
static_assert(offsetof(FieldInfo, hostType) == 4);
static_assert(offsetof(FieldInfo, hostLength) == 6);
static_assert(offsetof(FieldInfo, reservedC) == 8);
static_assert(offsetof(FieldInfo, reservedD) == 12);
static_assert(offsetof(FieldInfo, reservedE) == 14);
static_assert(offsetof(FieldInfo, engineType) == 16);
static_assert(offsetof(FieldInfo, engineOffset) == 18);
static_assert(offsetof(FieldInfo, engineSize) == 20);
static_assert(offsetof(FieldInfo, reservedF) == 22);
static_assert(offsetof(FieldInfo, inRecord) == 24);
static_assert(offsetof(FieldInfo, recordOffset) == 26);
static_assert(offsetof(FieldInfo, inEngineRecord) == 28);
static_assert(offsetof(FieldInfo, engineRecordOffset) == 30);

static_assert(sizeof(DataFileInfo) == 22);
static_assert(offsetof(DataFileInfo, reservedA) == 0);
static_assert(offsetof(DataFileInfo, reservedB) == 2);
static_assert(offsetof(DataFileInfo, engineRecordLength) == 6);
static_assert(offsetof(DataFileInfo, fieldCount) == 8);
static_assert(offsetof(DataFileInfo, fields) == 10);
static_assert(offsetof(DataFileInfo, recordAux) == 14);
static_assert(offsetof(DataFileInfo, recordFieldCount) == 16);
static_assert(offsetof(DataFileInfo, engineRecordAux) == 18);
static_assert(offsetof(DataFileInfo, engineRecordFieldCount) == 20);

static_assert(sizeof(IndexInfo) == 32);
static_assert(offsetof(IndexInfo, isUnique) == 0);
static_assert(offsetof(IndexInfo, keyFieldCount) == 2);
static_assert(offsetof(IndexInfo, keyFields) == 4);
static_assert(offsetof(IndexInfo, reservedG) == 8);
static_assert(offsetof(IndexInfo, reservedH) == 12);
static_assert(offsetof(IndexInfo, reservedI) == 14);
static_assert(offsetof(IndexInfo, reservedJ) == 16);
static_assert(offsetof(IndexInfo, reservedK) == 18);
static_assert(offsetof(IndexInfo, name) == 20);
static_assert(offsetof(IndexInfo, reservedL) == 24);
static_assert(offsetof(IndexInfo, ascending) == 28);
static_assert(offsetof(IndexInfo, caseSensitive) == 30);

static_assert(sizeof(DataFileIndexInfo) == 520);
static_assert(offsetof(DataFileIndexInfo, indexCount) == 0);
static_assert(offsetof(DataFileIndexInfo, indexes) == 2);
static_assert(offsetof(DataFileIndexInfo, chosenIndex) == 6);
static_assert(offsetof(DataFileIndexInfo, hostArea) == 8);

static_assert(sizeof(RangeBound) == 12);
static_assert(offsetof(RangeBound, lowValue) == 0);
static_assert(offsetof(RangeBound, lowInclusive) == 4);
static_assert(offsetof(RangeBound, highValue) == 6);
static_assert(offsetof(RangeBound, highInclusive) == 10);

static_assert(sizeof(RangeList) == 16);
static_assert(offsetof(RangeList, enabled) == 8);
static_assert(offsetof(RangeList, rangeCount) == 10);
static_assert(offsetof(RangeList, ranges) == 12);

static_assert(sizeof(LookupKeyDescription) == 4);
static_assert(offsetof(LookupKeyDescription, keyLength) == 0);
static_assert(offsetof(LookupKeyDescription, partialText) == 2);

static_assert(sizeof(MemoReference) == 6);
static_assert(offsetof(MemoReference, fieldNumber) == 0);
static_assert(offsetof(MemoReference, listIndex) == 2);

// The host's field type codes (FieldInfo::hostType).
enum HostFieldType : uint16_t {
    Int16Field = 2,
    Int32Field = 4,
    NumberField = 6,
    CurrencyField = 7,
    BooleanField = 8,
    DateField = 9,
    StringField = 11,
    MemoField = 13,
    BlobField = 14,
};

// ErrorText: the host's message buffer for result 1.
constexpr size_t kErrorTextCapacity = 256;  // at most 255 characters and the terminator
// A text the host passes (a name, a password, a text bound): at most 255 characters and the
// terminator, as far as the driver reads it.
constexpr size_t kHostTextCapacity = 256;
