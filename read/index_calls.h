// The engine calls of a read by index, shared by the range positioning and the matching-record
// lookup: setting the recordset's index by name, Seek with its 13 key values, and the flags
// the recordset answers with. Single-threaded.
#pragma once

#include <cstddef>

#include "driver/result_code.h"
#include "engine/variant_holder.h"
#include "qvx/dao.h"

// Key values Seek takes at most.
inline constexpr size_t kSeekKeyCount = 13;

// The key values of one Seek: every holder starts omitted, and the made values go first, in
// key order, since the engine takes the values up to the first omitted one.
class SeekKeys {
  public:
    VariantHolder& operator[](size_t i) noexcept { return keys_[i]; }

    // Seeks with `comparison` ("=", ">=", ">", "<=" or "<") and the key values; the engine's
    // answer.
    HRESULT Seek(Recordset* recordset, const char* comparison) const noexcept;

  private:
    VariantHolder keys_[kSeekKeyCount];
};

// Sets the recordset's index to `indexName` (null: the empty name, which the engine refuses).
// 0, or 1 with the engine's descriptions in errorText.
ResultCode SetReadIndex(Recordset* recordset, const char* indexName, char* errorText) noexcept;

// Whether each of the first `count` key fields of index `indexName` of `tableDef` is
// descending, into descending[0..count). 0, or 1 with the engine's descriptions when the index
// or one of its key fields cannot be read.
ResultCode ReadKeyDirections(TableDef* tableDef, const char* indexName, size_t count,
                             bool* descending, char* errorText) noexcept;

// Reads one of the recordset's flags (BOF, EOF, NoMatch) into *flag (true when set). 0, or 1
// with the engine's descriptions: a flag that cannot be read cannot be taken for either answer.
using RecordsetFlag = HRESULT (STDMETHODCALLTYPE Recordset::*)(VARIANT_BOOL*);
ResultCode ReadRecordsetFlag(Recordset* recordset, RecordsetFlag getter, bool* flag,
                             char* errorText) noexcept;
