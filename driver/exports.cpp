// The exports are thin shells: each sets its outputs to their failure values, then runs its
// body in GuardedExport, which lets nothing but a result reach the host.
#include "driver/exports.h"

#include <cstring>

#include "describe/field_description.h"
#include "describe/index_choice.h"
#include "describe/index_description.h"
#include "driver/export_guard.h"
#include "driver/frame.h"
#include "driver/handed_out.h"
#include "driver/heap.h"
#include "engine/engine_session.h"
#include "memo/memo_fetch.h"
#include "memo/memo_results.h"
#include "open/connect_string.h"
#include "open/data_file.h"
#include "open/open_data_file.h"
#include "read/read_context.h"
#include "read/read_setup.h"
#include "read/record_fetch.h"
#include "read/record_lookup.h"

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

// Keeps track of what an operation left in *slot for the host, so that only a block the driver
// holds is ever used or released through a host's pointer; when there is no room to keep track,
// the block is released again and the result is 2.
template <typename T>
ResultCode HandOut(HandedOut& set, T** slot, ResultCode result,
                   ResultCode (*release)(T**) noexcept) noexcept {
    if (slot == nullptr || *slot == nullptr || set.Insert(*slot)) {
        return result;
    }
    (void)release(slot);
    *slot = nullptr;
    return kResultOutOfMemory;
}

// Releases *slot when the driver holds it; a pointer it does not hold (released already through
// another copy, or never its own) is left alone, and so is the slot.
template <typename T>
void TakeBack(HandedOut& set, T** slot, ResultCode (*release)(T**) noexcept) noexcept {
    if (slot != nullptr && *slot != nullptr && set.Erase(*slot)) {
        (void)release(slot);
    }
}

