// On-disk constants of dBASE (III, IV, 5) and FoxPro (2.x, Visual FoxPro) tables, their memo
// files (.dbt, .fpt) and index files (.ndx, .mdx, .idx, .cdx), shared by the reader (dao/xbase)
// and the generator of test tables. Facts of the formats only: offsets, sizes, type letters,
// flag bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::xbase::format {

// ---- the table file (.dbf) --------------------------------------------------------------------

// The 32-byte file header.
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kVersionOffset = 0;       // 1 byte: the writer and its memo kind
inline constexpr size_t kUpdateDateOffset = 1;    // 3 bytes: YY (from 1900), MM, DD
inline constexpr size_t kRecordCountOffset = 4;   // 4 bytes LE
inline constexpr size_t kHeaderLengthOffset = 8;  // 2 bytes LE: where the first record starts
inline constexpr size_t kRecordLengthOffset = 10;  // 2 bytes LE: the deletion flag included
inline constexpr size_t kTableFlagsOffset = 28;    // 1 byte (FoxPro)
inline constexpr size_t kCodePageMarkOffset = 29;  // 1 byte: the language driver
static_assert(kCodePageMarkOffset < kHeaderSize);

// Version bytes.
inline constexpr uint8_t kFoxBase = 0x02;
inline constexpr uint8_t kDbase3 = 0x03;          // dBASE III, IV, 5 and FoxPro without memo
inline constexpr uint8_t kDbase7 = 0x04;
inline constexpr uint8_t kVisualFoxPro = 0x30;
inline constexpr uint8_t kVisualFoxProAutoIncrement = 0x31;
inline constexpr uint8_t kVisualFoxProVarchar = 0x32;
inline constexpr uint8_t kDbase3Memo = 0x83;      // .dbt without block headers
inline constexpr uint8_t kDbase4Memo = 0x8B;      // .dbt with block headers
inline constexpr uint8_t kDbase4SqlMemo = 0xCB;
inline constexpr uint8_t kFoxPro2Memo = 0xF5;     // .fpt
inline constexpr uint8_t kFoxBaseMemo = 0xFB;
// The low three bits carry the dBASE level (3, 4 for dBASE 7), bit 7 a .dbt memo file.
inline constexpr uint8_t kVersionLevelMask = 0x07;
inline constexpr uint8_t kVersionDbtMemo = 0x80;

// Table flags (FoxPro).
inline constexpr uint8_t kTableHasStructuralIndex = 0x01;
inline constexpr uint8_t kTableHasMemo = 0x02;

// Field descriptors follow the header, 32 bytes each, until the terminator byte.
inline constexpr size_t kFieldDescriptorSize = 32;
inline constexpr size_t kFieldNameOffset = 0;  // 11 bytes, NUL-padded
inline constexpr size_t kFieldNameLength = 11;
inline constexpr size_t kFieldTypeOffset = 11;      // 1 byte: the type letter
inline constexpr size_t kFieldLengthOffset = 16;    // 1 byte
inline constexpr size_t kFieldDecimalsOffset = 17;  // 1 byte
inline constexpr size_t kFieldFlagsOffset = 18;     // 1 byte (Visual FoxPro)
static_assert(kFieldNameOffset + kFieldNameLength <= kFieldTypeOffset);
static_assert(kFieldFlagsOffset < kFieldDescriptorSize);
inline constexpr uint8_t kHeaderTerminator = 0x0D;
// Visual FoxPro keeps the path of its database container after the terminator.
inline constexpr size_t kVisualFoxProBacklinkSize = 263;

// Field flags (Visual FoxPro).
inline constexpr uint8_t kFieldSystem = 0x01;  // hidden: _NullFlags
inline constexpr uint8_t kFieldNullable = 0x02;
inline constexpr uint8_t kFieldBinary = 0x04;
inline constexpr uint8_t kFieldAutoIncrement = 0x08;

