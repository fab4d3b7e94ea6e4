// What the engine benchmarks share: a collection position as a VARIANT, and the walk that reads
// every field's Value of every record of an open recordset, the way a host of the engine reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "qvx/dao.h"
#include "qvxwin/comptr.h"
#include "qvxwin/oleauto.h"

namespace qvxbench {

inline VARIANT Position(short i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = i;
    return v;
}

// Reads every field of every record from the current one to the end, through Field objects
// asked for once; `value` is the caller's, cleared before each read. Returns the records read.
inline size_t ReadEveryValue(::Recordset* recordset, VARIANT* value) {
    ComPtr<::Fields> fields;
    short count = 0;
    recordset->get_Fields(fields.Put());
    fields->get_Count(&count);
    std::vector<ComPtr<::Field>> items(static_cast<size_t>(count));
    for (short i = 0; i < count; ++i) {
        fields->get_Item(Position(i), items[static_cast<size_t>(i)].Put());
    }
    size_t rows = 0;
    for (VARIANT_BOOL eof = VARIANT_FALSE;
         SUCCEEDED(recordset->get_EOF(&eof)) && eof == VARIANT_FALSE; recordset->MoveNext()) {
        for (const ComPtr<::Field>& field : items) {
            VariantClear(value);
            field->get_Value(value);
            benchmark::DoNotOptimize(*value);
        }
        ++rows;
    }
    return rows;
}

}  // namespace qvxbench
