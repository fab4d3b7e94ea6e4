#include "describe/index_description.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "describe/engine_items.h"
#include "driver/heap.h"
#include "engine/bstr_holder.h"
#include "engine/engine_session.h"
#include "engine/text.h"
#include "qvx/dao.h"

namespace {

// Indexes with this in their name are not offered to the host.
constexpr char kUnusableIndexMark[] = "Reference";

struct IndexDescriptionDeleter {
    void operator()(DataFileIndexInfo* info) const noexcept { ReleaseIndexDescription(&info); }
};
using OwnedIndexDescription = std::unique_ptr<DataFileIndexInfo, IndexDescriptionDeleter>;

// An index whose name cannot be read counts as usable: only the name can exclude it.
bool IsUsable(Index* index) noexcept {
    BstrHolder name;
    if (FAILED(index->get_Name(name.Receive()))) {
        return true;
    }
    return FindText(name.Text(), kUnusableIndexMark) == nullptr;
}

// The usable indexes among the first `count`; 0 when any of them cannot be fetched, so that a
// table whose indexes cannot all be read reports none.
uint16_t CountUsable(Indexes* indexes, short count) noexcept {
    uint16_t usable = 0;
    for (short i = 0; i < count; ++i) {
        const ComPtr<Index> index = IndexAt(indexes, static_cast<uint16_t>(i));
        if (!index) {
            return 0;
        }
        if (IsUsable(index.Get())) {
            ++usable;
        }
    }
    return usable;
}

// The number of the first field of `fieldInfo` named exactly as key field `position`; 0 when
// none is, or when the key field or its name cannot be read.
uint16_t KeyFieldNumber(IndexFields* keys, uint16_t position,
                        const DataFileInfo* fieldInfo) noexcept {
    const ComPtr<Field> field = KeyFieldAt(keys, position);
    if (!field) {
        return 0;
    }
    BstrHolder name;
    if (FAILED(field->get_Name(name.Receive())) || fieldInfo == nullptr) {
        return 0;
    }
    const FieldInfo* entries = fieldInfo->fields;
    const uint16_t fieldCount = entries != nullptr ? fieldInfo->fieldCount : 0;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        if (CompareText(entries[i].name, name.Text()) == 0) {
            return i;
        }
    }
    return 0;
}

// Fills `entry` (whose pointers start null) from the engine's index. 0; 1 when its key fields
// cannot be read; 2 when an allocation fails, or its first key field or its name cannot be read.
ResultCode DescribeIndex(Index* index, const DataFileInfo* fieldInfo, IndexInfo* entry,
                         char* errorText) noexcept {
    const ComPtr<IndexFields> keys = KeyFieldsOf(index);
    if (!keys) {
        return ReportEngineError(errorText);
    }
    short keyCount = 0;
    if (FAILED(keys->get_Count(&keyCount)) || keyCount < 0) {
        keyCount = 0;
    }
    const auto keyFieldCount = static_cast<uint16_t>(keyCount);
    auto* keyFields = static_cast<uint16_t*>(DriverAllocZeroed(size_t{keyFieldCount} * 2));
    if (keyFields == nullptr) {
        return kResultOutOfMemory;
    }
    entry->keyFields = keyFields;
    entry->keyFieldCount = keyFieldCount;

    // The direction of the whole index is that of its first key field.
    const ComPtr<Field> firstKey = KeyFieldAt(keys.Get(), 0);
    if (!firstKey) {
        return kResultOutOfMemory;
    }
    long attributes = 0;
    if (FAILED(firstKey->get_Attributes(&attributes))) {
        attributes = 0;
    }
    entry->ascending = (attributes & dbDescending) != 0 ? 0 : 1;
    for (uint16_t m = 0; m < keyFieldCount; ++m) {
        keyFields[m] = KeyFieldNumber(keys.Get(), m, fieldInfo);
    }
    entry->reservedG = 0;
    entry->reservedH = 0;
    entry->reservedI = 0;

    VARIANT_BOOL unique = VARIANT_FALSE;
    if (FAILED(index->get_Unique(&unique))) {
        unique = VARIANT_FALSE;
    }
    entry->isUnique = static_cast<uint16_t>(unique);
    entry->caseSensitive = 0;

    BstrHolder name;
    if (FAILED(index->get_Name(name.Receive()))) {
        return kResultOutOfMemory;
    }
    char* copy = DuplicateText(name.Text());
    if (copy == nullptr) {
        return kResultOutOfMemory;
    }
    entry->name = copy;
    entry->reservedJ = 0;
    entry->reservedL = nullptr;
    entry->reservedK = 1;
    return kResultSuccess;
}

// Describes the usable indexes among the first `count` into the description's entries, in the
// collection's order. An index the count did not see as usable (its name read differently)
// finds no free entry and is left out; entries left free are dropped from indexCount.
ResultCode FillEntries(Indexes* indexes, short count, const DataFileInfo* fieldInfo,
                       DataFileIndexInfo* description, char* errorText) noexcept {
    IndexInfo* entries = description->indexes;
    const uint16_t capacity = description->indexCount;
    uint16_t filled = 0;
    for (short i = 0; i < count; ++i) {
        const ComPtr<Index> index = IndexAt(indexes, static_cast<uint16_t>(i));
        if (!index) {
            return ReportEngineError(errorText);
        }
        if (!IsUsable(index.Get()) || filled == capacity) {
            continue;
        }
        IndexInfo entry = entries[filled];
        const ResultCode result = DescribeIndex(index.Get(), fieldInfo, &entry, errorText);
        entries[filled] = entry;
        if (result != kResultSuccess) {
            return result;
        }
        ++filled;
    }
    description->indexCount = filled;
    if (filled == 0) {
        DriverFree(entries);
        description->indexes = nullptr;
    }
    return kResultSuccess;
}

}  // namespace

