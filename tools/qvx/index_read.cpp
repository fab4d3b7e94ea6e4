/*
 * Turns an index name and the values given for its key fields into what the driver takes for a
 * ranged read or a key lookup, and tests records against the same range on the host side.
 * ChooseIndex comes first, since the other steps work from the ChosenIndex it returns.
 * RangeLists::Make and RangeTest::Make both get their bounds from BoundAt, so the driver's walk
 * and the test of each record agree on where a range begins and ends. Steps that fail put a
 * message in *error and return no value.
 */
#include "index_read.h"

#include <algorithm>
#include <cstring>

#include "host_dates.h"
#include "qvx/dao_types.h"
#include "qvxwin/codepage.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

// Copies the bytes out instead of casting the pointer, because a field's offset in a record need
// not suit the alignment of T.
template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A null name becomes an empty string, so callers can store and compare names without a check of
// their own.
std::string Name(const char* ansi) {
    return ansi == nullptr ? std::string() : Utf8FromAnsi(ansi);
}

// The value an end gives for key position i: none when it gives no value there, or an empty
// one.
const std::string* ValueAt(const std::optional<RangeEnd>& end, size_t i) {
    // The pointer leads into the caller's RangeEnd and is good only as long as that lives. An
    // empty value leaves this position open, yet later positions can still have bounds: the values
    // "", "5" bound only the second key field.
    if (!end || i >= end->values.size() || end->values[i].empty()) {
        return nullptr;
    }
    return &end->values[i];
}

// A bound of one end at one key position, as handed on and as tested.
struct Bound {
    // The value as given, or the following day's date once BoundAt has moved it.
    std::string text;
    bool inclusive = true;
};

// The bound an end gives for key position i; none when it gives no value there, or an empty
// one. A date without a time of day stands for its whole day, so its bound moves to a day's
// first instant: from D is from D, after D from the next day, up to D before the next day,
// before D before D. Both encodings of a date then agree on it, the driver taking a day
// number for a whole day and its date-time text for an instant.
std::optional<Bound> BoundAt(const ChosenIndex& index, const std::optional<RangeEnd>& end, size_t i,
                             BoundEnd side) {
    const std::string* text = ValueAt(end, i);
    if (text == nullptr) {
        return std::nullopt;
    }
    Bound bound{*text, end->inclusive};
    if (index.keys[i].engineType != dbDate) {
        return bound;
    }
    const bool toNextDay = side == BoundEnd::kLower ? !bound.inclusive : bound.inclusive;
    // Without a result from NextDay the bound stays exactly as given. With one, a lower bound
    // always ends up inclusive and an upper one exclusive: up to and including 2000-01-01 becomes
    // before 2000-01-02, and after 2000-01-01 becomes from 2000-01-02.
    if (std::optional<std::string> next = NextDay(*text)) {
        if (toNextDay) {
            bound.text = std::move(*next);
        }
        bound.inclusive = side == BoundEnd::kLower;
    }
    return bound;
}

// Fewer values than key fields are fine, as the remaining fields just stay without a bound. Only a
// surplus fails, which also keeps index.keys[i] in range for the callers' loops.
bool CheckValueCount(const ChosenIndex& index, size_t count, std::string* error) {
    if (count <= index.keys.size()) {
        return true;
    }
    *error = "index " + index.name + " has " + std::to_string(index.keys.size()) + " key field" +
             (index.keys.size() == 1 ? "" : "s") + ", but " + std::to_string(count) +
             " values are given";
    return false;
}

}  // namespace

// The longer end decides, and an absent end counts as 0: two lower values and one upper value give
// 2, with the second position open above.
size_t RangeValueCount(const std::optional<RangeEnd>& lower, const std::optional<RangeEnd>& upper) {
    return std::max(lower ? lower->values.size() : 0, upper ? upper->values.size() : 0);
}

