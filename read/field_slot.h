// FieldSlot: one field of a read as the read's lists hold it: which field, where its value goes
// in the host's buffer, and the types every conversion switches on.
#pragma once

#include <cstdint>

#include "driver/host_records.h"

struct FieldSlot {
    uint16_t fieldNumber = 0;   // in DataFileInfo.fields and in the recordset's Fields
    uint16_t bufferOffset = 0;  // where the value goes in its buffer (or in the lookup key)
    uint16_t hostType = 0;      // HostFieldType
    uint16_t engineType = 0;    // the DAO field type: every conversion switches on it
    uint16_t engineSize = 0;
    uint16_t stopValueOffset = 0;  // stop-key parts only: the bound's offset in the stop key
    uint16_t stopInclusive = 0;    // stop-key parts only: the bound itself is inside the range
};

// The slot of field `fieldNumber` described by `field`, its value at `bufferOffset`.
inline FieldSlot SlotOf(const FieldInfo& field, uint16_t fieldNumber,
                        uint16_t bufferOffset) noexcept {
    FieldSlot slot;
    slot.fieldNumber = fieldNumber;
    slot.bufferOffset = bufferOffset;
    slot.hostType = field.hostType;
    slot.engineType = field.engineType;
    slot.engineSize = field.engineSize;
    return slot;
}
