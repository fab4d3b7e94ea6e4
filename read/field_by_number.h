// FieldByNumber: a field of a recordset's current record by its number, which is its position
// in the table's field description and in the recordset's Fields collection.
#pragma once

#include <cstdint>

#include "qvx/dao.h"
#include "qvxwin/comptr.h"

// The recordset's field `fieldNumber` (a VT_I2 index into Fields), holding one reference; null
// when the collection, the item or its Field interface cannot be obtained (the engine's errors
// then describe why).
ComPtr<Field> FieldByNumber(Recordset* recordset, uint16_t fieldNumber) noexcept;
