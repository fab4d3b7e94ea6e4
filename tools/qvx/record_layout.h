// Where each field qvx reads goes in the driver's two record buffers, and how its value is
// turned into a cell: the host decoding of the driver's encodings.
//
// Every read field goes to the host record buffer. Currency, Single, Double and (without the
// dates-as-text option) Date go to the engine-form buffer too: the host buffer holds numbers
// multiplied by 100 in a double, which cannot give back every stored value exactly, and
// dates as a whole day; the engine form holds the stored value itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/host_records.h"
#include "record_writer.h"

namespace qvx::host {

struct ColumnLayout {
    std::string name;  // UTF-8
    uint16_t fieldNumber = 0;
    uint16_t hostType = 0;
    uint16_t engineType = 0;
    uint16_t hostLength = 0;
    // Where the value is: in the host record buffer, or (currency, single, double and a date
    // not read as text, whose exact value only the engine form holds) in the engine-form
    // buffer alone, so that the driver converts it once.
    bool inRecord = true;
    uint16_t recordOffset = 0;
    size_t recordSlot = 0;  // index of its null flag among the host buffer's fields
    bool inEngineRecord = false;
    uint16_t engineOffset = 0;
    size_t engineSlot = 0;  // index of its null flag among the engine-form buffer's fields
    bool delivered = true;  // false for the types the driver writes no value for

    // Whether the record's value is null (or not delivered), by the flags of its buffer.
    bool IsNull(const uint16_t* recordNulls, const uint16_t* engineNulls) const {
        if (!delivered) {
            return true;
        }
        return (inRecord ? recordNulls[recordSlot] : engineNulls[engineSlot]) != 0;
    }
};

class RecordLayout {
  public:
    // Lays out the chosen fields (numbers into info's fields, in output order) and marks them
    // in `info` for the driver. Nothing, with the reason in *error, when the buffers would be
    // wider than the 16-bit offsets reach.
    static std::optional<RecordLayout> Plan(DataFileInfo* info, const std::vector<uint16_t>& chosen,
                                            bool datesAsText, std::string* error);

    const std::vector<ColumnLayout>& columns() const { return columns_; }
    // Names each column by its field number's entry (UTF-8), as the file holds the names.
    void NameColumns(const std::vector<std::string>& fieldNames) {
        for (ColumnLayout& column : columns_) {
            if (column.fieldNumber < fieldNames.size()) {
                column.name = fieldNames[column.fieldNumber];
            }
        }
    }
    size_t recordSize() const { return recordSize_; }
    size_t engineRecordSize() const { return engineRecordSize_; }
    size_t recordFieldCount() const { return recordFieldCount_; }
    size_t engineRecordFieldCount() const { return engineRecordFieldCount_; }

  private:
    std::vector<ColumnLayout> columns_;
    size_t recordSize_ = 0;
    size_t engineRecordSize_ = 0;
    size_t recordFieldCount_ = 0;
    size_t engineRecordFieldCount_ = 0;
};

// Decodes a column's value from the buffers into `cell`; memo and long-binary fields are left
// to the caller (their cell is set to null here).
void DecodeValue(const ColumnLayout& column, const uint8_t* record, const uint8_t* engineRecord,
                 bool datesAsText, Cell* cell);

// The exact decimal of a currency count of ten-thousandths, trailing zeros dropped.
std::string CurrencyText(int64_t tenThousandths);
// The shortest text that reads back as the same IEEE value.
std::string ShortestText(double value);
std::string ShortestText(float value);

}  // namespace qvx::host