ResultCode DescribeIndexes(const DataFile* dataFile, const DataFileInfo* fieldInfo,
                           DataFileIndexInfo** indexInfo, char* errorText) noexcept {
    if (indexInfo == nullptr) {
        return kResultMalformedArgument;
    }
    *indexInfo = nullptr;
    if (dataFile == nullptr || dataFile->source == nullptr) {
        return kResultMalformedArgument;
    }
    OwnedIndexDescription description(
        static_cast<DataFileIndexInfo*>(DriverAllocZeroed(sizeof(DataFileIndexInfo))));
    if (!description) {
        return kResultOutOfMemory;
    }
    // An ODBC source's indexes are not the driver's to use, and a saved query has none: both
    // get the empty description, as does a table whose Indexes cannot be had.
    TableDef* tableDef = dataFile->source->AsTableDef();
    if (dataFile->isOdbc != 0 || tableDef == nullptr) {
        *indexInfo = description.release();
        return kResultSuccess;
    }
    Indexes* fetched = nullptr;
    const HRESULT hr = tableDef->get_Indexes(&fetched);
    const auto indexes = ComPtr<Indexes>::Adopt(ConvertFetched<Indexes>(hr, fetched, IID_Indexes));
    short count = 0;
    if (!indexes || FAILED(indexes->get_Count(&count))) {
        count = 0;
    }
    const uint16_t usable = CountUsable(indexes.Get(), count);
    if (usable > 0) {
        auto* entries =
            static_cast<IndexInfo*>(DriverAllocZeroed(size_t{usable} * sizeof(IndexInfo)));
        if (entries == nullptr) {
            return kResultOutOfMemory;
        }
        description->indexes = entries;
        description->indexCount = usable;
        if (const ResultCode result =
                FillEntries(indexes.Get(), count, fieldInfo, description.get(), errorText);
            result != kResultSuccess) {
            return result;
        }
    }
    *indexInfo = description.release();
    return kResultSuccess;
}

ResultCode ReleaseIndexDescription(DataFileIndexInfo** indexInfo) noexcept {
    if (indexInfo == nullptr || *indexInfo == nullptr) {
        return kResultSuccess;
    }
    DataFileIndexInfo* description = *indexInfo;
    IndexInfo* entries = description->indexes;
    if (entries != nullptr) {
        const uint16_t count = description->indexCount;
        for (uint16_t i = 0; i < count; ++i) {
            DriverFree(entries[i].name);
            DriverFree(entries[i].reservedL);
            DriverFree(entries[i].keyFields);
        }
        DriverFree(entries);
    }
    DriverFree(description);
    *indexInfo = nullptr;
    return kResultSuccess;
}

namespace {

struct KeyFieldsShape {
    const uint16_t* keyFields;
    uint16_t keyFieldCount;
};

struct DescriptionShape {
    const DataFileIndexInfo* description;
    DriverVector<KeyFieldsShape> indexes;
};

DriverVector<DescriptionShape>& KeptShapes() noexcept {
    static DriverVector<DescriptionShape> shapes;
    return shapes;
}

const DescriptionShape* FindShape(const DataFileIndexInfo* description) noexcept {
    for (const DescriptionShape& shape : KeptShapes()) {
        if (shape.description == description) {
            return &shape;
        }
    }
    return nullptr;
}

}  // namespace

bool KeepDescriptionShape(const DataFileIndexInfo* description) noexcept {
    if (description == nullptr) {
        return true;
    }
    try {
        DescriptionShape shape{description, {}};
        const uint16_t count = description->indexes != nullptr ? description->indexCount : 0;
        shape.indexes.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            const IndexInfo& entry = description->indexes[i];
            shape.indexes.push_back({entry.keyFields, entry.keyFieldCount});
        }
        KeptShapes().push_back(std::move(shape));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ForgetDescriptionShape(const DataFileIndexInfo* description) noexcept {
    DriverVector<DescriptionShape>& shapes = KeptShapes();
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].description == description) {
            shapes.erase(shapes.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (shapes.empty()) {
        DriverVector<DescriptionShape>().swap(shapes);  // nothing of the driver's stays allocated
    }
}

bool DescriptionShapeHolds(const DataFileIndexInfo* description) noexcept {
    const DescriptionShape* shape = FindShape(description);
    if (shape == nullptr) {
        return true;
    }
    if (description->indexCount > shape->indexes.size() ||
        (description->indexCount != 0 && description->indexes == nullptr)) {
        return false;
    }
    for (uint16_t i = 0; i < description->indexCount; ++i) {
        const IndexInfo& entry = description->indexes[i];
        const KeyFieldsShape& kept = shape->indexes[i];
        if (entry.keyFields != kept.keyFields || entry.keyFieldCount > kept.keyFieldCount) {
            return false;
        }
    }
    return true;
}
