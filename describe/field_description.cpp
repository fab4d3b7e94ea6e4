#include "describe/field_description.h"

#include <memory>

#include "describe/engine_items.h"
#include "driver/heap.h"
#include "engine/bstr_holder.h"
#include "engine/engine_session.h"
#include "engine/text.h"
#include "qvx/dao.h"

namespace {

// The date-time text of the reading Parts with its terminator.
constexpr uint16_t kDateTextLength = 23;
// A text field declared without a size holds up to 255 characters.
constexpr uint16_t kUndeclaredTextSize = 255;
// Memo and long-binary values are delivered as a MemoReference in both buffers.
constexpr uint16_t kMemoReferenceSize = sizeof(MemoReference);

struct FieldDescriptionDeleter {
    void operator()(DataFileInfo* info) const noexcept { ReleaseFieldDescription(&info); }
};
using OwnedFieldDescription = std::unique_ptr<DataFileInfo, FieldDescriptionDeleter>;

// The source's Fields collection: a TableDef's or a saved query's. Empty when the engine fails.
ComPtr<Fields> FetchFields(const TableSource& source) noexcept {
    Fields* fetched = nullptr;
    const HRESULT hr = source.isTableDef != 0 ? source.AsTableDef()->get_Fields(&fetched)
                                              : source.AsQueryDef()->get_Fields(&fetched);
    return ComPtr<Fields>::Adopt(ConvertFetched<Fields>(hr, fetched, IID_Fields));
}

// Fills `entry` from the engine's field; `offset` is where the field starts in the engine-form
// record. 0, 1 (the field cannot be fetched) or 2 (its name cannot be read or copied).
ResultCode DescribeField(Fields* fields, uint16_t number, uint16_t offset, uint16_t datesAsText,
                         FieldInfo* entry, char* errorText) noexcept {
    const ComPtr<Field> field = FieldAt(fields, number);
    if (!field) {
        return ReportEngineError(errorText);
    }
    BstrHolder name;
    if (FAILED(field->get_Name(name.Receive()))) {
        return kResultOutOfMemory;
    }
    char* copy = DuplicateText(name.Text());
    if (copy == nullptr) {
        return kResultOutOfMemory;
    }
    entry->name = copy;

    // Neither read is examined: a field whose type cannot be read is described as one the host
    // has no type for.
    short type = 0;
    if (FAILED(field->get_Type(&type))) {
        type = 0;
    }
    long size = 0;
    if (FAILED(field->get_Size(&size))) {
        size = 0;
    }
    const FieldMapping mapping =
        MapFieldType(type, static_cast<uint16_t>(size & 0xFFFF), datesAsText);
    entry->hostType = mapping.hostType;
    entry->hostLength = mapping.hostLength;
    entry->reservedC = 0;
    entry->reservedD = 0;
    entry->reservedE = 1;
    entry->engineType = static_cast<uint16_t>(type);
    entry->engineOffset = offset;
    entry->engineSize = mapping.engineSize;
    entry->reservedF = 0;
    return kResultSuccess;
}

}  // namespace

FieldMapping MapFieldType(short engineType, uint16_t engineSize, uint16_t datesAsText) noexcept {
    switch (engineType) {
        case dbBoolean:
            return {BooleanField, 2, engineSize};
        case dbByte:
        case dbInteger:
            return {Int16Field, 2, engineSize};
        case dbLong:
            return {Int32Field, 4, engineSize};
        case dbCurrency:
            return {CurrencyField, 8, engineSize};
        case dbSingle:
        case dbDouble:
            return {NumberField, 8, engineSize};
        case dbDate:
            return datesAsText != 0 ? FieldMapping{StringField, kDateTextLength, engineSize}
                                    : FieldMapping{DateField, 4, engineSize};
        case dbText: {
            const uint16_t size = engineSize != 0 ? engineSize : kUndeclaredTextSize;
            return {StringField, static_cast<uint16_t>(size + 1), size};
        }
        case dbLongBinary:
            return {BlobField, kMemoReferenceSize, kMemoReferenceSize};
        case dbMemo:
            return {MemoField, kMemoReferenceSize, kMemoReferenceSize};
        default:
            return {StringField, 1, 1};
    }
}

ResultCode DescribeFields(const DataFile* dataFile, DataFileInfo** info, char* errorText) noexcept {
    if (info == nullptr) {
        return kResultMalformedArgument;
    }
    *info = nullptr;
    if (dataFile == nullptr || dataFile->source == nullptr) {
        return kResultMalformedArgument;
    }
    // Zeroed, so that the host-filled members start defined and a release is safe at any point.
    OwnedFieldDescription description(
        static_cast<DataFileInfo*>(DriverAllocZeroed(sizeof(DataFileInfo))));
    if (!description) {
        return kResultOutOfMemory;
    }
    description->reservedA = 1;
    description->reservedB = 0;

    const ComPtr<Fields> fields = FetchFields(*dataFile->source);
    if (!fields) {
        return ReportEngineError(errorText);
    }
    short count = 0;
    if (FAILED(fields->get_Count(&count))) {
        return ReportEngineError(errorText);
    }
    if (count > 0) {
        const auto fieldCount = static_cast<uint16_t>(count);
        auto* entries =
            static_cast<FieldInfo*>(DriverAllocZeroed(size_t{fieldCount} * sizeof(FieldInfo)));
        if (entries == nullptr) {
            return kResultOutOfMemory;
        }
        description->fields = entries;
        description->fieldCount = fieldCount;

        uint16_t total = 0;
        for (uint16_t i = 0; i < fieldCount; ++i) {
            FieldInfo entry = entries[i];
            const ResultCode result =
                DescribeField(fields.Get(), i, total, dataFile->datesAsText, &entry, errorText);
            entries[i] = entry;
            if (result != kResultSuccess) {
                return result;
            }
            // The engine-form record is 16-bit addressed, as the host's offsets are.
            total = static_cast<uint16_t>(total + entry.engineSize);
        }
        description->engineRecordLength = total;
    }
    *info = description.release();
    return kResultSuccess;
}

ResultCode ReleaseFieldDescription(DataFileInfo** info) noexcept {
    if (info == nullptr || *info == nullptr) {
        return kResultSuccess;
    }
    DataFileInfo* description = *info;
    FieldInfo* entries = description->fields;
    if (entries != nullptr) {
        const uint16_t count = description->fieldCount;
        for (uint16_t i = 0; i < count; ++i) {
            DriverFree(entries[i].name);
        }
        DriverFree(entries);
    }
    DriverFree(description);
    *info = nullptr;
    return kResultSuccess;
}