// Type letters.
inline constexpr char kCharacter = 'C';
inline constexpr char kNumeric = 'N';
inline constexpr char kFloat = 'F';
inline constexpr char kDate = 'D';
inline constexpr char kLogical = 'L';
inline constexpr char kMemo = 'M';
inline constexpr char kInteger = 'I';     // 4 bytes LE (dBASE 7: big-endian, sign bit flipped)
inline constexpr char kBinaryOrDouble = 'B';  // Visual FoxPro: 8-byte double; dBASE: binary memo
inline constexpr char kCurrency = 'Y';    // 8 bytes LE, ten-thousandths
inline constexpr char kDateTime = 'T';    // 4 bytes Julian day, 4 bytes milliseconds
inline constexpr char kGeneral = 'G';     // OLE object in the memo file
inline constexpr char kPicture = 'P';
inline constexpr char kVarchar = 'V';
inline constexpr char kVarbinary = 'Q';
inline constexpr char kBlob = 'W';
inline constexpr char kNullFlags = '0';
inline constexpr char kAutoIncrement = '+';  // dBASE 7
inline constexpr char kDouble = 'O';         // dBASE 7
inline constexpr char kTimestamp = '@';      // dBASE 7

// Record deletion flag, the first byte of every record.
inline constexpr uint8_t kRecordValid = ' ';
inline constexpr uint8_t kRecordDeleted = '*';
inline constexpr uint8_t kEndOfFile = 0x1A;

// The Julian day number of 1899-12-30, day 0 of automation dates.
inline constexpr int32_t kJulianDayOfOaEpoch = 2415019;

// FoxPro's memo and index files keep some integers most significant byte first.
inline uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The Windows code page of a language driver mark; 0 when the mark names none.
uint16_t CodePageOfMark(uint8_t mark);

// ---- memo files -------------------------------------------------------------------------------

// .dbt: blocks of 512 bytes (dBASE III) or of the header's block length (dBASE IV); block 0
// is the header.
inline constexpr size_t kDbtHeaderSize = 512;
inline constexpr size_t kDbtDefaultBlockSize = 512;
inline constexpr size_t kDbtBlockLengthOffset = 20;  // 2 bytes LE (dBASE IV)
// dBASE IV memo blocks start with this signature and a 4-byte LE length (header included).
inline constexpr uint8_t kDbt4BlockSignature[4] = {0xFF, 0xFF, 0x08, 0x00};
inline constexpr size_t kDbt4BlockHeaderSize = 8;
// dBASE III memos end at this byte.
inline constexpr uint8_t kDbtTerminator = 0x1A;

// .fpt: a 512-byte header with the block size big-endian at 6; each memo's block starts with
// its type and length, big-endian.
inline constexpr size_t kFptHeaderSize = 512;
inline constexpr size_t kFptBlockSizeOffset = 6;  // 2 bytes BE
inline constexpr size_t kFptBlockHeaderSize = 8;
inline constexpr size_t kFptBlockTypeOffset = 0;    // 4 bytes BE: 0 picture, 1 text, 2 object
inline constexpr size_t kFptBlockLengthOffset = 4;  // 4 bytes BE: data bytes after the header
static_assert(kFptBlockSizeOffset + 2 <= kFptHeaderSize);

// ---- index files ------------------------------------------------------------------------------

// .ndx (dBASE, one index): a 512-byte header.
inline constexpr size_t kNdxHeaderSize = 512;
inline constexpr size_t kNdxUniqueOffset = 23;      // 1 byte, nonzero unique
inline constexpr size_t kNdxExpressionOffset = 24;  // NUL-terminated
inline constexpr size_t kNdxExpressionLength = 488;
static_assert(kNdxExpressionOffset + kNdxExpressionLength == kNdxHeaderSize);

