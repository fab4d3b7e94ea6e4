// The description of an open table's fields that the host receives: a DataFileInfo with one
// FieldInfo per field in the engine's order, each with its host type and length and the
// engine's type, size and offset in the engine-form record; and the mapping from the engine's
// field types to the host's, which fixes how reading delivers each field.
//
// Ownership: the DataFileInfo, its fields array and every name live on the driver's heap and
// belong to the host from a successful DescribeFields until ReleaseFieldDescription.
// Single-threaded, on the host's thread.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// What one engine field type becomes for the host.
struct FieldMapping {
    uint16_t hostType;    // HostFieldType
    uint16_t hostLength;  // bytes in the host record buffer
    uint16_t engineSize;  // the engine size as described (text 0 is 255; memo and blob 6)
};

// The mapping of an engine field of `engineType` (DAO Type) and `engineSize` (DAO Size, low 16
// bits). A date is a StringField of 23 bytes when `datesAsText` is nonzero. A type the host
// has no code for (binary, GUID, BigInt, Decimal, complex columns, unknown ones) is a one-byte
// StringField of engine size 1, which reading leaves empty.
FieldMapping MapFieldType(short engineType, uint16_t engineSize, uint16_t datesAsText) noexcept;

// The operation behind FetchDataFileInfo: stores in *info a new DataFileInfo describing the
// fields of the table or saved query of `dataFile`, or null on failure. 0; 1 when the engine
// fails to give the field collection, its count or a field (ErrorText holds its descriptions);
// 2 when an allocation fails or a field's name cannot be read; 7 for a null DataFile or a null
// `info`. The host-filled members (offsets 14 to 21 of DataFileInfo, 24 to 31 of FieldInfo) are
// left as zeros.
ResultCode DescribeFields(const DataFile* dataFile, DataFileInfo** info, char* errorText) noexcept;

// The operation behind FreeDataFileInfo: releases the names, the array and the record *info
// designates and sets *info to null; 0. A null `info`, or null in it, is accepted.
ResultCode ReleaseFieldDescription(DataFileInfo** info) noexcept;
