// A stand-in driver for qvx's read tests: the exports qvx calls, with their stdcall
// signatures, over one table "T" of three known records delivered in the driver's encodings
// (host record, engine form, null flags in field order, memo references). qvx reads it as it
// reads the real driver; the tests check what it makes of each encoding. Its indexes push
// nothing down: a range read or a lookup writes what it was handed on standard error, in
// hexadecimal, and delivers every record, so that the tests see both the encodings qvx hands
// a driver and what qvx itself does with the records it gets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/host_records.h"
#include "qvx/dao.h"
#include "qvx/dao_types.h"
#include "qvxwin/kernel.h"

struct DataFile {
    uint16_t datesAsText = 0;
    DataFileInfo* info = nullptr;
    int next = 0;
    const char* indexName = nullptr;  // the index chosen at the open, if any
    uint16_t lookupLength = 0;        // bytes of lookup key the host supplies
};

namespace {

struct Spec {
    const char* name;
    uint16_t engineType;
    uint16_t engineSize;
    uint16_t hostType;
    uint16_t hostLength;
};

constexpr Spec kSpecs[] = {
    {"Id", dbLong, 4, Int32Field, 4},           {"Name", dbText, 10, StringField, 11},
    {"Price", dbCurrency, 8, CurrencyField, 8}, {"Ratio", dbSingle, 4, NumberField, 8},
    {"Amount", dbDouble, 8, NumberField, 8},    {"When", dbDate, 8, DateField, 4},
    {"Flag", dbBoolean, 1, BooleanField, 2},    {"Note", dbMemo, 6, MemoField, 6},
    {"Pic", dbLongBinary, 6, BlobField, 6},     {"Raw", dbBinary, 1, StringField, 1},
};
constexpr uint16_t kFieldCount = sizeof kSpecs / sizeof kSpecs[0];

struct Row {
    bool nulls;
    int32_t id;
    const char* name;
    int64_t price;
    float ratio;
    double amount;
    double when;
    int32_t dayNumber;
    const char* whenText;
    bool flag;
    const char* note;
    std::string pic;
};

const Row kRows[] = {
    {false, 1, "caf\xe9", 123456, 0.1f, 2.5, 36526.75, 2451544, "2000/01/01 18:00:00.00", true,
     "line1\nline2", std::string("\x01\x02\x03", 3)},
    {true, 2, nullptr, 0, 0, 0, 0, 0, nullptr, false, nullptr, ""},
    {false, 3, "", -1, 1e10f, 1e300, -1.25, 2415017, "1899/12/29 06:00:00.00", false, "", ""},
};
constexpr int kRowCount = 3;

struct IndexSpec {
    const char* name;
    uint16_t unique;
    uint16_t ascending;
    uint16_t keyCount;
    uint16_t keys[3];
};

constexpr IndexSpec kIndexes[] = {
    {"ById", 0xFFFF, 1, 1, {0}},
    {"ByName", 0, 1, 1, {1}},
    {"ByPriceWhen", 0, 0, 2, {2, 5}},
    {"ByFlagRatioAmount", 0, 1, 3, {6, 3, 4}},
    {"ByWhen", 0, 1, 1, {5}},
};
constexpr uint16_t kIndexCount = sizeof kIndexes / sizeof kIndexes[0];

void Hex(const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        std::fprintf(stderr, "%02x", at[i]);
    }
}

// The width of a bound in the host encoding of field `f`.
size_t HostBoundWidth(const void* value, uint16_t f, uint16_t datesAsText) {
    switch (kSpecs[f].engineType) {
        case dbText:
            return std::strlen(static_cast<const char*>(value)) + 1;
        case dbDate:
            return datesAsText != 0 ? 23 : 4;
        case dbBoolean:
        case dbInteger:
            return 2;
        case dbLong:
            return 4;
        default:
            return 8;
    }
}

