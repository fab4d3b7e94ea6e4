// What qvx hands the driver for a read by index: the index chosen by name from the table's
// index description, the range lists of a range read (with the bound values they point to),
// the lookup key of a lookup, and the range test qvx applies to what a range read delivers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "driver/host_records.h"
#include "key_values.h"
#include "record_layout.h"

namespace qvx::host {

struct ChosenIndex {
    uint16_t number = 0;  // position in the index description
    std::string name;     // UTF-8
    std::vector<uint16_t> keyFieldNumbers;
    std::vector<KeyField> keys;  // in key order
    bool caseSensitive = false;
};

// The index named `name` (exactly, else differing in ASCII case only). Nothing, with the
// complaint, when the table has no such index.
std::optional<ChosenIndex> ChooseIndex(const DataFileIndexInfo* indexes, const DataFileInfo* fields,
                                       const std::string& name, std::string* error);

// The range lists of a range read: one list per key field that a value is given for, each
// with one range. Owns the records and the values; the driver may exchange the ends of the
// ranges in place (a descending index).
class RangeLists {
  public:
    // Lists for at most `positions` leading key fields. Nothing, with the complaint, when more
    // values are given than the index has key fields or a value is not of its key field's
    // type.
    static std::optional<RangeLists> Make(const ChosenIndex& index,
                                          const std::optional<RangeEnd>& lower,
                                          const std::optional<RangeEnd>& upper, bool datesAsText,
                                          size_t positions, std::string* error);
    RangeLists(RangeLists&&) = default;
    RangeLists& operator=(RangeLists&&) = default;

    RangeList** lists() { return pointers_.data(); }
    uint16_t count() const { return static_cast<uint16_t>(pointers_.size()); }

  private:
    RangeLists() = default;
    // Moving the vectors keeps their elements where they are, so the pointers stay good.
    std::vector<KeyBytes> values_;
    std::vector<RangeBound> bounds_;
    std::vector<RangeList> records_;
    std::vector<RangeList*> pointers_;
};

// The number of key fields a range gives values for.
size_t RangeValueCount(const std::optional<RangeEnd>& lower, const std::optional<RangeEnd>& upper);

// Whether a delivered record lies within the range: the driver starts and stops a range read
// by the index, which for a later key field is only as narrow as the ones before it are equal.
class RangeTest {
  public:
    // `firstKeyColumn` is the column of the layout that holds the index's first key field,
    // the others following in key order.
    static std::optional<RangeTest> Make(const ChosenIndex& index,
                                         const std::optional<RangeEnd>& lower,
                                         const std::optional<RangeEnd>& upper,
                                         size_t firstKeyColumn, std::string* error);

    bool Holds(const RecordLayout& layout, const uint8_t* record, const uint16_t* recordNulls,
               const uint8_t* engineRecord, const uint16_t* engineNulls, bool datesAsText) const;

  private:
    struct End {
        std::optional<OrderedKey> value;
        bool inclusive = true;
    };
    struct Position {
        KeyField field;
        size_t column = 0;
        End lower;
        End upper;
    };
    std::vector<Position> positions_;
    bool caseSensitive_ = false;
};

// The lookup key of a lookup: the given key fields' engine forms laid end to end, and its
// description.
struct LookupKey {
    KeyBytes bytes;
    LookupKeyDescription description{};
};

// Nothing, with the complaint, when the values are more than the key fields, not of their
// types, or `partial` is asked where the driver cannot match a prefix.
std::optional<LookupKey> MakeLookupKey(const ChosenIndex& index,
                                       const std::vector<std::string>& values, bool partial,
                                       std::string* error);

}  // namespace qvx::host
