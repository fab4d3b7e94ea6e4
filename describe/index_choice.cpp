/*
 * Opens a table and attaches the name of the index the host picked. The choice is resolved to a
 * name before the open, so a bad choice costs no engine work; the open then fills the caller's
 * slot, and the name is copied into the resulting DataFile.
 */
#include "describe/index_choice.h"

#include "driver/heap.h"
#include "engine/text.h"
#include "open/open_data_file.h"

namespace {

// The chosen entry's name, or null when the description names no usable choice: the host's
// chosenIndex is checked against the entries the description holds, never trusted.
const char* ChosenIndexName(const DataFileIndexInfo* indexInfo) noexcept {
    if (indexInfo == nullptr) {
        return nullptr;
    }
    const IndexInfo* entries = indexInfo->indexes;
    const uint16_t chosen = indexInfo->chosenIndex;
    // With three entries, 0 to 2 are accepted and 3 is refused; a count of zero refuses every
    // choice.
    if (entries == nullptr || chosen >= indexInfo->indexCount) {
        return nullptr;
    }
    return entries[chosen].name;
}

}  // namespace

ResultCode OpenDataFileAndIndexChoice(const char* dataFileName, const DataFileIndexInfo* indexInfo,
                                      DataFile** dataFileSlot, uint16_t noPrompt,
                                      TableLocation* tableLocation, const char* btrieveDictionary,
                                      SessionLogon* sessionLogon, const char* tablePassword,
                                      char* errorText) noexcept {
    const char* indexName = ChosenIndexName(indexInfo);
    if (indexName == nullptr || dataFileSlot == nullptr) {
        if (dataFileSlot != nullptr) {
            *dataFileSlot = nullptr;
        }
        return kResultMalformedArgument;
    }
    uint16_t recognized = 0;
    int32_t reservedOut = 0;
    // The slot is passed on uncleared because its incoming value carries the dates-as-text bit.
    const ResultCode opened = OpenDataFileIfRecognized(
        dataFileName, &recognized, dataFileSlot, &reservedOut, noPrompt, tableLocation,
        btrieveDictionary, sessionLogon, tablePassword, errorText);
    if (opened != kResultSuccess) {
        return opened;
    }
    if (recognized == 0 || *dataFileSlot == nullptr) {
        return kResultEngineFailure;
    }
    DataFile* dataFile = *dataFileSlot;
    // A copy keeps the DataFile independent of the description, which the host may release first.
    dataFile->indexName = DuplicateText(indexName);
    if (dataFile->indexName == nullptr) {
        // The slot already holds this DataFile, so it is cleared too, or the host would keep a
        // dangling pointer.
        DestroyDataFile(dataFile);
        *dataFileSlot = nullptr;
        return kResultOutOfMemory;
    }
    return kResultSuccess;
}
