// The description of an open table's indexes that the host receives: a DataFileIndexInfo with
// one IndexInfo per usable index in the engine's order, each with its key fields as field
// numbers of the table's DataFileInfo, the direction of its first key field, its uniqueness and
// its name. Indexes whose name contains "Reference" (case-sensitive, anywhere) are not usable
// and are left out. Only a table opened through its table definition and not attached through
// ODBC reports indexes; any other table, and one whose indexes cannot be counted, has an empty
// description.
//
// Ownership: the record, its indexes array, every keyFields array and every name live on the
// driver's heap and belong to the host from a successful DescribeIndexes until
// ReleaseIndexDescription. The 512 bytes behind chosenIndex are the host's: never read, and
// left zero when allocated. Single-threaded, on the host's thread.
#pragma once

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// The operation behind FetchDataFileIndexInfo: stores in *indexInfo a new DataFileIndexInfo
// for the table of `dataFile`, or null on failure. `fieldInfo` is that table's DataFileInfo: a
// key field's number is that of the first FieldInfo whose name equals the key field's exactly
// (0 when none does, or when `fieldInfo` is null). 0 (also for an empty description); 1 when an
// index or its key fields cannot be read once counted (ErrorText holds the engine's
// descriptions); 2 when an allocation fails or an index's first key field or name cannot be
// read; 7 for a null DataFile or a null `indexInfo`.
ResultCode DescribeIndexes(const DataFile* dataFile, const DataFileInfo* fieldInfo,
                           DataFileIndexInfo** indexInfo, char* errorText) noexcept;

// The operation behind FreeDataFileIndexInfo: releases every entry's name, reservedL and
// keyFields, the array and the record *indexInfo designates, and sets *indexInfo to null; 0. A
// null `indexInfo`, or null in it, is accepted.
ResultCode ReleaseIndexDescription(DataFileIndexInfo** indexInfo) noexcept;

// The shape of the descriptions handed to the host (how many indexes, and each one's key field
// array and count), kept until they come back, so that a count the host changed is refused
// before the driver reads past an array. Keep: false when there is no room (the heap refused).
bool KeepDescriptionShape(const DataFileIndexInfo* description) noexcept;
void ForgetDescriptionShape(const DataFileIndexInfo* description) noexcept;
// False when `description` is one kept and its index count, or a key field array or count,
// is no longer what the driver gave; true for any other (null, or a record the driver did not
// hand out).
bool DescriptionShapeHolds(const DataFileIndexInfo* description) noexcept;
