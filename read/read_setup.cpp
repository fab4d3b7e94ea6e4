#include "read/read_setup.h"

#include <new>

#include "engine/engine_error_map.h"
#include "engine/engine_session.h"
#include "engine/variant_holder.h"
#include "read/index_calls.h"
#include "read/index_positioning.h"
#include "read/read_context.h"
#include "read/record_fetch.h"

namespace {

// Bookmark entries of a read whose record count is not known.
constexpr ULONG kDefaultMemoCapacity = 1024;

bool IsMemoHostType(uint16_t hostType) noexcept {
    return hostType == MemoField || hostType == BlobField;
}

// Fills the two lists by the host's marks; returns how many memo or long-binary fields go into
// the host record buffer. A list takes at most the entries the host counted for it: the host
// sized its null flags by its counts.
unsigned FillFieldLists(const DataFileInfo& info, size_t recordCapacity, size_t engineCapacity,
                        ReadContext* context) {
    context->recordFields.reserve(recordCapacity);
    context->engineRecordFields.reserve(engineCapacity);
    unsigned memoFields = 0;
    const uint16_t fieldCount = info.fields != nullptr ? info.fieldCount : 0;
    context->fieldObjects.resize(fieldCount);
    for (uint16_t i = 0; i < fieldCount; ++i) {
        const FieldInfo field = info.fields[i];
        if (field.inRecord != 0 && context->recordFields.size() < recordCapacity) {
            context->recordFields.push_back(SlotOf(field, i, field.recordOffset));
            if (IsMemoHostType(field.hostType)) {
                ++memoFields;
            }
        }
        if (field.inEngineRecord != 0 && context->engineRecordFields.size() < engineCapacity) {
            context->engineRecordFields.push_back(SlotOf(field, i, field.engineRecordOffset));
        }
    }
    return memoFields;
}

// Opens the read-only recordset: table-type on a native or ISAM table, a snapshot on a saved
// query or an ODBC table (which have no table-type recordsets). 0, or the engine's failure.
ResultCode OpenReadRecordset(const DataFile& dataFile, ComPtr<Recordset>* recordset,
                             char* errorText) noexcept {
    const TableSource* source = dataFile.source;
    VariantHolder type;
    type.SetShort(source->isTableDef != 0 && dataFile.isOdbc == 0 ? dbOpenTable : dbOpenSnapshot);
    VariantHolder options;
    options.SetShort(dbReadOnly);
    Recordset* opened = nullptr;
    const HRESULT hr =
        source->isTableDef != 0
            ? source->AsTableDef()->OpenRecordset(type.Value(), options.Value(), &opened)
            : source->AsQueryDef()->OpenRecordset(type.Value(), options.Value(), &opened);
    if (FAILED(hr)) {
        return EngineFailure(hr, errorText);
    }
    *recordset = ComPtr<Recordset>::Adopt(ConvertInterface<Recordset>(opened, IID_Recordset));
    if (!*recordset) {
        return ReportEngineError(errorText);
    }
    return kResultSuccess;
}

ULONG MemoListCapacity(unsigned memoFields, long recordCount) noexcept {
    if (recordCount <= 0) {
        return kDefaultMemoCapacity;
    }
    const unsigned long long capacity = static_cast<unsigned long long>(memoFields) *
                                        static_cast<unsigned long long>(recordCount);
    // Beyond what an array can hold the creation fails, and every memo of the read is null.
    return capacity > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(capacity);
}

ResultCode SetUpRead(DataFile* dataFile, const DataFileInfo* info, DataFileIndexInfo* indexInfo,
                     RangeList** rangeLists, uint16_t rangeListCount, char* errorText) {
    dataFile->readContext = NewReadContext();
    if (!dataFile->readContext) {
        return kResultOutOfMemory;
    }
    ReadContext& context = *dataFile->readContext;
    const unsigned memoFields =
        FillFieldLists(*info, info->recordFieldCount, info->engineRecordFieldCount, &context);

    const ResultCode opened = OpenReadRecordset(*dataFile, &context.recordset, errorText);
    if (opened != kResultSuccess) {
        return opened;
    }
    if (ApplyIndexRanges(dataFile, info, indexInfo, rangeLists, rangeListCount, errorText) !=
        kResultSuccess) {
        return kResultEngineFailure;
    }
    PlanRowWriting(&context, dataFile->datesAsText);
    if (memoFields != 0) {
        context.memoBookmarks = DriverNew<MemoBookmarkList>(
            MemoListCapacity(memoFields, SourceRecordCount(*dataFile)));
        if (context.memoBookmarks == nullptr) {
            return kResultOutOfMemory;
        }
    }
    return kResultSuccess;
}

// The chosen index's key layout: the key fields' engine-form values end to end.
ResultCode SetUpIndexRead(DataFile* dataFile, const DataFileInfo& info,
                          const DataFileIndexInfo* indexInfo,
                          const LookupKeyDescription* lookupKey, char* errorText) {
    if (indexInfo == nullptr || indexInfo->indexCount == 0 || indexInfo->indexes == nullptr) {
        return kResultNoUsableIndex;
    }
    if (indexInfo->chosenIndex >= indexInfo->indexCount) {
        return kResultMalformedArgument;
    }
    const IndexInfo index = indexInfo->indexes[indexInfo->chosenIndex];
    const uint16_t keyLength = lookupKey != nullptr ? lookupKey->keyLength : 0;
    const uint16_t partialText = lookupKey != nullptr ? lookupKey->partialText : 0;
    ReadContext& context = *dataFile->readContext;
    context.indexUnique = index.isUnique;
    context.indexCaseSensitive = index.caseSensitive;
    context.indexAscending = index.ascending;
    context.indexKeyParts.reserve(index.keyFieldCount);
    context.lookupKeyPartsUsed = index.keyFieldCount;
    context.lookupKeyLength = keyLength;
    context.lookupPartialText = 0;

    uint16_t offset = 0;
    for (uint16_t k = 0; k < index.keyFieldCount; ++k) {
        const uint16_t f = index.keyFields != nullptr ? index.keyFields[k] : info.fieldCount;
        if (info.fields == nullptr || f >= info.fieldCount) {
            return kResultMalformedArgument;
        }
        const FieldInfo field = info.fields[f];
        context.indexKeyParts.push_back(SlotOf(field, f, offset));
        if (offset >= keyLength && context.lookupKeyPartsUsed == index.keyFieldCount && k != 0) {
            context.lookupKeyPartsUsed = k;
        }
        offset = static_cast<uint16_t>(offset + field.engineSize);
    }
    if (!context.indexKeyParts.empty() && context.indexKeyParts.back().hostType == StringField &&
        partialText != 0) {
        context.lookupPartialText = 1;
    }

    return SetReadIndex(context.recordset.Get(), dataFile->indexName, errorText);
}

// Runs a set-up step; the DataFile goes back to idle when it does not succeed, also when it
// runs out of memory on the way.
template <typename Step>
ResultCode EndReadUnlessSucceeded(DataFile* dataFile, Step&& step) noexcept {
    ResultCode result = kResultOutOfMemory;
    try {
        result = step();
    } catch (const std::bad_alloc&) {
        result = kResultOutOfMemory;
    }
    if (result != kResultSuccess) {
        TermDataFileRead(dataFile);
    }
    return result;
}

}  // namespace