// An .ndx node (512 bytes): the entry count, 4 bytes LE, then entries of the header's entry
// length: the child node (0 in a leaf), the record number (both 4 bytes LE), the key. An
// interior node has one entry more than its count: the last child, without a key.
inline constexpr size_t kNdxRootOffset = 0;          // 4 bytes LE: a node number
inline constexpr size_t kNdxKeyLengthOffset = 12;    // 2 bytes LE
inline constexpr size_t kNdxKeyTypeOffset = 16;      // 2 bytes LE: 0 character, else a double
inline constexpr size_t kNdxEntryLengthOffset = 18;  // 2 bytes LE: a whole entry
static_assert(kNdxEntryLengthOffset + 2 <= kNdxUniqueOffset);
inline constexpr size_t kNdxNodeSize = 512;
inline constexpr size_t kNdxNodeEntriesOffset = 4;
inline constexpr size_t kNdxEntryKeyOffset = 8;

// .idx (FoxPro, one index) and each tag of a .cdx: a 512-byte header; a compact one (.cdx tags
// and compact .idx) keeps its expressions in the 512 bytes after it.
inline constexpr size_t kIdxHeaderSize = 512;
inline constexpr size_t kIdxRootOffset = 0;          // 4 bytes LE
inline constexpr size_t kIdxKeyLengthOffset = 12;    // 2 bytes LE
inline constexpr size_t kIdxOptionsOffset = 14;      // 1 byte
inline constexpr size_t kIdxExpressionOffset = 16;   // non-compact: NUL-terminated, 220 bytes
inline constexpr size_t kIdxExpressionLength = 220;
inline constexpr size_t kIdxForExpressionOffset = 236;  // non-compact: NUL-terminated
inline constexpr size_t kIdxForExpressionLength = 220;
static_assert(kIdxForExpressionOffset + kIdxForExpressionLength <= 512);
// A non-compact node (512 bytes): attributes and count as in a compact node, the neighbours,
// then entries of the key and a 4-byte BE number (a record in a leaf, a node's offset above).
inline constexpr size_t kIdxNodeEntriesOffset = 12;
inline constexpr size_t kCompactOrderOffset = 502;   // 2 bytes LE: 0 ascending, 1 descending
inline constexpr size_t kCompactForLengthOffset = 506;  // 2 bytes LE: the FOR expression's
inline constexpr size_t kCompactKeyExpressionLengthOffset = 510;  // 2 bytes LE
inline constexpr size_t kCompactExpressionPoolOffset = 512;       // key expression first
inline constexpr size_t kCompactExpressionPoolSize = 512;
static_assert(kCompactKeyExpressionLengthOffset + 2 == kIdxHeaderSize);
inline constexpr uint8_t kIdxUnique = 0x01;
inline constexpr uint8_t kIdxHasFor = 0x08;
inline constexpr uint8_t kIdxCompact = 0x20;
inline constexpr uint8_t kIdxCompound = 0x40;

// Compact index nodes (.cdx, compact .idx): 512 bytes.
inline constexpr size_t kCompactNodeSize = 512;
inline constexpr size_t kNodeAttributesOffset = 0;  // 2 bytes LE: bit 0 root, bit 1 leaf
inline constexpr size_t kNodeKeyCountOffset = 2;    // 2 bytes LE
inline constexpr size_t kNodeRightOffset = 8;       // 4 bytes LE: the next node, 0xFFFFFFFF none
inline constexpr size_t kLeafRecordMaskOffset = 14;  // 4 bytes LE
inline constexpr size_t kLeafDuplicateMaskOffset = 18;
inline constexpr size_t kLeafTrailMaskOffset = 19;
inline constexpr size_t kLeafRecordBitsOffset = 20;
inline constexpr size_t kLeafDuplicateBitsOffset = 21;
inline constexpr size_t kLeafTrailBitsOffset = 22;
inline constexpr size_t kLeafEntrySizeOffset = 23;
inline constexpr size_t kLeafEntriesOffset = 24;
inline constexpr size_t kInteriorEntriesOffset = 12;  // key, record BE, child BE
inline constexpr uint16_t kNodeRoot = 0x01;
inline constexpr uint16_t kNodeLeaf = 0x02;
inline constexpr uint32_t kNoNode = 0xFFFFFFFFu;
static_assert(kLeafEntriesOffset < kCompactNodeSize);

