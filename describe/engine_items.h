// The engine calls both descriptions make on the engine's collections: an item by its 16-bit
// position, and an object the engine hands back inside a VARIANT (an index's Fields, the items
// of IndexFields), each converted to the interface it is used as.
//
// Every result carries one reference of its own, and is empty when the call fails or the
// object does not answer to the interface; a failed call's errors stay in the engine's Errors
// collection for ReportEngineError. Single-threaded.
#pragma once

#include <cstdint>

#include "qvx/dao.h"
#include "qvxwin/comptr.h"

// Item `position` (a VT_I2 index) of the collection.
ComPtr<Field> FieldAt(Fields* fields, uint16_t position) noexcept;
ComPtr<Index> IndexAt(Indexes* indexes, uint16_t position) noexcept;

// The index's key fields: its Fields property, an object inside a VARIANT.
ComPtr<IndexFields> KeyFieldsOf(Index* index) noexcept;
// Key field `position` of the IndexFields collection, an object inside a VARIANT.
ComPtr<Field> KeyFieldAt(IndexFields* keyFields, uint16_t position) noexcept;