long SourceRecordCount(const DataFile& dataFile) noexcept {
    const TableSource* source = dataFile.source;
    if (source == nullptr || source->object == nullptr) {
        return -1;
    }
    if (source->isTableDef == 0) {
        return 1;
    }
    long count = -1;
    if (FAILED(source->AsTableDef()->get_RecordCount(&count))) {
        return -1;
    }
    return count;
}

ResultCode InitDataFileForReading(DataFile* dataFile, const DataFileInfo* info,
                                  DataFileIndexInfo* indexInfo, RangeList** rangeLists,
                                  uint16_t rangeListCount, char* errorText) noexcept {
    if (dataFile == nullptr || info == nullptr || dataFile->source == nullptr ||
        dataFile->source->object == nullptr) {
        return kResultMalformedArgument;
    }
    return EndReadUnlessSucceeded(dataFile, [&] {
        return SetUpRead(dataFile, info, indexInfo, rangeLists, rangeListCount, errorText);
    });
}

ResultCode InitDataFileAndIndexForRead(DataFile* dataFile, const DataFileInfo* info,
                                       const DataFileIndexInfo* indexInfo,
                                       const LookupKeyDescription* lookupKey,
                                       char* errorText) noexcept {
    const ResultCode started = InitDataFileForReading(dataFile, info, nullptr, nullptr, 0, errorText);
    if (started != kResultSuccess) {
        return started;
    }
    return EndReadUnlessSucceeded(dataFile, [&] {
        return SetUpIndexRead(dataFile, *info, indexInfo, lookupKey, errorText);
    });
}

ResultCode TermDataFileRead(DataFile* dataFile) noexcept {
    if (dataFile != nullptr) {
        dataFile->readContext.reset();
    }
    return kResultSuccess;
}

ResultCode RecurringRecordsToRead(DataFile* dataFile, int32_t* count) noexcept {
    const long records = dataFile != nullptr ? SourceRecordCount(*dataFile) : -1;
    if (count != nullptr) {
        *count = records > 0 ? static_cast<int32_t>(records) : 1;
    }
    return kResultSuccess;
}
