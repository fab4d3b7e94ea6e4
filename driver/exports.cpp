// The exports are thin shells: each sets its outputs to their failure values, then runs its
// body in GuardedExport, which lets nothing but a result reach the host.
#include "driver/exports.h"

#include "driver/export_guard.h"
#include "driver/frame.h"
#include "driver/heap.h"
#include "engine/engine_session.h"

namespace {

template <typename T>
void Answer(T* output, T value) noexcept {
    if (output != nullptr) {
        *output = value;
    }
}

template <typename T>
void ClearOutput(T** output) noexcept {
    if (output != nullptr) {
        *output = nullptr;
    }
}

// Operations whose behaviour is not built yet fail honestly rather than pretend success.
constexpr ResultCode kNotBuiltYet = kResultNotSupported;

}  // namespace

QVX_DRIVER_EXPORT ResultCode WINAPI PhysDbVersionNumber(uint16_t* major, uint16_t* minor,
                                                        int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(major, 1);
        Answer<uint16_t>(minor, 15);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanRecognizeDataFile(uint16_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(answer, 1);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanFetchDataFileInfo(uint16_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(answer, 1);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanFetchDataFileIndexInfo(uint32_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint32_t>(answer, 3);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanBuildIndex(uint32_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint32_t>(answer, 0);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanFetchNRecurringRecords(uint16_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(answer, 1);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanReadSortedOrder(uint16_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(answer, 0);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanReadRangeOfValues(uint16_t* answer, int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(answer, 1);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanUseRecordLocking(uint16_t* first, uint16_t* second,
                                                        int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(first, 0);
        Answer<uint16_t>(second, 0);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CanUseFileLocking(uint16_t* first, uint16_t* second,
                                                      int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(first, 0);
        Answer<uint16_t>(second, 0);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI SQLCompatible(uint16_t* first, uint16_t* second,
                                                  uint16_t* third, int32_t) {
    return GuardedExport([&] {
        Answer<uint16_t>(first, 0);
        Answer<uint16_t>(second, 0);
        Answer<uint16_t>(third, 0);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchDatabaseName(char** name, int32_t) {
    ClearOutput(name);
    return GuardedExport([&] { return CopyDatabaseName(name); });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeDatabaseName(char** name, int32_t) {
    return GuardedExport([&] { return ReleaseDatabaseName(name); });
}

QVX_DRIVER_EXPORT ResultCode WINAPI InitPhysicalDatabase(int32_t) {
    return GuardedExport([] { return StartDriver(); });
}

QVX_DRIVER_EXPORT ResultCode WINAPI TermPhysicalDatabase(int32_t) {
    return GuardedExport([] { return StopDriver(); });
}

// The declined operations touch nothing, not even their arguments.
QVX_DRIVER_EXPORT ResultCode WINAPI LogOnServer(int32_t, int32_t, int32_t, int32_t) {
    return GuardedExport([] { return kResultNotSupported; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI LogOffServer(int32_t, int32_t) {
    return GuardedExport([] { return kResultNotSupported; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataAndIndexFileIfRecogV113(int32_t, int32_t, int32_t,
                                                                    int32_t, int32_t, int32_t,
                                                                    int32_t, int32_t, int32_t,
                                                                    int32_t, int32_t) {
    return GuardedExport([] { return kResultNotSupported; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI BuildAndExecSQLQuery(int32_t, int32_t, int32_t, int32_t,
                                                         int32_t, int32_t, int32_t, int32_t,
                                                         int32_t, int32_t) {
    return GuardedExport([] { return kResultNotSupported; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI UseRecordLocking(int32_t, int32_t) {
    return GuardedExport([] { return kResultNotSupported; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI UseFileLocking(int32_t, int32_t) {
    return GuardedExport([] { return kResultNotSupported; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI OpenSession(char* errorText) {
    return GuardedExport(errorText, [&] { return OpenEngineSession(errorText); });
}

QVX_DRIVER_EXPORT ResultCode WINAPI TermSession(int32_t) {
    return GuardedExport([] { return CloseEngineSession(); });
}

QVX_DRIVER_EXPORT DBEngine* WINAPI GetDAODBEngine() {
    return GuardedExport([] { return SessionEngine(); });
}

QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataFileIfRecognizedVer113(
    const char*, int32_t, uint16_t* recognized, DataFile** dataFileSlot, int32_t,
    int32_t* reservedOut, uint32_t, TableLocation*, const char*, SessionLogon*, const char*,
    char* errorText) {
    Answer<int32_t>(reservedOut, 0);
    Answer<uint16_t>(recognized, 0);
    ClearOutput(dataFileSlot);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataFileAndIndexChoiceVer113(
    const char*, int32_t, DataFileIndexInfo*, DataFile** dataFileSlot, uint32_t, TableLocation*,
    const char*, SessionLogon*, const char*, char* errorText) {
    ClearOutput(dataFileSlot);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CloseDataFile(DataFile**, int32_t) {
    return GuardedExport([] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI ParseLogOnInfo(const char*, int32_t, LogOnInfo*, int32_t) {
    return GuardedExport([] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI RebuildConnectBuf(const LogOnInfo*, char*, int32_t, int32_t) {
    return GuardedExport([] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchDataFileInfo(DataFile*, int32_t, DataFileInfo** info,
                                                      char* errorText) {
    ClearOutput(info);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeDataFileInfo(DataFileInfo**, int32_t) {
    return GuardedExport([] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchDataFileIndexInfo(DataFile*, DataFileInfo*,
                                                           DataFileIndexInfo** indexInfo,
                                                           char* errorText) {
    ClearOutput(indexInfo);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeDataFileIndexInfo(DataFileIndexInfo**, int32_t) {
    return GuardedExport([] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI InitDataFileForReadingVer17(DataFile*, DataFileInfo*,
                                                                DataFileIndexInfo*, RangeList**,
                                                                uint32_t, uint16_t*,
                                                                char* errorText) {
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI InitDataFileAndIndexForReadV115(DataFile*, DataFileInfo*,
                                                                    DataFileIndexInfo*,
                                                                    LookupKeyDescription*,
                                                                    char* errorText) {
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI TermDataFileForReading(DataFile*, char* errorText) {
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI NRecurringRecordsToRead(DataFile*, int32_t*,
                                                            char* errorText) {
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI ReadFlatRecordVer15(DataFile*, uint8_t*, uint16_t*, uint8_t*,
                                                        uint16_t*, uint16_t* gotRecord,
                                                        char* errorText) {
    Answer<uint16_t>(gotRecord, 0);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI ReadNextRecurringRecordVer15(DataFile*, uint8_t*, uint16_t*,
                                                                 uint8_t*, uint16_t*,
                                                                 uint16_t* gotRecord,
                                                                 int32_t* reserved,
                                                                 char* errorText) {
    Answer<uint16_t>(gotRecord, 0);
    Answer<int32_t>(reserved, 0);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI LookupMatchingRecurringRecVer15(
    DataFile*, const uint8_t*, const uint16_t*, int32_t, uint32_t, uint8_t*, uint16_t*, uint8_t*,
    uint16_t*, uint16_t* gotRecord, char* errorText) {
    Answer<uint16_t>(gotRecord, 0);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchMemoField(int32_t, void** result, int32_t) {
    // Memo contents are delivered only through FetchPersistentMemoField.
    ClearOutput(result);
    return GuardedExport([] { return kResultSuccess; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeMemoField(void** result, int32_t) {
    return GuardedExport([&] {
        if (result != nullptr) {
            DriverFree(*result);
            *result = nullptr;
        }
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchPersistentMemoField(DataFile*, const MemoReference*,
                                                             void** result, char* errorText) {
    ClearOutput(result);
    return GuardedExport(errorText, [] { return kNotBuiltYet; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreePersistentMemoField(int32_t, void**, int32_t) {
    return GuardedExport([] { return kNotBuiltYet; });
}