// .mdx (dBASE IV, many tags): a header of 544 bytes, then the tag table.
inline constexpr size_t kMdxBlockSizeOffset = 22;  // 2 bytes LE: bytes per block
inline constexpr size_t kMdxTagEntryLengthOffset = 26;  // 1 byte
inline constexpr size_t kMdxTagsInUseOffset = 28;       // 2 bytes LE
inline constexpr size_t kMdxTagTableOffset = 544;
inline constexpr size_t kMdxTagHeaderPageOffset = 0;  // in a tag entry: 4 bytes LE, a block
inline constexpr size_t kMdxTagNameOffset = 4;        // 11 bytes, NUL-padded
inline constexpr size_t kMdxTagNameLength = 11;
inline constexpr size_t kMdxTagEntryMinimum = 32;
inline constexpr size_t kMdxTagKeyFormatOffset = 15;  // in a tag entry: 1 byte
inline constexpr uint8_t kMdxKeyFormatDescending = 0x08;
inline constexpr uint8_t kMdxKeyFormatUnique = 0x40;
inline constexpr size_t kMdxPageSize = 512;  // the unit of a tag entry's header page
// A tag's header page: the key expression, NUL-terminated.
inline constexpr size_t kMdxTagExpressionOffset = 24;
inline constexpr size_t kMdxTagExpressionLength = 220;
// A tag's header page also gives its tree: the root block, the key's type letter (C, N, D),
// its length and the length of a node's entry (a 4-byte LE number, then the key).
inline constexpr size_t kMdxTagRootOffset = 0;          // 4 bytes LE: a 512-byte page number
inline constexpr size_t kMdxTagKeyTypeOffset = 9;       // 1 byte
inline constexpr size_t kMdxTagKeyLengthOffset = 12;    // 2 bytes LE
inline constexpr size_t kMdxTagNodeEntryLengthOffset = 18;  // 2 bytes LE
static_assert(kMdxTagNodeEntryLengthOffset + 2 <= kMdxTagExpressionOffset);
// A node (one block): the entry count (4 bytes LE), 4 bytes, the entries; an interior node
// has a child's number after its last entry (0 there in a leaf).
inline constexpr size_t kMdxNodeEntriesOffset = 8;
inline constexpr size_t kMdxDateKeyLength = 8;  // a Julian day number, a double LE
// A numeric (N, F) tag's key: 12 bytes of packed decimal. The first byte is the decimal
// exponent biased by 52 (the digits before the point); the second the sign (0x80), the count
// of digits (bits 2 to 6) and a bit always set; then up to 20 digits two to a byte, the first
// in the high nibble. Zero has no digits.
inline constexpr size_t kMdxPackedKeyLength = 12;
inline constexpr int kMdxPackedExponentBias = 52;
inline constexpr uint8_t kMdxPackedNegative = 0x80;
inline constexpr int kMdxPackedDigitCountShift = 2;
inline constexpr uint8_t kMdxPackedDigitCountMask = 0x1F;
inline constexpr size_t kMdxPackedDigitsOffset = 2;
inline constexpr size_t kMdxPackedMaxDigits = 2 * (kMdxPackedKeyLength - kMdxPackedDigitsOffset);
// A tag's header page: non-zero when the tag has a FOR condition, whose text (NUL-terminated,
// as long as a key expression at most) lies further on, in the page after.
inline constexpr size_t kMdxTagHasForOffset = 245;
inline constexpr size_t kMdxTagForExpressionOffset = 762;
static_assert(kMdxTagExpressionOffset + kMdxTagExpressionLength <= kMdxTagHasForOffset);
static_assert(kMdxTagHasForOffset < kMdxPageSize);
static_assert(kMdxTagNameOffset + kMdxTagNameLength <= kMdxTagKeyFormatOffset);
static_assert(kMdxTagKeyFormatOffset < kMdxTagEntryMinimum);

}  // namespace qvx::xbase::format
