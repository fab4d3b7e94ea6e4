// Property blobs (MSysObjects.LvProp): the properties Access keeps for a table
// and its columns (Required, Description, Format, DefaultValue, ...). The blob
// is a name pool followed by one block per target (the table, then columns).
// Every length is checked; a blob that lies about one is damage (3343).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format/bytes.h"
#include "base/status.h"
#include "base/value.h"

namespace qvx::jet {

struct Property {
    std::u16string name;
    uint8_t type = 0;            // a column type code (format::ColumnType)
    std::vector<uint8_t> value;  // stored bytes; text in the file's encoding
    bool ddl = false;            // set through DDL rather than by Access's designer
};

struct PropertyBlock {
    std::u16string target;  // empty or the table's name for the table, else a column's name
    bool object = false;    // the object's own block (the table's), not a column's
    std::vector<Property> properties;
    const Property* Find(const std::u16string& name) const;
};

// Parses a whole blob. Text (names) is UTF-16 in Jet 4 and `codePage` bytes in Jet 3.
Status ParseProperties(format::Bytes blob, bool jet3, uint16_t codePage,
                       std::vector<PropertyBlock>* out);

// True when a Boolean property holds True.
bool PropertyIsTrue(const Property& p);

// A property's value in the engine's kinds: Boolean, numbers, dates, text (UTF-16; Jet 3 in
// `codePage`), GUID, binary. 3343 for bytes its type cannot hold (a Long of two bytes).
Status DecodePropertyValue(const Property& p, bool jet3, uint16_t codePage, Value* out);

}  // namespace qvx::jet
