#include "read/index_positioning.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "engine/engine_error_map.h"
#include "engine/text.h"
#include "qvx/dao_types.h"
#include "qvxwin/codepage.h"
#include "read/date_time.h"
#include "read/index_calls.h"
#include "read/read_context.h"
#include "read/value_conversion.h"

namespace {

// A host value read from wherever the host put it (its records carry no alignment).
template <typename T>
T HostValue(const void* at) noexcept {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool IsValidIntegerSize(uint16_t engineSize) noexcept {
    return engineSize == 1 || engineSize == 2 || engineSize == 4;
}

// A date bound: the date-time text when the DataFile reads dates as text and the bound has the
// text's form, else a day number.
double AutomationDateOfBound(const void* bound, uint16_t datesAsText) noexcept {
    const char* text = static_cast<const char*>(bound);
    if (datesAsText != 0 && IsDateTimeText(text)) {
        return DateTimeTextToAutomationDate(text);
    }
    return static_cast<double>(HostValue<int32_t>(bound)) - kAutomationDateDayNumber;
}

// A date bound given as a day number (not as the date-time text) stands for a whole day: the
// host's day numbers drop the time of day, while the index orders by the time too.
bool IsDayNumberBound(const FieldInfo& field, const void* bound, uint16_t datesAsText) noexcept {
    return field.engineType == dbDate && bound != nullptr &&
           !(datesAsText != 0 && IsDateTimeText(static_cast<const char*>(bound)));
}

// An edge of a day as automation dates hold it, and whether the edge itself is of the day.
struct DayEdge {
    double date;
    bool inclusive;
};

// The edges of the day whose midnight is the automation date `midnight`. Day numbers count the
// whole days of an automation date toward zero, so a day from 1899-12-30 on runs from its
// midnight to the next, one before it from the midnight before to its own, and 1899-12-30 takes
// in the times on either side.
DayEdge FirstOfDay(double midnight) noexcept {
    return midnight >= 1 ? DayEdge{midnight, true} : DayEdge{midnight - 1, false};
}
DayEdge LastOfDay(double midnight) noexcept {
    return midnight >= 0 ? DayEdge{midnight + 1, false} : DayEdge{midnight, true};
}

// Where a read by a day-number bound starts: the first time of the day (of the next day, for
// an exclusive bound) in an ascending index, the last time of the day (of the day before) in a
// descending one.
DayEdge SeekEdgeOfDay(const void* bound, uint16_t inclusive, uint16_t ascending,
                      uint16_t datesAsText) noexcept {
    const double midnight = AutomationDateOfBound(bound, datesAsText);
    const double step = inclusive != 0 ? 0 : 1;
    return ascending != 0 ? FirstOfDay(midnight + step) : LastOfDay(midnight - step);
}

// Where it stops: after the last time of the day (of the day before, for an exclusive bound)
// in an ascending index, before the first time of the day (of the next day) in a descending one.
DayEdge StopEdgeOfDay(const void* bound, uint16_t inclusive, uint16_t ascending,
                      uint16_t datesAsText) noexcept {
    const double midnight = AutomationDateOfBound(bound, datesAsText);
    const double step = inclusive != 0 ? 0 : 1;
    return ascending != 0 ? LastOfDay(midnight - step) : FirstOfDay(midnight + step);
}

// The count of ten-thousandths of a currency bound (the host's amount times 100), rounded to
// the nearest count: the host's double of 0.29 is a hair above or below 29, and cutting it
// toward zero, or comparing amounts as doubles, moved the bound off the record that holds it.
// A bound beyond what a count can hold stands for the farthest count on its side; false for a
// bound that is no number.
bool CurrencyCountOfBound(const void* bound, int64_t* count) noexcept {
    const double scaled = std::round(HostValue<double>(bound) * 100.0);
    if (std::isnan(scaled)) {
        return false;
    }
    // 2^63: the first magnitude an int64 cannot hold.
    constexpr double kLimit = 9223372036854775808.0;
    if (scaled >= kLimit) {
        *count = INT64_MAX;
    } else if (scaled < -kLimit) {
        *count = INT64_MIN;
    } else {
        *count = static_cast<int64_t>(scaled);
    }
    return true;
}

// A Single or Double as the host receives it: the value times 100 in a double.
template <typename T>
double Delivered(T value) noexcept {
    return static_cast<double>(value) * 100.0;
}

// The engine value for a Single or Double bound `h` that the host gave in its own form, so
// that a value the driver delivered finds its own record: h / 100 may be an ulp away from the
// value whose delivered form h is. `atOrAbove`: the smallest value delivered at or above h,
// else the largest delivered at or below it. The product is monotonic, so the answer lies
// within a few steps of the quotient.
template <typename T>
T ValueOfBound(double h, bool atOrAbove) noexcept {
    const double quotient = h / 100.0;
    if (!(std::fabs(quotient) <= std::numeric_limits<T>::max())) {
        // Beyond the type (or no number): the farthest value on its side, no conversion.
        return std::isnan(quotient) ? std::numeric_limits<T>::quiet_NaN()
                                    : std::copysign(std::numeric_limits<T>::infinity(),
                                                    static_cast<T>(quotient < 0 ? -1 : 1));
    }
    T x = static_cast<T>(quotient);
    constexpr T kUp = std::numeric_limits<T>::infinity();
    for (int step = 0; step < 8; ++step) {
        const T up = std::nextafter(x, kUp);
        const T down = std::nextafter(x, -kUp);
        if (atOrAbove && Delivered(x) < h) {
            x = up;
        } else if (atOrAbove && Delivered(down) >= h) {
            x = down;
        } else if (!atOrAbove && Delivered(x) > h) {
            x = down;
        } else if (!atOrAbove && Delivered(up) <= h) {
            x = up;
        } else {
            break;
        }
    }
    return x;
}

enum class KeyMade { kMade, kNone, kMalformed, kOutOfMemory };

// Key value of a lower bound for Seek. `inclusive` and `ascending` say which records the seek
// must reach: those delivered at or after the bound in the index's order, or after it.
KeyMade MakeKeyValue(const FieldInfo& field, const void* bound, bool inclusive, bool ascending,
                     uint16_t datesAsText, VariantHolder* key) noexcept {
    switch (field.engineType) {
        case dbBoolean:
            key->SetBool(HostValue<int16_t>(bound) != 0);
            return KeyMade::kMade;
        case dbByte:
        case dbInteger:
        case dbLong:
            if (!IsValidIntegerSize(field.engineSize)) {
                return KeyMade::kMalformed;
            }
            if (field.engineSize == 4) {
                key->SetLong(HostValue<int32_t>(bound));
            } else {
                key->SetShort(HostValue<int16_t>(bound));
            }
            return KeyMade::kMade;
        case dbCurrency: {
            // A negative amount makes no key value: the read starts where it stands and only
            // the stop key bounds it, as hosts have always been given it.
            int64_t count = 0;
            if (!(HostValue<double>(bound) >= 0) || !CurrencyCountOfBound(bound, &count)) {
                return KeyMade::kNone;
            }
            key->SetCurrency(count);
            return KeyMade::kMade;
        }
        case dbSingle:
        case dbDouble: {
            // ">=" and "<" start at the first value delivered at or above the bound, ">" and
            // "<=" after or at the last one delivered at or below it.
            const bool atOrAbove = inclusive == ascending;
            const double h = HostValue<double>(bound);
            if (field.engineSize == 8) {
                key->SetDouble(ValueOfBound<double>(h, atOrAbove));
            } else {
                key->SetSingle(ValueOfBound<float>(h, atOrAbove));
            }
            return KeyMade::kMade;
        }
        case dbDate:
            key->SetDate(AutomationDateOfBound(bound, datesAsText));
            return KeyMade::kMade;
        case dbText:
            key->SetText(static_cast<const char*>(bound));
            // A text key the engine would take as empty would seek from the wrong place.
            return key->TextOrEmpty() != nullptr ? KeyMade::kMade : KeyMade::kOutOfMemory;
        default:
            return KeyMade::kNone;
    }
}

enum class PartWritten { kWritten, kNoRoom, kMalformed };

// Writes the stop part of an upper bound in the form the stop test reads, if its `width` fits
// the `room` left at `at`; nothing is written when it does not.
PartWritten WriteStopPart(const FieldInfo& field, const void* bound, uint16_t datesAsText,
                          uint8_t* at, size_t room, size_t* width) noexcept {
    uint8_t bytes[8] = {};
    size_t size = 0;
    const auto put = [&](auto value) {
        std::memcpy(bytes, &value, sizeof value);
        size = sizeof value;
    };
    switch (field.engineType) {
        case dbBoolean:
            put(static_cast<uint8_t>(HostValue<uint16_t>(bound)));
            break;
        case dbByte:
        case dbInteger:
        case dbLong:
            if (!IsValidIntegerSize(field.engineSize)) {
                return PartWritten::kMalformed;
            }
            if (field.engineSize == 4) {
                put(HostValue<int32_t>(bound));
            } else if (field.engineSize == 2) {
                put(HostValue<int16_t>(bound));
            } else {
                put(static_cast<uint8_t>(HostValue<uint16_t>(bound)));
            }
            break;
        case dbCurrency: {
            // The count of ten-thousandths, compared with the record's own count.
            int64_t count = 0;
            if (!CurrencyCountOfBound(bound, &count)) {
                count = 0;  // no number: a bound no record passes or fails by value
            }
            put(count);
            break;
        }
        case dbSingle:
        case dbDouble:
            // The host's own form, compared with the record's value as it is delivered.
            put(HostValue<double>(bound));
            break;
        case dbDate:
            put(AutomationDateOfBound(bound, datesAsText));
            break;
        case dbText: {
            // The stop test reads at most engineSize characters of the bound; the part keeps
            // those and its terminator, so that no later part lies under the terminator.
            const char* text = static_cast<const char*>(bound);
            const char* end = text;
            for (uint16_t characters = 0; *end != '\0' && characters < field.engineSize;
                 ++characters) {
                end = CharNextA(end);
            }
            const size_t textBytes = static_cast<size_t>(end - text);
            *width = textBytes + 1;
            if (*width > room) {
                return PartWritten::kNoRoom;
            }
            std::memcpy(at, text, textBytes);
            at[textBytes] = '\0';
            return PartWritten::kWritten;
        }
        default:
            return PartWritten::kMalformed;
    }
    *width = size;
    if (size > room) {
        return PartWritten::kNoRoom;
    }
    std::memcpy(at, bytes, size);
    return PartWritten::kWritten;
}

// Whether a range's two bounds are one value, so that the next key position may add its own
// stop part.
bool BoundsEqual(const FieldInfo& field, const void* low, const void* high,
                 uint16_t datesAsText) noexcept {
    switch (field.engineType) {
        case dbBoolean:
            return HostValue<int16_t>(low) == HostValue<int16_t>(high);
        case dbByte:
        case dbInteger:
        case dbLong:
            return field.engineSize == 4 ? HostValue<int32_t>(low) == HostValue<int32_t>(high)
                                         : HostValue<int16_t>(low) == HostValue<int16_t>(high);
        case dbCurrency: {
            int64_t lowCount = 0;
            int64_t highCount = 0;
            return CurrencyCountOfBound(low, &lowCount) && CurrencyCountOfBound(high, &highCount) &&
                   lowCount == highCount;
        }
        case dbSingle:
        case dbDouble:
            return HostValue<double>(low) == HostValue<double>(high);
        case dbDate:
            // One day number is still a range of times: only one text is one key value.
            return datesAsText != 0 && IsDateTimeText(static_cast<const char*>(low)) &&
                   std::strcmp(static_cast<const char*>(low), static_cast<const char*>(high)) == 0;
        case dbText:
            return CompareText(static_cast<const char*>(low), static_cast<const char*>(high)) == 0;
        default:
            return false;
    }
}

// The list of key position i when it is used: enabled, with exactly one range.
const RangeBound* UsedRange(RangeList** lists, size_t i) noexcept {
    const RangeList* list = lists != nullptr ? lists[i] : nullptr;
    if (list == nullptr || list->enabled == 0 || list->rangeCount != 1 || list->ranges == nullptr) {
        return nullptr;
    }
    return list->ranges;
}

// A descending index begins at the host's high bounds: from here on they are the lower side.
void ExchangeBounds(RangeList** lists, size_t positions) noexcept {
    if (lists == nullptr) {
        return;
    }
    for (size_t i = 0; i < positions; ++i) {
        RangeList* list = lists[i];
        if (list == nullptr || list->ranges == nullptr) {
            continue;
        }
        for (uint16_t r = 0; r < list->rangeCount; ++r) {
            RangeBound& bound = list->ranges[r];
            void* value = bound.lowValue;
            const uint16_t inclusive = bound.lowInclusive;
            bound.lowValue = bound.highValue;
            bound.lowInclusive = bound.highInclusive;
            bound.highValue = value;
            bound.highInclusive = inclusive;
        }
    }
}

// A text bound is read no further than the interface's 255 characters and the terminator.
bool UnterminatedText(const void* bound) noexcept {
    return bound != nullptr && std::memchr(bound, '\0', kHostTextCapacity) == nullptr;
}

ResultCode Fail(ResultCode result, char* errorText) noexcept {
    CopyTextBounded(errorText,
                    result == kResultOutOfMemory ? kRangesOutOfMemoryText : kRangesMalformedText,
                    kErrorTextCapacity);
    return result;
}

// The walk over the key positions, then the seek. `positions` lists are read, each of whose
// key fields is described.
ResultCode PositionByRanges(DataFile* dataFile, const DataFileInfo& info, const IndexInfo& index,
                            RangeList** lists, size_t positions, char* errorText,
                            uint16_t* rangeApplied) noexcept {
    ReadContext& context = *dataFile->readContext;
    context.indexAscending = index.ascending;
    if (index.ascending == 0) {
        ExchangeBounds(lists, positions);
    }
    // The walk reads every key field in the first one's direction: a later field that sorts
    // the other way would start the seek or end the read inside the records of the range.
    bool descending[kSeekKeyCount] = {};
    const size_t directions = positions < kSeekKeyCount ? positions : kSeekKeyCount;
    if (directions > 1 && UsedRange(lists, 1) != nullptr) {
        const ResultCode read = ReadKeyDirections(
            dataFile->source->AsTableDef(), dataFile->indexName, directions, descending, errorText);
        if (read != kResultSuccess) {
            return read;
        }
    }
    SeekKeys keys;
    size_t keyCount = 0;
    size_t stopLength = 0;
    bool lowerOpen = true;
    bool equalOpen = true;
    bool allInclusive = true;
    bool applied = false;
    for (size_t i = 0; i < positions; ++i) {
        const RangeBound* range = UsedRange(lists, i);
        if (range == nullptr || (i < directions && descending[i] != descending[0])) {
            break;  // what was made before this position stands
        }
        const RangeBound bound = *range;
        const uint16_t fieldNumber = index.keyFields[i];
        const FieldInfo field = info.fields[fieldNumber];
        if (field.engineType == dbText &&
            (UnterminatedText(bound.lowValue) || UnterminatedText(bound.highValue))) {
            return Fail(kResultMalformedArgument, errorText);
        }
        if (!IsConvertedType(field.engineType)) {
            break;  // at position 0 nothing is applied; later, what was made stands
        }
        applied = true;
        FieldSlot& slot = context.stopKeyParts[i];
        slot = SlotOf(field, fieldNumber, 0);
        slot.stopValueOffset = static_cast<uint16_t>(stopLength);
        slot.stopInclusive = bound.highInclusive;

        lowerOpen = lowerOpen && bound.lowValue != nullptr;
        if (equalOpen && bound.highValue != nullptr) {
            size_t width = 0;
            bool written = false;
            switch (WriteStopPart(field, bound.highValue, dataFile->datesAsText,
                                  context.stopKey + stopLength, kStopKeyCapacity - stopLength,
                                  &width)) {
                case PartWritten::kMalformed:
                    return Fail(kResultMalformedArgument, errorText);
                case PartWritten::kNoRoom:
                    equalOpen = false;  // the chain ends before the part that does not fit
                    break;
                case PartWritten::kWritten:
                    stopLength += width;
                    context.stopKeyLength = static_cast<uint32_t>(stopLength);
                    ++context.stopKeyPartCount;
                    written = true;
                    break;
            }
            if (written && IsDayNumberBound(field, bound.highValue, dataFile->datesAsText)) {
                // The read ends after the last time of the bound's day, not at its midnight.
                const DayEdge edge = StopEdgeOfDay(bound.highValue, bound.highInclusive,
                                                   index.ascending, dataFile->datesAsText);
                std::memcpy(context.stopKey + slot.stopValueOffset, &edge.date, sizeof edge.date);
                slot.stopInclusive = edge.inclusive ? 1 : 0;
            }
        } else {
            equalOpen = false;
        }
        if (lowerOpen) {
            switch (MakeKeyValue(field, bound.lowValue, bound.lowInclusive != 0,
                                 index.ascending != 0, dataFile->datesAsText, &keys[keyCount])) {
                case KeyMade::kMade:
                    break;
                case KeyMade::kNone:
                    lowerOpen = false;
                    break;
                case KeyMade::kMalformed:
                    return Fail(kResultMalformedArgument, errorText);
                case KeyMade::kOutOfMemory:
                    return Fail(kResultOutOfMemory, errorText);
            }
        }
        equalOpen = equalOpen && bound.lowValue != nullptr && bound.highValue != nullptr &&
                    BoundsEqual(field, bound.lowValue, bound.highValue, dataFile->datesAsText);
        if (lowerOpen && IsDayNumberBound(field, bound.lowValue, dataFile->datesAsText)) {
            // The seek starts at the day's edge in the index's order. No later key value can
            // follow a day, which is no one value of the field.
            const DayEdge edge = SeekEdgeOfDay(bound.lowValue, bound.lowInclusive, index.ascending,
                                               dataFile->datesAsText);
            keys[keyCount].SetDate(edge.date);
            allInclusive = allInclusive && edge.inclusive;
            ++keyCount;
            break;
        }
        if (lowerOpen) {
            allInclusive = allInclusive && bound.lowInclusive != 0;
            ++keyCount;
        } else if (!equalOpen) {
            break;
        }
    }
    if (!applied) {
        return kResultSuccess;
    }
    if (rangeApplied != nullptr) {
        *rangeApplied = 1;
    }
    if (keyCount == 0) {
        // No seek: the recordset stands on the first record in the index's order (on an empty
        // table at its end, which the first read reports).
        dataFile->positioned = 1;
        return kResultSuccess;
    }
    const char* comparison =
        index.ascending != 0 ? (allInclusive ? ">=" : ">") : (allInclusive ? "<=" : "<");
    Recordset* recordset = context.recordset.Get();
    // A failed seek leaves the recordset anywhere: reading from there would deliver records
    // outside the ranges.
    if (const HRESULT hr = keys.Seek(recordset, comparison); FAILED(hr)) {
        return EngineFailure(hr, errorText);
    }
    bool flag = false;
    if (const ResultCode read = ReadRecordsetFlag(recordset, &Recordset::get_BOF, &flag, errorText);
        read != kResultSuccess || flag) {
        return read;
    }
    if (const ResultCode read =
            ReadRecordsetFlag(recordset, &Recordset::get_NoMatch, &flag, errorText);
        read != kResultSuccess) {
        return read;
    }
    if (flag) {
        // From the last record the reader's first move reaches the end: nothing is delivered.
        if (const HRESULT hr = recordset->MoveLast(); FAILED(hr)) {
            return EngineFailure(hr, errorText);
        }
        context.firstReadPending = 0;
        return kResultSuccess;
    }
    dataFile->positioned = 1;
    return kResultSuccess;
}

}  // namespace

ResultCode ApplyIndexRanges(DataFile* dataFile, const DataFileInfo* info,
                            DataFileIndexInfo* indexInfo, RangeList** rangeLists,
                            uint16_t rangeListCount, char* errorText,
                            uint16_t* rangeApplied) noexcept {
    if (rangeApplied != nullptr) {
        *rangeApplied = 0;
    }
    if (rangeListCount == 0) {
        return kResultSuccess;
    }
    ReadContext* context = dataFile != nullptr ? dataFile->readContext.get() : nullptr;
    if (context == nullptr || !context->recordset || info == nullptr || info->fields == nullptr ||
        indexInfo == nullptr || indexInfo->indexes == nullptr ||
        indexInfo->chosenIndex >= indexInfo->indexCount) {
        return Fail(kResultMalformedArgument, errorText);
    }
    const IndexInfo index = indexInfo->indexes[indexInfo->chosenIndex];
    // Lists beyond the index's key fields, or beyond the key values Seek takes, are not read.
    size_t positions = rangeListCount;
    positions = positions < index.keyFieldCount ? positions : index.keyFieldCount;
    positions = positions < kSeekKeyCount ? positions : kSeekKeyCount;
    for (size_t i = 0; i < positions; ++i) {
        if (index.keyFields == nullptr || index.keyFields[i] >= info->fieldCount) {
            return Fail(kResultMalformedArgument, errorText);
        }
    }
    if (const ResultCode set =
            SetReadIndex(context->recordset.Get(), dataFile->indexName, errorText);
        set != kResultSuccess) {
        return set;
    }
    context->indexCaseSensitive = index.caseSensitive;
    try {
        context->stopKeyParts.assign(positions, FieldSlot{});
    } catch (const std::bad_alloc&) {
        return Fail(kResultOutOfMemory, errorText);
    }
    context->stopKeyPartCount = 0;
    context->stopKeyLength = 0;
    return PositionByRanges(dataFile, *info, index, rangeLists, positions, errorText, rangeApplied);
}