const IndexSpec* ChosenIndex(const DataFile* file) {
    for (const IndexSpec& index : kIndexes) {
        if (file->indexName != nullptr && std::strcmp(index.name, file->indexName) == 0) {
            return &index;
        }
    }
    return nullptr;
}

template <typename T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Writes field `f` of row `r` in the host encoding (host) or the engine form; false for none.
bool Deliver(const Row& row, int r, uint16_t f, bool host, uint16_t datesAsText, uint8_t* at) {
    if (row.nulls && f != 0) {
        return false;
    }
    switch (f) {
        case 0:
            Put<int32_t>(at, row.id);
            return true;
        case 1:
            std::memcpy(at, row.name, std::strlen(row.name) + 1);
            // As an engine whose code page lacked the accent would hand it out.
            if (std::getenv("QVX_FAKE_LOST_TEXT") != nullptr && row.name[0] != '\0') {
                at[std::strlen(row.name) - 1] = '?';
            }
            return true;
        case 2:
            if (host) {
                Put<double>(at, static_cast<double>(row.price) * 0.0001 * 100.0);
            } else {
                Put<int64_t>(at, row.price);
            }
            return true;
        case 3:
            if (host) {
                Put<double>(at, static_cast<double>(row.ratio) * 100.0);
            } else {
                Put<float>(at, row.ratio);
            }
            return true;
        case 4:
            Put<double>(at, host ? row.amount * 100.0 : row.amount);
            return true;
        case 5:
            if (!host) {
                Put<double>(at, row.when);
            } else if (datesAsText != 0) {
                std::memcpy(at, row.whenText, 23);
            } else {
                Put<int32_t>(at, row.dayNumber);
            }
            return true;
        case 6:
            Put<uint16_t>(at, host ? (row.flag ? 1 : 0) : (row.flag ? 0xFFFF : 0));
            return true;
        case 7:
        case 8: {
            if (!host) {
                return true;
            }
            const MemoReference reference{f, static_cast<uint32_t>(r * 2 + (f - 7) + 1)};
            std::memcpy(at, &reference, sizeof reference);
            return true;
        }
        default:
            return true;  // nothing is written for the other types
    }
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t WINAPI InitPhysicalDatabase(int32_t) { return 0; }
FAKE_EXPORT int32_t WINAPI TermPhysicalDatabase(int32_t) { return 0; }
FAKE_EXPORT int32_t WINAPI OpenSession(char*) { return 0; }
FAKE_EXPORT int32_t WINAPI TermSession(int32_t) { return 0; }
namespace {

// An engine that reaches no database but tells, when QVX_FAKE_LOST_TEXT is set, that text it
// handed out lost characters once a record has been read.
bool gRecordRead = false;

class FakeEngine final : public DBEngine, public TextConversion {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, IID_TextConversion)) {
            *out = static_cast<TextConversion*>(this);
            return S_OK;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_DBEngine)) {
            *out = static_cast<DBEngine*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_Version(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultUser(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultUser(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DefaultPassword(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Workspaces(Workspaces** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Errors(Errors** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_LostCharacters(VARIANT_BOOL* lost) override {
        *lost = gRecordRead && std::getenv("QVX_FAKE_LOST_TEXT") != nullptr ? VARIANT_TRUE
                                                                              : VARIANT_FALSE;
        return S_OK;
    }
    // It keeps no originals: its "?" stays.
    HRESULT STDMETHODCALLTYPE get_LostCount(long* count) override {
        *count = gRecordRead && std::getenv("QVX_FAKE_LOST_TEXT") != nullptr ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TakeOriginal(long, BSTR, BSTR* original) override {
        *original = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE TakeOriginalInto(long, const char*, long, OLECHAR*, long,
                                               long* units) override {
        *units = 0;
        return S_FALSE;
    }
};

FakeEngine gEngine;

}  // namespace

FAKE_EXPORT DBEngine* WINAPI GetDAODBEngine() { return &gEngine; }

FAKE_EXPORT int32_t WINAPI OpenDataFileIfRecognizedVer113(const char* name, int32_t,
                                                          uint16_t* recognized, DataFile** slot,
                                                          int32_t, int32_t* reservedOut, uint32_t,
                                                          TableLocation*, const char*,
                                                          SessionLogon*, const char*, char*) {
    *reservedOut = 0;
    *recognized = 0;
    const auto option = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(*slot) & 2);
    *slot = nullptr;
    if (std::strcmp(name, "T") != 0) {
        return 3;
    }
    *slot = new DataFile;
    (*slot)->datesAsText = option;
    *recognized = 1;
    return 0;
}

FAKE_EXPORT int32_t WINAPI OpenDataFileAndIndexChoiceVer113(
    const char* name, int32_t, DataFileIndexInfo* indexInfo, DataFile** slot, uint32_t noPrompt,
    TableLocation* location, const char* dictionary, SessionLogon* logon, const char* password,
    char* errorText) {
    uint16_t recognized = 0;
    int32_t reserved = 0;
    const int32_t result = OpenDataFileIfRecognizedVer113(name, 0, &recognized, slot, 0,
                                                          &reserved, noPrompt, location,
                                                          dictionary, logon, password, errorText);
    if (result != 0) {
        return result;
    }
    const uint16_t chosen = indexInfo->chosenIndex;
    IndexInfo entry;
    std::memcpy(&entry, &indexInfo->indexes[chosen], sizeof entry);
    (*slot)->indexName = kIndexes[chosen].name;
    if (std::strcmp(entry.name, kIndexes[chosen].name) != 0) {
        std::strcpy(errorText, "the chosen entry is not the fake's index of that number");
        return 1;
    }
    return 0;
}

FAKE_EXPORT int32_t WINAPI CloseDataFile(DataFile** slot, int32_t) {
    delete *slot;
    *slot = nullptr;
    return 0;
}

FAKE_EXPORT int32_t WINAPI FetchDataFileInfo(DataFile* file, int32_t, DataFileInfo** out, char*) {
    auto* info = static_cast<DataFileInfo*>(std::calloc(1, sizeof(DataFileInfo)));
    auto* fields = static_cast<FieldInfo*>(std::calloc(kFieldCount, sizeof(FieldInfo)));
    uint16_t offset = 0;
    for (uint16_t i = 0; i < kFieldCount; ++i) {
        fields[i].name = strdup(kSpecs[i].name);
        fields[i].engineType = kSpecs[i].engineType;
        fields[i].engineSize = kSpecs[i].engineSize;
        fields[i].engineOffset = offset;
        offset = static_cast<uint16_t>(offset + kSpecs[i].engineSize);
        const bool asText = kSpecs[i].engineType == dbDate && file->datesAsText != 0;
        fields[i].hostType = asText ? uint16_t{StringField} : kSpecs[i].hostType;
        fields[i].hostLength = asText ? 23 : kSpecs[i].hostLength;
    }
    info->fieldCount = kFieldCount;
    info->fields = fields;
    *out = info;
    return 0;
}

FAKE_EXPORT int32_t WINAPI FreeDataFileInfo(DataFileInfo** info, int32_t) {
    if (*info != nullptr) {
        for (uint16_t i = 0; i < (*info)->fieldCount; ++i) {
            std::free((*info)->fields[i].name);
        }
        std::free((*info)->fields);
        std::free(*info);
        *info = nullptr;
    }
    return 0;
}

FAKE_EXPORT int32_t WINAPI FetchDataFileIndexInfo(DataFile*, DataFileInfo*,
                                                  DataFileIndexInfo** out, char*) {
    auto* info = static_cast<DataFileIndexInfo*>(std::calloc(1, sizeof(DataFileIndexInfo)));
    auto* entries = static_cast<IndexInfo*>(std::calloc(kIndexCount, sizeof(IndexInfo)));
    for (uint16_t i = 0; i < kIndexCount; ++i) {
        IndexInfo entry{};
        entry.isUnique = kIndexes[i].unique;
        entry.keyFieldCount = kIndexes[i].keyCount;
        entry.keyFields = static_cast<uint16_t*>(std::calloc(3, sizeof(uint16_t)));
        std::memcpy(entry.keyFields, kIndexes[i].keys, sizeof kIndexes[i].keys);
        entry.reservedK = 1;
        entry.name = strdup(kIndexes[i].name);
        entry.ascending = kIndexes[i].ascending;
        std::memcpy(&entries[i], &entry, sizeof entry);
    }
    info->indexCount = kIndexCount;
    info->indexes = entries;
    *out = info;
    return 0;
}

FAKE_EXPORT int32_t WINAPI FreeDataFileIndexInfo(DataFileIndexInfo** info, int32_t) {
    if (*info != nullptr) {
        for (uint16_t i = 0; i < (*info)->indexCount; ++i) {
            IndexInfo entry;
            std::memcpy(&entry, &(*info)->indexes[i], sizeof entry);
            std::free(entry.keyFields);
            std::free(entry.name);
        }
        std::free((*info)->indexes);
    }
    std::free(*info);
    *info = nullptr;
    return 0;
}

FAKE_EXPORT int32_t WINAPI InitDataFileForReadingVer17(DataFile* file, DataFileInfo* info,
                                                       DataFileIndexInfo* indexInfo,
                                                       RangeList** lists, uint32_t listCount,
                                                       uint16_t*, char* errorText) {
    if (listCount != 0) {
        const IndexSpec* index = ChosenIndex(file);
        if (index == nullptr || indexInfo == nullptr ||
            std::strcmp(kIndexes[indexInfo->chosenIndex].name, index->name) != 0) {
            std::strcpy(errorText, "ranges without the index chosen at the open");
            return 1;
        }
        std::fprintf(stderr, "ranges %s", index->name);
        for (uint32_t i = 0; i < listCount; ++i) {
            RangeList list;
            std::memcpy(&list, lists[i], sizeof list);
            std::fprintf(stderr, " [%u %u", list.enabled, list.rangeCount);
            if (list.enabled != 0 && list.rangeCount == 1) {
                RangeBound bound;
                std::memcpy(&bound, list.ranges, sizeof bound);
                const uint16_t f = index->keys[i];
                // Copied out first: the record's members are unaligned.
                void* const low = bound.lowValue;
                void* const high = bound.highValue;
                const uint16_t lowInclusive = bound.lowInclusive;
                const uint16_t highInclusive = bound.highInclusive;
                for (const auto& [value, inclusive] :
                     {std::pair{low, lowInclusive}, std::pair{high, highInclusive}}) {
                    std::fputc(' ', stderr);
                    if (value == nullptr) {
                        std::fputc('-', stderr);
                    } else {
                        Hex(value, HostBoundWidth(value, f, file->datesAsText));
                    }
                    std::fputs(inclusive != 0 ? "]" : ")", stderr);
                }
            }
            std::fputc(']', stderr);
        }
        std::fputc('\n', stderr);
    }
    uint16_t inRecord = 0;
    uint16_t inEngine = 0;
    for (uint16_t i = 0; i < info->fieldCount; ++i) {
        inRecord = static_cast<uint16_t>(inRecord + (info->fields[i].inRecord != 0));
        inEngine = static_cast<uint16_t>(inEngine + (info->fields[i].inEngineRecord != 0));
    }
    // The real driver sizes its lists by the counts and fills them by the flags.
    if (inRecord != info->recordFieldCount || inEngine != info->engineRecordFieldCount) {
        std::strcpy(errorText, "counts and flags disagree");
        return 1;
    }
    file->info = info;
    file->next = 0;
    return 0;
}

FAKE_EXPORT int32_t WINAPI InitDataFileAndIndexForReadV115(DataFile* file, DataFileInfo* info,
                                                           DataFileIndexInfo* indexInfo,
                                                           LookupKeyDescription* lookupKey,
                                                           char* errorText) {
    uint16_t applied = 0;
    const int32_t result =
        InitDataFileForReadingVer17(file, info, indexInfo, nullptr, 0, &applied, errorText);
    if (result != 0) {
        return result;
    }
    if (ChosenIndex(file) == nullptr) {
        std::strcpy(errorText, "a lookup without the index chosen at the open");
        return 1;
    }
    LookupKeyDescription description;
    std::memcpy(&description, lookupKey, sizeof description);
    file->lookupLength = description.keyLength;
    std::fprintf(stderr, "lookup %s length %u partial %u\n", ChosenIndex(file)->name,
                 description.keyLength, description.partialText);
    return 0;
}

FAKE_EXPORT int32_t WINAPI TermDataFileForReading(DataFile* file, char*) {
    if (file != nullptr) {
        file->info = nullptr;
    }
    return 0;
}

FAKE_EXPORT int32_t WINAPI NRecurringRecordsToRead(DataFile*, int32_t* count, char*) {
    *count = kRowCount;
    return 0;
}

FAKE_EXPORT int32_t WINAPI ReadNextRecurringRecordVer15(DataFile* file, uint8_t* record,
                                                        uint16_t* recordNulls,
                                                        uint8_t* engineRecord,
                                                        uint16_t* engineRecordNulls,
                                                        uint16_t* gotRecord, int32_t* reserved,
                                                        char*) {
    *gotRecord = 0;
    *reserved = 0;
    if (file->info == nullptr || file->next >= kRowCount) {
        return 0;
    }
    const int r = file->next++;
    const Row& row = kRows[r];
    *gotRecord = 1;
    gRecordRead = true;
    size_t slot = 0;
    size_t engineSlot = 0;
    for (uint16_t f = 0; f < file->info->fieldCount; ++f) {
        const FieldInfo& field = file->info->fields[f];
        if (field.inRecord != 0) {
            recordNulls[slot++] =
                Deliver(row, r, f, true, file->datesAsText, record + field.recordOffset) ? 0 : 1;
        }
        if (field.inEngineRecord != 0) {
            uint8_t* at = engineRecord + field.engineRecordOffset;
            std::memset(at, 0, field.engineSize);
            engineRecordNulls[engineSlot++] = Deliver(row, r, f, false, 0, at) ? 0 : 1;
        }
    }
    return 0;
}

FAKE_EXPORT int32_t WINAPI LookupMatchingRecurringRecVer15(
    DataFile* file, const uint8_t* key, const uint16_t* keyNull, int32_t, uint32_t firstCall,
    uint8_t* record, uint16_t* recordNulls, uint8_t* engineRecord, uint16_t* engineRecordNulls,
    uint16_t* gotRecord, char* errorText) {
    *gotRecord = 0;
    if ((firstCall & 0xFFFF) != 0) {
        std::fprintf(stderr, "key ");
        Hex(key, file->lookupLength);
        std::fprintf(stderr, " null %u\n", *keyNull);
        file->next = 0;
    }
    int32_t reserved = 0;
    return ReadNextRecurringRecordVer15(file, record, recordNulls, engineRecord,
                                        engineRecordNulls, gotRecord, &reserved, errorText);
}

FAKE_EXPORT int32_t WINAPI FetchPersistentMemoField(DataFile*, const MemoReference* reference,
                                                    void** result, char*) {
    *result = nullptr;
    MemoReference copy;
    std::memcpy(&copy, reference, sizeof copy);
    const int r = static_cast<int>((copy.listIndex - 1) / 2);
    if (r >= kRowCount) {
        return 0;
    }
    if (copy.fieldNumber == 7) {
        *result = strdup(kRows[r].note);
        return 0;
    }
    const std::string& bytes = kRows[r].pic;
    if (bytes.empty()) {
        return 0;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    *result = block;
    return 0;
}

FAKE_EXPORT int32_t WINAPI FreePersistentMemoField(int32_t, void** result, int32_t) {
    std::free(*result);
    *result = nullptr;
    return 0;
}