// Finds the index by name and gathers its key fields in key order, so that value i of a range or
// lookup belongs to keys[i].
std::optional<ChosenIndex> ChooseIndex(const DataFileIndexInfo* indexes, const DataFileInfo* fields,
                                       const std::string& name, std::string* error) {
    const uint16_t count = indexes->indexCount;
    const IndexInfo* entries = indexes->indexes;
    // A null array yields no copies, so the search below ends in the ordinary "no index" error.
    std::vector<IndexInfo> copies(entries == nullptr ? 0 : count);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < copies.size(); ++i) {
        // Copied bytewise, so the driver's array may have any alignment.
        std::memcpy(&copies[i], &entries[i], sizeof copies[i]);
        names.push_back(Name(copies[i].name));
    }
    const std::optional<size_t> found = FindName(names, name);
    if (!found) {
        *error = "no index " + name + " (qvx indexes lists the indexes the driver reports)";
        return std::nullopt;
    }
    const IndexInfo& entry = copies[*found];
    ChosenIndex index;
    // One name is pushed per entry, in order, so the position found is also the entry's position
    // in the driver's list.
    index.number = static_cast<uint16_t>(*found);
    index.name = names[*found];
    index.caseSensitive = entry.caseSensitive != 0;
    const FieldInfo* fieldEntries = fields->fields;
    for (uint16_t k = 0; k < entry.keyFieldCount && entry.keyFields != nullptr; ++k) {
        uint16_t number = 0;
        std::memcpy(&number, &entry.keyFields[k], sizeof number);
        // Key fields are zero-based positions in the table's field list. A number past its end
        // must stop here, before it is used to read an entry.
        if (number >= fields->fieldCount || fieldEntries == nullptr) {
            *error = "index " + index.name + " names a key field the table has not";
            return std::nullopt;
        }
        FieldInfo field;
        std::memcpy(&field, &fieldEntries[number], sizeof field);
        index.keyFieldNumbers.push_back(number);
        index.keys.push_back(
            {Name(field.name), field.engineType, field.engineSize, field.hostType});
    }
    return index;
}

// Builds one RangeList per key position, each with a single range whose ends may be null. The
// count is checked against the whole index first and then cut to the positions asked for; values
// beyond the cut are not passed on here, but RangeTest still checks them.
std::optional<RangeLists> RangeLists::Make(const ChosenIndex& index,
                                           const std::optional<RangeEnd>& lower,
                                           const std::optional<RangeEnd>& upper, bool datesAsText,
                                           size_t positions, std::string* error) {
    if (!CheckValueCount(index, RangeValueCount(lower, upper), error)) {
        return std::nullopt;
    }
    const size_t count = std::min(RangeValueCount(lower, upper), positions);
    RangeLists lists;
    // The ranges hold raw pointers into these vectors. Room for two values per position, and the
    // full size of bounds_ and records_ set at once, mean that nothing reallocates and leaves
    // those pointers dangling.
    lists.values_.reserve(2 * count);
    lists.bounds_.resize(count);
    lists.records_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        RangeBound bound{};
        for (const BoundEnd end : {BoundEnd::kLower, BoundEnd::kUpper}) {
            const bool lowerEnd = end == BoundEnd::kLower;
            const std::optional<Bound> given = BoundAt(index, lowerEnd ? lower : upper, i, end);
            if (!given) {
                continue;
            }
            std::optional<KeyBytes> value =
                HostBoundValue(index.keys[i], given->text, end, datesAsText, error);
            if (!value) {
                return std::nullopt;
            }
            lists.values_.push_back(std::move(*value));
            void* at = lists.values_.back().data();
            if (lowerEnd) {
                bound.lowValue = at;
                bound.lowInclusive = given->inclusive ? 1 : 0;
            } else {
                bound.highValue = at;
                bound.highInclusive = given->inclusive ? 1 : 0;
            }
        }
        lists.bounds_[i] = bound;
        RangeList list{};
        // A key field open at both ends ends the driver's walk there (a walk that reaches it
        // would position the read without a seek); the range test does the rest.
        list.enabled = bound.lowValue != nullptr || bound.highValue != nullptr ? 1 : 0;
        list.rangeCount = 1;
        list.ranges = &lists.bounds_[i];
        lists.records_[i] = list;
    }
    for (RangeList& list : lists.records_) {
        lists.pointers_.push_back(&list);
    }
    return lists;
}

