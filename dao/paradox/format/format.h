// On-disk constants of Paradox tables (.db, versions 3 to 7): the header, the field
// descriptions after it, the data blocks and how each field type stores its value. Facts of
// the format only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::paradox::format {

// The header (little-endian).
inline constexpr size_t kRecordSizeOffset = 0x00;   // 2 bytes
inline constexpr size_t kHeaderSizeOffset = 0x02;   // 2 bytes: where block 1 starts
inline constexpr size_t kFileTypeOffset = 0x04;     // 1 byte
inline constexpr size_t kMaxTableSizeOffset = 0x05;  // 1 byte: the block size in KiB
inline constexpr size_t kRecordCountOffset = 0x06;  // 4 bytes
inline constexpr size_t kFileBlocksOffset = 0x0C;   // 2 bytes
inline constexpr size_t kFirstBlockOffset = 0x0E;   // 2 bytes
inline constexpr size_t kFieldCountOffset = 0x21;   // 2 bytes
inline constexpr size_t kPrimaryKeyFieldsOffset = 0x23;  // 2 bytes
// The key of an encrypted table (cipher.h): at 0x25 for version 3 (0xFF00FF00 there stands
// for none), at 0x5C in the extended header of later versions (0 none). Headers are never
// scrambled, data blocks and .mb files are.
inline constexpr size_t kEncryptionOffsetVersion3 = 0x25;  // 4 bytes
inline constexpr size_t kEncryptionOffset = 0x5C;          // 4 bytes
inline constexpr uint32_t kNoEncryptionVersion3 = 0xFF00FF00u;
inline constexpr size_t kFileVersionOffset = 0x39;  // 1 byte: 3 (3.0), 4 (3.5), 5-9 (4.x), 10-11 (5.x), 12 (7.x)
inline constexpr size_t kCodePageOffset = 0x6A;     // 2 bytes, versions 4.x and later
// Field descriptions (type byte, size byte each) start here; later versions keep an extended
// header before them.
inline constexpr size_t kFieldsOffsetVersion3 = 0x58;
inline constexpr size_t kFieldsOffset = 0x78;
inline constexpr uint8_t kFirstExtendedVersion = 5;
// After the field descriptions: a 4-byte pointer to the table name, one per field to its name,
// then the table name in a fixed room, then the field names, each ended by NUL.
inline constexpr size_t kTableNameLengthVersion3 = 79;
inline constexpr size_t kTableNameLength = 261;
static_assert(kCodePageOffset + 2 <= kFieldsOffset);

// File types of table files.
inline constexpr uint8_t kIndexedTable = 0;
inline constexpr uint8_t kNonIndexedTable = 2;
// File types of composite secondary index files (.XGn): their headers are tables' headers.
inline constexpr uint8_t kCompositeIndex = 6;
inline constexpr uint8_t kIncrementalCompositeIndex = 8;

// A data block: next and previous block numbers, then the offset of its last record from the
// first (negative: no records).
inline constexpr size_t kBlockHeaderSize = 6;
inline constexpr size_t kBlockNextOffset = 0;
inline constexpr size_t kBlockLastRecordOffset = 4;

// Field types.
inline constexpr uint8_t kAlpha = 0x01;
inline constexpr uint8_t kDate = 0x02;       // 4 bytes: days from 0001-01-01 as day 1
inline constexpr uint8_t kShort = 0x03;
inline constexpr uint8_t kLong = 0x04;
inline constexpr uint8_t kCurrency = 0x05;   // 8 bytes, a double
inline constexpr uint8_t kNumber = 0x06;
inline constexpr uint8_t kLogical = 0x09;    // 0x80 false, 0x81 true
inline constexpr uint8_t kMemoBlob = 0x0C;
inline constexpr uint8_t kBlob = 0x0D;
inline constexpr uint8_t kFormattedMemo = 0x0E;
inline constexpr uint8_t kOle = 0x0F;
inline constexpr uint8_t kGraphic = 0x10;
inline constexpr uint8_t kTime = 0x14;       // 4 bytes: milliseconds since midnight
inline constexpr uint8_t kTimestamp = 0x15;  // 8 bytes: milliseconds since 0001-01-01 as day 1
inline constexpr uint8_t kAutoIncrement = 0x16;
inline constexpr uint8_t kBcd = 0x17;        // 17 bytes; its description's size byte is the scale
inline constexpr uint8_t kBcdStoredSize = 17;
// A BCD value: a byte of sign (0x80 set at or above zero) and scale (low 6 bits), then 32
// digits a nibble each, most significant first, every bit inverted below zero.
inline constexpr uint8_t kBcdPositive = 0x80;
inline constexpr uint8_t kBcdScaleMask = 0x3F;
inline constexpr size_t kBcdDigits = 32;
inline constexpr uint8_t kBytes = 0x18;

// BLOb, memo, OLE and graphic fields: the record keeps the value's first bytes, then a
// 10-byte leader: where the value is in the .mb file (its block's offset, the low byte the
// value's slot in a suballocated block, 0xFF a block of its own), its length, a modifier.
// A value that fits the bytes before the leader is only in the record.
inline constexpr size_t kBlobLeaderSize = 10;
inline constexpr size_t kLeaderOffsetOffset = 0;  // 4 bytes LE
inline constexpr size_t kLeaderLengthOffset = 4;  // 4 bytes LE
inline constexpr uint32_t kLeaderSlotMask = 0xFF;
inline constexpr uint32_t kLeaderSingleBlock = 0xFF;
// .mb blocks: a type byte, then for a single blob (type 2) its chunk count (2 bytes), length
// (4 bytes) and modifier (2 bytes) before its bytes; a suballocated block (type 3) keeps a
// table of 5-byte slots from byte 12: offset in 16-byte units, length in 16-byte units
// (rounded up), modifier (2 bytes), the length's remainder.
inline constexpr uint8_t kMbSingleBlob = 2;
inline constexpr uint8_t kMbSuballocated = 3;
inline constexpr size_t kMbSingleHeaderSize = 9;
inline constexpr size_t kMbSingleLengthOffset = 3;
inline constexpr size_t kMbSlotTableOffset = 12;
inline constexpr size_t kMbSlotSize = 5;
inline constexpr size_t kMbSlots = 64;
inline constexpr size_t kMbUnit = 16;
inline constexpr size_t kMbBlockSize = 4096;

// Day 1 (0001-01-01) counted on to 1899-12-30, day 0 of automation dates.
inline constexpr int32_t kDayOfOaEpoch = 693594;

// Numbers are stored big-endian with the sign bit set for values at or above zero (and every
// bit inverted below), so that their bytes sort as the numbers do; all zero bytes are null.

}  // namespace qvx::paradox::format
