// A stand-in driver for qvx's read tests: the exports qvx calls, with their stdcall
// signatures, over one table "T" of three known records delivered in the driver's encodings
// (host record, engine form, null flags in field order, memo references). qvx reads it as it
// reads the real driver; the tests check what it makes of each encoding.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/host_records.h"
#include "qvx/dao_types.h"
#include "qvxwin/kernel.h"

struct DataFile {
    uint16_t datesAsText = 0;
    DataFileInfo* info = nullptr;
    int next = 0;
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
FAKE_EXPORT void* WINAPI GetDAODBEngine() { return nullptr; }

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
    *out = static_cast<DataFileIndexInfo*>(std::calloc(1, sizeof(DataFileIndexInfo)));
    return 0;
}

FAKE_EXPORT int32_t WINAPI FreeDataFileIndexInfo(DataFileIndexInfo** info, int32_t) {
    std::free(*info);
    *info = nullptr;
    return 0;
}

FAKE_EXPORT int32_t WINAPI InitDataFileForReadingVer17(DataFile* file, DataFileInfo* info,
                                                       DataFileIndexInfo*, RangeList**, uint32_t,
                                                       uint16_t*, char* errorText) {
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