// Prepares the host-side check, with the key columns expected side by side in the layout: for
// firstKeyColumn 5, key position 1 is column 6. A position without bounds is stored too, and Holds
// passes over it.
std::optional<RangeTest> RangeTest::Make(const ChosenIndex& index,
                                         const std::optional<RangeEnd>& lower,
                                         const std::optional<RangeEnd>& upper,
                                         size_t firstKeyColumn, std::string* error) {
    const size_t count = RangeValueCount(lower, upper);
    if (!CheckValueCount(index, count, error)) {
        return std::nullopt;
    }
    RangeTest test;
    test.caseSensitive_ = index.caseSensitive;
    for (size_t i = 0; i < count; ++i) {
        Position position;
        position.field = index.keys[i];
        position.column = firstKeyColumn + i;
        for (const BoundEnd end : {BoundEnd::kLower, BoundEnd::kUpper}) {
            const bool lowerEnd = end == BoundEnd::kLower;
            const std::optional<Bound> given = BoundAt(index, lowerEnd ? lower : upper, i, end);
            if (!given) {
                continue;
            }
            End& at = lowerEnd ? position.lower : position.upper;
            at.inclusive = given->inclusive;
            at.value = OrderedKeyValue(position.field, given->text, error);
            if (!at.value) {
                return std::nullopt;
            }
        }
        test.positions_.push_back(std::move(position));
    }
    return test;
}

namespace {

// The record's value of a key column in the form of OrderedKey; nothing for a null.
std::optional<OrderedKey> RecordKey(const ColumnLayout& column, const KeyField& field,
                                    const uint8_t* record, const uint16_t* recordNulls,
                                    const uint8_t* engineRecord, const uint16_t* engineNulls,
                                    bool datesAsText) {
    if (column.IsNull(recordNulls, engineNulls)) {
        return std::nullopt;
    }
    const uint8_t* value = record + column.recordOffset;
    // Currency, single, double and numeric date values are taken from the engine's record, the
    // others from the host's.
    const uint8_t* exact = engineRecord + column.engineOffset;
    OrderedKey key;
    switch (column.engineType) {
        case dbBoolean:
            // Any nonzero value counts as true and becomes -1, so true sorts before false.
            key.integer = Load<uint16_t>(value) != 0 ? -1 : 0;
            return key;
        case dbByte:
        case dbInteger:
            key.integer = Load<int16_t>(value);
            return key;
        case dbLong:
            key.integer = Load<int32_t>(value);
            return key;
        case dbCurrency:
            key.integer = Load<int64_t>(exact);
            return key;
        case dbSingle:
            key.kind = OrderedKey::Kind::kReal;
            key.real = Load<float>(exact);
            return key;
        case dbDouble:
            key.kind = OrderedKey::Kind::kReal;
            key.real = Load<double>(exact);
            return key;
        case dbDate: {
            if (!datesAsText) {
                key.kind = OrderedKey::Kind::kReal;
                // Raw automation dates below zero don't sort by time: -1.25 is 06:00 on
                // 1899-12-29, yet it is less than -1.0, the midnight before it. The value
                // therefore goes through ContinuousDate before it is compared.
                key.real = ContinuousDate(Load<double>(exact));
                return key;
            }
            const auto* text = reinterpret_cast<const char*>(value);
            // strnlen keeps the read within the column when the text fills it without a
            // terminator.
            const std::string iso = IsoFromDateTimeText({text, strnlen(text, column.hostLength)});
            std::string ignored;
            // Parsed by the same function as the bounds, so both sides have the same form. Text it
            // can't parse gives no value, and the record then falls outside the range.
            return OrderedKeyValue(field, iso, &ignored);
        }
        case dbText: {
            const auto* text = reinterpret_cast<const char*>(value);
            key.kind = OrderedKey::Kind::kText;
            key.ansi.assign(text, strnlen(text, column.hostLength));
            return key;
        }
        default:
            // A type without a case has no comparable value, so Holds rejects the record if that
            // position has a bound.
            return std::nullopt;
    }
}

// Returns a negative, zero or positive order. Only a.kind is looked at, so both keys must be of
// the same kind.
int Compare(const OrderedKey& a, const OrderedKey& b, bool caseSensitive) {
    switch (a.kind) {
        case OrderedKey::Kind::kInteger:
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        case OrderedKey::Kind::kReal:
            return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
        case OrderedKey::Kind::kText:
            // The locale-aware comparison the driver's stop test uses.
            return caseSensitive ? lstrcmpA(a.ansi.c_str(), b.ansi.c_str())
                                 : lstrcmpiA(a.ansi.c_str(), b.ansi.c_str());
    }
    return 0;
}

}  // namespace