// A DataFile or a description that is not the driver's (given back already, or never one of
// its own) is refused before anything reads it; null goes on to the operation, which has its
// own answer for it.
bool Unheld(const DataFile* dataFile) noexcept {
    return dataFile != nullptr && !HandedOutDataFiles().Holds(dataFile);
}
bool Unheld(const DataFileInfo* info) noexcept {
    return info != nullptr && !HandedOutFieldDescriptions().Holds(info);
}
bool Unheld(const DataFileIndexInfo* indexInfo) noexcept {
    return indexInfo != nullptr && !HandedOutIndexDescriptions().Holds(indexInfo);
}
// The description the host passes to a read: one of the driver's, in the shape it was given.
bool UnheldOrReshaped(const DataFileInfo* info, const DataFileIndexInfo* indexInfo) noexcept {
    return Unheld(info) || Unheld(indexInfo) || !DescriptionShapeHolds(indexInfo);
}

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
    return GuardedExport([&] {
        return HandOut(HandedOutDatabaseNames(), name, CopyDatabaseName(name),
                       ReleaseDatabaseName);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeDatabaseName(char** name, int32_t) {
    return GuardedExport([&] {
        TakeBack(HandedOutDatabaseNames(), name, ReleaseDatabaseName);
        return kResultSuccess;
    });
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
    const char* dataFileName, int32_t, uint16_t* recognized, DataFile** dataFileSlot, int32_t,
    int32_t* reservedOut, uint32_t noPrompt, TableLocation* tableLocation,
    const char* btrieveDictionary, SessionLogon* sessionLogon, const char* tablePassword,
    char* errorText) {
    // The operation's first step reads the dates-as-text flag from the slot and sets every
    // output to its failure value, before anything that can fail.
    return GuardedExport(errorText, [&] {
        return HandOut(HandedOutDataFiles(), dataFileSlot,
                       OpenDataFileIfRecognized(dataFileName, recognized, dataFileSlot,
                                                reservedOut,
                                                static_cast<uint16_t>(noPrompt & 0xFFFF),
                                                tableLocation, btrieveDictionary, sessionLogon,
                                                tablePassword, errorText),
                       CloseDataFileSlot);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI OpenDataFileAndIndexChoiceVer113(
    const char* dataFileName, int32_t, DataFileIndexInfo* indexInfo, DataFile** dataFileSlot,
    uint32_t noPrompt, TableLocation* tableLocation, const char* btrieveDictionary,
    SessionLogon* sessionLogon, const char* tablePassword, char* errorText) {
    // The slot still carries the dates-as-text flag in: the operation clears it.
    return GuardedExport(errorText, [&] {
        if (UnheldOrReshaped(nullptr, indexInfo)) {
            ClearOutput(dataFileSlot);
            return kResultMalformedArgument;
        }
        return HandOut(HandedOutDataFiles(), dataFileSlot,
                       OpenDataFileAndIndexChoice(dataFileName, indexInfo, dataFileSlot,
                                                  static_cast<uint16_t>(noPrompt & 0xFFFF),
                                                  tableLocation, btrieveDictionary,
                                                  sessionLogon, tablePassword, errorText),
                       CloseDataFileSlot);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI CloseDataFile(DataFile** dataFileSlot, int32_t) {
    return GuardedExport([&] {
        if (dataFileSlot == nullptr || *dataFileSlot == nullptr) {
            return kResultSuccess;
        }
        if (!HandedOutDataFiles().Erase(*dataFileSlot)) {
            return kResultMalformedArgument;
        }
        const ResultCode result = CloseDataFileSlot(dataFileSlot);
        ApplyPendingStops();
        return result;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI ParseLogOnInfo(const char* connectText, int32_t,
                                                   LogOnInfo* logOnInfo, int32_t) {
    return GuardedExport([&] { return ParseLogOn(connectText, logOnInfo); });
}

QVX_DRIVER_EXPORT ResultCode WINAPI RebuildConnectBuf(const LogOnInfo* logOnInfo,
                                                      char* connectBuffer, int32_t bufferSize,
                                                      int32_t) {
    return GuardedExport([&] {
        return RebuildConnect(logOnInfo, connectBuffer, ConnectBufferLength(bufferSize));
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchDataFileInfo(DataFile* dataFile, int32_t,
                                                      DataFileInfo** info, char* errorText) {
    ClearOutput(info);
    return GuardedExport(errorText, [&] {
        if (Unheld(dataFile)) {
            return kResultMalformedArgument;
        }
        return HandOut(HandedOutFieldDescriptions(), info,
                       DescribeFields(dataFile, info, errorText), ReleaseFieldDescription);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeDataFileInfo(DataFileInfo** info, int32_t) {
    return GuardedExport([&] {
        TakeBack(HandedOutFieldDescriptions(), info, ReleaseFieldDescription);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchDataFileIndexInfo(DataFile* dataFile,
                                                           DataFileInfo* fieldInfo,
                                                           DataFileIndexInfo** indexInfo,
                                                           char* errorText) {
    ClearOutput(indexInfo);
    return GuardedExport(errorText, [&] {
        if (Unheld(dataFile) || Unheld(fieldInfo)) {
            return kResultMalformedArgument;
        }
        const ResultCode result =
            HandOut(HandedOutIndexDescriptions(), indexInfo,
                    DescribeIndexes(dataFile, fieldInfo, indexInfo, errorText),
                    ReleaseIndexDescription);
        if (indexInfo != nullptr && !KeepDescriptionShape(*indexInfo)) {
            HandedOutIndexDescriptions().Erase(*indexInfo);
            (void)ReleaseIndexDescription(indexInfo);
            return kResultOutOfMemory;
        }
        return result;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeDataFileIndexInfo(DataFileIndexInfo** indexInfo,
                                                          int32_t) {
    return GuardedExport([&] {
        if (indexInfo != nullptr) {
            ForgetDescriptionShape(*indexInfo);
        }
        TakeBack(HandedOutIndexDescriptions(), indexInfo, ReleaseIndexDescription);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI InitDataFileForReadingVer17(DataFile* dataFile,
                                                                DataFileInfo* info,
                                                                DataFileIndexInfo* indexInfo,
                                                                RangeList** rangeLists,
                                                                uint32_t rangeListCount,
                                                                uint16_t*, char* errorText) {
    // The host's applied flag is never written: the positioning's outcome is not passed back.
    return GuardedExport(errorText, [&] {
        if (Unheld(dataFile) || UnheldOrReshaped(info, indexInfo)) {
            return kResultMalformedArgument;
        }
        return InitDataFileForReading(dataFile, info, indexInfo, rangeLists,
                                      static_cast<uint16_t>(rangeListCount), errorText);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI InitDataFileAndIndexForReadV115(DataFile* dataFile,
                                                                    DataFileInfo* info,
                                                                    DataFileIndexInfo* indexInfo,
                                                                    LookupKeyDescription* lookupKey,
                                                                    char* errorText) {
    return GuardedExport(errorText, [&] {
        if (Unheld(dataFile) || UnheldOrReshaped(info, indexInfo)) {
            return kResultMalformedArgument;
        }
        return InitDataFileAndIndexForRead(dataFile, info, indexInfo, lookupKey, errorText);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI TermDataFileForReading(DataFile* dataFile, char* errorText) {
    return GuardedExport(errorText, [&] {
        return Unheld(dataFile) ? kResultMalformedArgument : TermDataFileRead(dataFile);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI NRecurringRecordsToRead(DataFile* dataFile, int32_t* count,
                                                            char* errorText) {
    return GuardedExport(errorText, [&] {
        return Unheld(dataFile) ? kResultMalformedArgument
                                : RecurringRecordsToRead(dataFile, count);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI ReadNextRecurringRecordVer15(
    DataFile* dataFile, uint8_t* record, uint16_t* recordNulls, uint8_t* engineRecord,
    uint16_t* engineRecordNulls, uint16_t* gotRecord, int32_t* reserved, char* errorText) {
    Answer<uint16_t>(gotRecord, 0);
    Answer<int32_t>(reserved, 0);
    return GuardedExport(errorText, [&] {
        if (Unheld(dataFile)) {
            return kResultMalformedArgument;
        }
        uint16_t got = 0;
        const ResultCode result = ReadNextRecord(
            dataFile, {record, recordNulls, engineRecord, engineRecordNulls}, &got, errorText);
        Answer(gotRecord, got);
        return result;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI ReadFlatRecordVer15(DataFile* dataFile, uint8_t* record,
                                                        uint16_t* recordNulls,
                                                        uint8_t* engineRecord,
                                                        uint16_t* engineRecordNulls,
                                                        uint16_t* gotRecord, char* errorText) {
    int32_t reserved = 0;
    return ReadNextRecurringRecordVer15(dataFile, record, recordNulls, engineRecord,
                                        engineRecordNulls, gotRecord, &reserved, errorText);
}

QVX_DRIVER_EXPORT ResultCode WINAPI LookupMatchingRecurringRecVer15(
    DataFile* dataFile, const uint8_t* matchKey, const uint16_t* keyNull, int32_t,
    uint32_t firstCall, uint8_t* record, uint16_t* recordNulls, uint8_t* engineRecord,
    uint16_t* engineRecordNulls, uint16_t* gotRecord, char* errorText) {
    Answer<uint16_t>(gotRecord, 0);
    return GuardedExport(errorText, [&] {
        if (Unheld(dataFile)) {
            return kResultMalformedArgument;
        }
        uint16_t got = 0;
        const ResultCode result =
            LookupMatchingRecord(dataFile, matchKey, keyNull, static_cast<uint16_t>(firstCall),
                                 {record, recordNulls, engineRecord, engineRecordNulls}, &got,
                                 errorText);
        Answer(gotRecord, got);
        return result;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchMemoField(int32_t, void** result, int32_t) {
    // Memo contents are delivered only through FetchPersistentMemoField.
    ClearOutput(result);
    return GuardedExport([] { return kResultSuccess; });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreeMemoField(void** result, int32_t) {
    // Only memo texts of the driver's are ever handed out for it to release.
    return GuardedExport([&] {
        ReleaseMemoResult(result);
        return kResultSuccess;
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FetchPersistentMemoField(DataFile* dataFile,
                                                             const MemoReference* reference,
                                                             void** result, char* errorText) {
    ClearOutput(result);
    return GuardedExport(errorText, [&] {
        if (result == nullptr || reference == nullptr || Unheld(dataFile)) {
            return kResultMalformedArgument;
        }
        ReadContext* read = dataFile != nullptr ? dataFile->readContext.get() : nullptr;
        if (read == nullptr) {
            return kResultSuccess;  // a reference of a read that has ended: nothing to deliver
        }
        // The host lays its records out as it likes: the reference may stand at any address.
        MemoReference copy;
        std::memcpy(&copy, reference, sizeof copy);
        return FetchMemoContents(read->recordset.Get(), read->memoBookmarks, copy, result,
                                 errorText);
    });
}

QVX_DRIVER_EXPORT ResultCode WINAPI FreePersistentMemoField(int32_t, void** result, int32_t) {
    return GuardedExport([&] {
        ReleaseMemoResult(result);
        return kResultSuccess;
    });
}
