// The driver's 44 exported functions: the host's physical-database driver interface.
//
// Every export uses the Windows standard calling convention under its undecorated name, every
// argument occupies a 32-bit slot (16-bit flags in the low half), and every export but
// GetDAODBEngine returns a ResultCode. Every export runs its body in GuardedExport
// (driver/export_guard.h), so no exception leaves one: std::bad_alloc is result 2, anything else
// result 1 with the driver's own text (GetDAODBEngine: null). Arguments the interface marks as
// not used are named `unused` and never read.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"

// Declares the C entry points through which a host drives the driver. Data comes back through
// pointer arguments, while the outcome is the ResultCode and, where a call takes one, the
// errorText buffer. One of the two open calls fills a DataFile* slot; that handle then goes to the
// describing, reading and persistent memo calls until CloseDataFile takes the slot back. The Fetch
// calls that hand out a name, a description or a memo each have a matching Free call. Since
// callees remove their own arguments, a changed parameter count here breaks the host's stack.
struct DataFile;    // the driver's handle of one open table, opaque to the host
struct DBEngine;    // the engine's DBEngine interface (qvx/dao.h)

#if defined(_WIN32)
// extern "C" rules out overloading as well as C++ mangling, so two exports can never share a name.
#define QVX_DRIVER_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbol in the dynamic table even when the rest of the library is
// built hidden; without it dlsym would not find the export.
#define QVX_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Version and capability questions.
QVX_DRIVER_EXPORT ResultCode WINAPI PhysDbVersionNumber(uint16_t* major, uint16_t* minor,
                                                        int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanRecognizeDataFile(uint16_t* answer, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanFetchDataFileInfo(uint16_t* answer, int32_t unused);
// This answer and the next are 32 bits wide, while their neighbours are 16. Writing 32 bits
// through a 16-bit pointer would overwrite whatever the host keeps beside its variable.
QVX_DRIVER_EXPORT ResultCode WINAPI CanFetchDataFileIndexInfo(uint32_t* answer, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanBuildIndex(uint32_t* answer, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanFetchNRecurringRecords(uint16_t* answer, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanReadSortedOrder(uint16_t* answer, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanReadRangeOfValues(uint16_t* answer, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanUseRecordLocking(uint16_t* first, uint16_t* second,
                                                        int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI CanUseFileLocking(uint16_t* first, uint16_t* second,
                                                      int32_t unused);
// Three outputs and the unused argument make four slots, so the callee removes 16 bytes.
QVX_DRIVER_EXPORT ResultCode WINAPI SQLCompatible(uint16_t* first, uint16_t* second,
                                                  uint16_t* third, int32_t unused);

// The database name pair.
QVX_DRIVER_EXPORT ResultCode WINAPI FetchDatabaseName(char** name, int32_t unused);
// Takes the address of the host's pointer but leaves that pointer unchanged, so afterwards it
// still holds the old address and must not be used. A null name is accepted and answers success.
QVX_DRIVER_EXPORT ResultCode WINAPI FreeDatabaseName(char** name, int32_t unused);

// Start-up and shut-down.
QVX_DRIVER_EXPORT ResultCode WINAPI InitPhysicalDatabase(int32_t unused);
// Starts nest: after two starts the first stop keeps the engine and the second ends it. From then
// on GetDAODBEngine returns null until the driver is started again.
QVX_DRIVER_EXPORT ResultCode WINAPI TermPhysicalDatabase(int32_t unused);

// Declined operations: always 8.
QVX_DRIVER_EXPORT ResultCode WINAPI LogOnServer(int32_t, int32_t, int32_t, int32_t);
QVX_DRIVER_EXPORT ResultCode WINAPI LogOffServer(int32_t, int32_t);
// The parameters are never read, but their number still counts: eleven slots mean the callee must
// remove 44 bytes.
QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataAndIndexFileIfRecogV113(int32_t, int32_t, int32_t,
                                                                    int32_t, int32_t, int32_t,
                                                                    int32_t, int32_t, int32_t,
                                                                    int32_t, int32_t);
QVX_DRIVER_EXPORT ResultCode WINAPI BuildAndExecSQLQuery(int32_t, int32_t, int32_t, int32_t,
                                                         int32_t, int32_t, int32_t, int32_t,
                                                         int32_t, int32_t);
QVX_DRIVER_EXPORT ResultCode WINAPI UseRecordLocking(int32_t, int32_t);
QVX_DRIVER_EXPORT ResultCode WINAPI UseFileLocking(int32_t, int32_t);

// Engine session.
QVX_DRIVER_EXPORT ResultCode WINAPI OpenSession(char* errorText);
// A host may call this after the last TermPhysicalDatabase; the session is already gone then, and
// the call still answers success.
QVX_DRIVER_EXPORT ResultCode WINAPI TermSession(int32_t unused);
// The pointer is lent and becomes invalid at the last stop. With no ResultCode and no errorText,
// null is the one sign of failure. A started driver delivers an engine here even when OpenSession
// was not called.
QVX_DRIVER_EXPORT DBEngine* WINAPI GetDAODBEngine();

// Opening and closing tables.
QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataFileIfRecognizedVer113(
    const char* dataFileName, int32_t unused1, uint16_t* recognized, DataFile** dataFileSlot,
    int32_t unused2, int32_t* reservedOut, uint32_t noPrompt, TableLocation* tableLocation,
    const char* btrieveDictionary, SessionLogon* sessionLogon, const char* tablePassword,
    char* errorText);
// Has ten slots against the twelve of the call above: there is no recognized flag, and an
// indexInfo comes in its place.
QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataFileAndIndexChoiceVer113(
    const char* dataFileName, int32_t unused, DataFileIndexInfo* indexInfo,
    DataFile** dataFileSlot, uint32_t noPrompt, TableLocation* tableLocation,
    const char* btrieveDictionary, SessionLogon* sessionLogon, const char* tablePassword,
    char* errorText);
// Takes the address of the handle, as the open calls do, whereas the describing and reading calls
// take the handle itself.
QVX_DRIVER_EXPORT ResultCode WINAPI CloseDataFile(DataFile** dataFileSlot, int32_t unused);

// ODBC logon information.
QVX_DRIVER_EXPORT ResultCode WINAPI ParseLogOnInfo(const char* connectText, int32_t length,
                                                   LogOnInfo* logOnInfo, int32_t unused);
// Runs opposite to ParseLogOnInfo: here the record is const and the text buffer is written, with
// bufferSize giving its size.
QVX_DRIVER_EXPORT ResultCode WINAPI RebuildConnectBuf(const LogOnInfo* logOnInfo,
                                                      char* connectBuffer, int32_t bufferSize,
                                                      int32_t unused);

// Table description.
QVX_DRIVER_EXPORT ResultCode WINAPI FetchDataFileInfo(DataFile* dataFile, int32_t unused,
                                                      DataFileInfo** info, char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI FreeDataFileInfo(DataFileInfo** info, int32_t unused);
// Needs the table's DataFileInfo as well as its handle, so FetchDataFileInfo has to come first.
QVX_DRIVER_EXPORT ResultCode WINAPI FetchDataFileIndexInfo(DataFile* dataFile,
                                                           DataFileInfo* info,
                                                           DataFileIndexInfo** indexInfo,
                                                           char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI FreeDataFileIndexInfo(DataFileIndexInfo** indexInfo,
                                                          int32_t unused);

// Reading.
QVX_DRIVER_EXPORT ResultCode WINAPI InitDataFileForReadingVer17(
    DataFile* dataFile, DataFileInfo* info, DataFileIndexInfo* indexInfo, RangeList** rangeLists,
    uint32_t rangeListCount, uint16_t* appliedFlag, char* errorText);
// Takes one lookup key description where the Ver17 call takes an array of range lists with its
// count.
QVX_DRIVER_EXPORT ResultCode WINAPI InitDataFileAndIndexForReadV115(
    DataFile* dataFile, DataFileInfo* info, DataFileIndexInfo* indexInfo,
    LookupKeyDescription* lookupKey, char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI TermDataFileForReading(DataFile* dataFile, char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI NRecurringRecordsToRead(DataFile* dataFile, int32_t* count,
                                                            char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI ReadFlatRecordVer15(DataFile* dataFile, uint8_t* record,
                                                        uint16_t* recordNulls,
                                                        uint8_t* engineRecord,
                                                        uint16_t* engineRecordNulls,
                                                        uint16_t* gotRecord, char* errorText);
// The reserved slot before errorText makes eight arguments against the seven of
// ReadFlatRecordVer15, so the two signatures cannot stand in for each other.
QVX_DRIVER_EXPORT ResultCode WINAPI ReadNextRecurringRecordVer15(
    DataFile* dataFile, uint8_t* record, uint16_t* recordNulls, uint8_t* engineRecord,
    uint16_t* engineRecordNulls, uint16_t* gotRecord, int32_t* reserved, char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI LookupMatchingRecurringRecVer15(
    DataFile* dataFile, const uint8_t* matchKey, const uint16_t* keyNull, int32_t unused,
    uint32_t firstCall, uint8_t* record, uint16_t* recordNulls, uint8_t* engineRecord,
    uint16_t* engineRecordNulls, uint16_t* gotRecord, char* errorText);

// Memo fields.
QVX_DRIVER_EXPORT ResultCode WINAPI FetchMemoField(int32_t unused1, void** result,
                                                   int32_t unused2);
// The result pointer is the first argument here but the second in FetchMemoField and
// FreePersistentMemoField. A null result is accepted and stays null.
QVX_DRIVER_EXPORT ResultCode WINAPI FreeMemoField(void** result, int32_t unused);
QVX_DRIVER_EXPORT ResultCode WINAPI FetchPersistentMemoField(DataFile* dataFile,
                                                             const MemoReference* reference,
                                                             void** result, char* errorText);
QVX_DRIVER_EXPORT ResultCode WINAPI FreePersistentMemoField(int32_t unused1, void** result,
                                                            int32_t unused2);