// Each key position is tested by itself, not the key as a whole. With inclusive ends (1, 5) and
// (3, 7), the record (2, 6) holds, but (2, 9) does not, although it sorts between the two ends.
// The datesAsText flag must match the form in which the record holds its dates.
bool RangeTest::Holds(const RecordLayout& layout, const uint8_t* record,
                      const uint16_t* recordNulls, const uint8_t* engineRecord,
                      const uint16_t* engineNulls, bool datesAsText) const {
    for (const Position& position : positions_) {
        // Skipped before the value is read, so a null in a field without bounds doesn't exclude
        // the record.
        if (!position.lower.value && !position.upper.value) {
            continue;
        }
        const std::optional<OrderedKey> value =
            RecordKey(layout.columns()[position.column], position.field, record, recordNulls,
                      engineRecord, engineNulls, datesAsText);
        if (!value) {
            return false;  // a null key lies within no range
        }
        if (position.lower.value) {
            const int order = Compare(*value, *position.lower.value, caseSensitive_);
            // Equality fails only at an exclusive end: after 5 rejects 5 and accepts 6.
            if (order < 0 || (order == 0 && !position.lower.inclusive)) {
                return false;
            }
        }
        if (position.upper.value) {
            const int order = Compare(*value, *position.upper.value, caseSensitive_);
            if (order > 0 || (order == 0 && !position.upper.inclusive)) {
                return false;
            }
        }
    }
    return true;
}

// Joins the engine form of each value, in key order, into one run of bytes. Values may be given
// for just the leading key fields.
std::optional<LookupKey> MakeLookupKey(const ChosenIndex& index,
                                       const std::vector<std::string>& values, bool partial,
                                       std::string* error) {
    if (!CheckValueCount(index, values.size(), error)) {
        return std::nullopt;
    }
    if (partial && (index.keys[values.size() - 1].engineType != dbText ||
                    index.keys.back().hostType != StringField)) {
        // The driver matches a prefix only in a text key field that ends the index.
        *error = "--partial needs the last value to be for a text key field, and index " +
                 index.name + " to end with a text key field";
        return std::nullopt;
    }
    LookupKey key;
    for (size_t i = 0; i < values.size(); ++i) {
        std::optional<KeyBytes> part = EngineKeyPart(index.keys[i], values[i], error);
        if (!part) {
            return std::nullopt;
        }
        key.bytes.insert(key.bytes.end(), part->begin(), part->end());
    }
    // keyLength has 16 bits, so a longer key would be cut silently by the cast below.
    if (key.bytes.size() > 0xFFFF) {
        *error = "the key is longer than the driver takes";
        return std::nullopt;
    }
    // Set before the extra zero byte is added, so that byte is not counted: parts of 4 and 6 bytes
    // give a keyLength of 10 in an 11-byte buffer.
    key.description.keyLength = static_cast<uint16_t>(key.bytes.size());
    key.description.partialText = partial ? 1 : 0;
    // The driver reads at least the first part, even when the key is empty.
    key.bytes.push_back(0);
    return key;
}

}  // namespace qvx::host
