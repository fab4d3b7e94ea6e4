// On-disk constants of the Jet 3, Jet 4 and ACE database formats, shared by the
// reader (dao/jet) and the writer of Access files. Everything here is a fact of the
// file format: page layouts, offsets, type codes, flag bits and header constants.
// No behaviour beyond choosing the right layout for a version lives here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::jet::format {

// Version byte at offset 0x14 of page 0.
enum class Version : uint8_t {
    kJet3 = 0x00,
    kJet4 = 0x01,
    kAce12 = 0x02,  // Access 2007
    kAce14 = 0x03,  // Access 2010
    kAce15 = 0x04,  // Access 2013
    kAce16 = 0x05,  // Access 2016
    kAce17 = 0x06,  // Access 2019 and later
};

inline constexpr uint32_t kJet3PageSize = 2048;
inline constexpr uint32_t kJet4PageSize = 4096;

// Page 0: the database definition page.
inline constexpr uint8_t kFileMagic[4] = {0x00, 0x01, 0x00, 0x00};
inline constexpr char kJetSignature[] = "Standard Jet DB";
inline constexpr char kAceSignature[] = "Standard ACE DB";
inline constexpr uint32_t kSignatureOffset = 4;
inline constexpr uint32_t kSignatureLength = 15;
inline constexpr uint32_t kVersionOffset = 0x14;
// The header area from 0x18 is masked with RC4 under this fixed key.
inline constexpr uint32_t kHeaderMaskOffset = 0x18;
inline constexpr uint32_t kHeaderMaskLengthJet3 = 126;
inline constexpr uint32_t kHeaderMaskLengthJet4 = 128;
inline constexpr uint32_t kHeaderMaskKey = 0x6b39dac7;
// Offsets inside the unmasked header.
inline constexpr uint32_t kSortOrderOffsetJet3 = 0x3A;  // 2 bytes
inline constexpr uint32_t kCodePageOffset = 0x3C;       // 2 bytes
inline constexpr uint32_t kDatabaseKeyOffset = 0x3E;    // 4 bytes; non-zero: pages RC4-encoded
inline constexpr uint32_t kPasswordOffset = 0x42;
inline constexpr uint32_t kPasswordLengthJet3 = 20;     // bytes in the file's code page
inline constexpr uint32_t kPasswordLengthJet4 = 40;     // UTF-16LE
inline constexpr uint32_t kSortOrderOffsetJet4 = 0x6E;  // 2 bytes value, version at +3
inline constexpr uint32_t kCreationDateOffset = 0x72;   // 8-byte automation date, Jet 4 on
// ACE with a database password: the Office encryption descriptor's 16-bit length, outside
// the masked area; the descriptor follows it.
inline constexpr uint32_t kEncryptionInfoOffsetAce = 0x299;

// First byte of every page.
enum class PageType : uint8_t {
    kDatabase = 0x00,
    kData = 0x01,
    kTableDef = 0x02,
    kIndexNode = 0x03,
    kIndexLeaf = 0x04,
    kUsageMap = 0x05,
};

// Row offsets on data pages: the low 13 bits are the offset, the top bits flags.
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr uint16_t kRowDeletedFlag = 0x8000;
inline constexpr uint16_t kRowOverflowFlag = 0x4000;
// Long value pages carry this tag where data pages hold their table's page.
inline constexpr uint8_t kLongValueTag[4] = {'L', 'V', 'A', 'L'};

// A data pointer: row number in the low byte, page number in the upper 3 bytes.
inline constexpr uint32_t PointerPage(uint32_t ptr) {
    return ptr >> 8;
}
inline constexpr uint32_t PointerRow(uint32_t ptr) {
    return ptr & 0xFF;
}

// Usage map kinds (first byte of the map record).
inline constexpr uint8_t kUsageMapInline = 0x00;
inline constexpr uint8_t kUsageMapReference = 0x01;

// Column type codes as stored in the table definition.
enum class ColumnType : uint8_t {
    kBoolean = 0x01,
    kByte = 0x02,
    kInteger = 0x03,
    kLong = 0x04,
    kCurrency = 0x05,
    kSingle = 0x06,
    kDouble = 0x07,
    kDateTime = 0x08,
    kBinary = 0x09,
    kText = 0x0A,
    kOle = 0x0B,
    kMemo = 0x0C,
    kUnknown0D = 0x0D,  // bytes of unknown meaning (system tables)
    kGuid = 0x0F,
    kNumeric = 0x10,
    kUnknown11 = 0x11,    // bytes of unknown meaning (MSysAccessObjects.Data)
    kComplex = 0x12,      // ACE: 4-byte key into the complex value table
    kBigInt = 0x13,       // ACE 16 on
    kExtDateTime = 0x14,  // ACE: 42 bytes of digits
};

// Bytes a column of the type takes in a row's fixed area; 0 for Boolean (its value is the null
// mask bit) and for the variable-length types.
constexpr uint16_t FixedColumnSize(ColumnType type) {
    switch (type) {
        case ColumnType::kByte:
            return 1;
        case ColumnType::kInteger:
            return 2;
        case ColumnType::kLong:
        case ColumnType::kSingle:
        case ColumnType::kComplex:
            return 4;
        case ColumnType::kCurrency:
        case ColumnType::kDouble:
        case ColumnType::kDateTime:
        case ColumnType::kBigInt:
            return 8;
        case ColumnType::kGuid:
            return 16;
        case ColumnType::kNumeric:
            return 17;
        case ColumnType::kExtDateTime:
            return 42;
        default:
            return 0;
    }
}

// Column flag byte.
inline constexpr uint8_t kColumnFixed = 0x01;
inline constexpr uint8_t kColumnUpdatable = 0x02;
inline constexpr uint8_t kColumnAutoLong = 0x04;
inline constexpr uint8_t kColumnReplication = 0x10;
inline constexpr uint8_t kColumnAutoGuid = 0x40;
inline constexpr uint8_t kColumnHyperlink = 0x80;
// Column extra flag byte (Jet 4 on).
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;
inline constexpr uint8_t kColumnComplexKey = 0x08;
inline constexpr uint8_t kColumnCalculated = 0xC0;

// Calculated columns wrap their stored result.
inline constexpr uint32_t kCalcLengthOffset = 16;
inline constexpr uint32_t kCalcDataOffset = 20;
inline constexpr uint32_t kCalcExtraLength = 23;

// Long values (memo, OLE): 12-byte reference in the row.
inline constexpr uint32_t kLongValueHeaderSize = 12;
inline constexpr uint32_t kLongValueLengthMask = 0x3FFFFFFF;
inline constexpr uint32_t kLongValueInline = 0x80000000;
inline constexpr uint32_t kLongValueSinglePage = 0x40000000;

// Jet 4 text that starts with these bytes is in the compressed form.
inline constexpr uint8_t kCompressedTextMarker[2] = {0xFF, 0xFE};

// Index flags (real index) and logical index types.
inline constexpr uint8_t kIndexUnique = 0x01;
inline constexpr uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexRequired = 0x08;
inline constexpr uint8_t kIndexTypePrimary = 0x01;
inline constexpr uint8_t kIndexTypeForeign = 0x02;
inline constexpr uint8_t kIndexColumnAscending = 0x01;
inline constexpr uint16_t kIndexNoColumn = 0xFFFF;
inline constexpr int kIndexMaxColumns = 10;
// Where a real index's root page lies in its column block, after the ten columns and the
// index's usage map pointer.
inline constexpr uint32_t kIndexRootInColumnBlock = 34;

// Index pages (kIndexNode, kIndexLeaf). The page's table definition follows the page type and
// free space, as on data pages. Entries are a key, the row (a 3-byte big-endian page and a
// 1-byte row number) and, on node pages, the 4-byte big-endian child page. A node entry's key
// and row are those of the last entry under its child; the page's tail child holds what comes
// after its last entry.
inline constexpr uint32_t kIndexPageTableDefOffset = 4;
inline constexpr uint32_t kIndexEntryRowSize = 4;
inline constexpr uint32_t kIndexEntryChildSize = 4;

// Key bytes of one index column: a flag, then the value's encoding. Descending columns carry
// every byte of the ascending form inverted.
inline constexpr uint8_t kKeyAscendingValue = 0x7F;
inline constexpr uint8_t kKeyAscendingNull = 0x00;
inline constexpr uint8_t kKeyDescendingValue = 0x80;
inline constexpr uint8_t kKeyDescendingNull = 0xFF;
// A Boolean column is never null: its flag is a value flag, then one of these.
inline constexpr uint8_t kKeyBooleanTrue = 0x00;
inline constexpr uint8_t kKeyBooleanFalse = 0xFF;
// Text keys: the sort codes, this end mark (Jet 4 on), further codes, then the final mark.
inline constexpr uint8_t kKeyTextEnd = 0x01;
inline constexpr uint8_t kKeyTextFinal = 0x00;
// Accent codes: this stands for a character without one.
inline constexpr uint8_t kKeyTextExtraPlaceholder = 0x02;
// Unprintable characters leave a mark: a big-endian (base + step * position) | flag, the
// midfix, then the character's own code.
inline constexpr uint32_t kKeyUnprintableBase = 7;
inline constexpr uint32_t kKeyUnprintableStep = 4;
inline constexpr uint32_t kKeyUnprintableFlag = 0x8000;
inline constexpr uint8_t kKeyUnprintableMidfix = 0x06;
// Text is indexed up to this many characters.
inline constexpr size_t kKeyTextMaxChars = 255;
// Binary and GUID keys go in 8-byte groups, each followed by a byte saying how many of its
// bytes are used, or this value when more groups follow.
inline constexpr uint8_t kKeyGroupContinues = 9;
inline constexpr size_t kKeyGroupSize = 8;

// Catalog (MSysObjects) facts.
inline constexpr uint32_t kCatalogTableDefPage = 2;
inline constexpr int32_t kCatalogRootId = 0x0F000000;
inline constexpr uint32_t kObjectIdPageMask = 0x00FFFFFF;
inline constexpr int16_t kObjectTypeTable = 1;
inline constexpr int16_t kObjectTypeLinkedOdbc = 4;
inline constexpr int16_t kObjectTypeQuery = 5;
inline constexpr int16_t kObjectTypeLinked = 6;
inline constexpr uint32_t kObjectFlagSystem = 0x80000000u;
inline constexpr uint32_t kObjectFlagSystemAlt = 0x00000002u;

// Property blobs (MSysObjects.LvProp).
inline constexpr char kPropMagicJet3[4] = {'K', 'K', 'D', '\0'};
inline constexpr char kPropMagicJet4[4] = {'M', 'R', '2', '\0'};
inline constexpr uint16_t kPropChunkNames = 0x0080;
inline constexpr uint16_t kPropChunkObject = 0x0000;
inline constexpr uint16_t kPropChunkColumn = 0x0001;

// Facts the writer of Access files needs beyond what reading takes.
// Data pages: free space at offset 2 (2 bytes); a row number is one byte of a
// data pointer, so a page holds at most this many rows.
inline constexpr uint32_t kDataFreeSpaceOffset = 2;
inline constexpr uint32_t kMaxRowsPerPage = 255;
// Table definitions: the length of the definition at offset 8 (4 bytes);
// continuation pages carry an 8-byte page header before the rest of it.
inline constexpr uint32_t kTdefLengthOffset = 8;
inline constexpr uint32_t kTdefContinuationHeader = 8;
inline constexpr uint8_t kTableTypeUser = 0x4E;
inline constexpr uint8_t kTableTypeSystem = 0x53;
// Jet 4 free map pointer follows the usage map pointer.
inline constexpr uint32_t kTdefFreeMapFollows = 4;
// Text sort order "General" (1033) as stored in a text column's definition.
inline constexpr uint16_t kSortOrderGeneral = 1033;
inline constexpr uint8_t kIndexColumnDescending = 0x00;  // any byte but 0x01
// Usage maps: the 5-byte head of an inline map (kind, first page) and the
// size Access gives a table's inline map record.
inline constexpr uint32_t kUsageMapInlineHead = 5;
inline constexpr uint32_t kUsageMapRecordSizeJet4 = 64;
// Usage map pages: a 4-byte page header before the bitmap.
inline constexpr uint32_t kUsageMapPageHeader = 4;
// A chained long value row starts with the pointer to the next row.
inline constexpr uint32_t kLongValueChainPointerSize = 4;
// Catalog containers and objects (MSysObjects.Type).
inline constexpr int16_t kObjectTypeContainer = 3;
inline constexpr int16_t kObjectTypeDatabase = 2;
// Saved query rows (MSysQueries.Attribute): a start row, the type row (its Flag the query
// type), parameters, the flag row, then tables, columns, joins and clauses, an end row.
inline constexpr uint8_t kQueryAttrStart = 0;
inline constexpr uint8_t kQueryAttrType = 1;
inline constexpr uint8_t kQueryAttrParameter = 2;
inline constexpr uint8_t kQueryAttrFlags = 3;
inline constexpr uint8_t kQueryAttrRemoteDatabase = 4;  // Name1 the path, Expression the connect
inline constexpr uint8_t kQueryAttrTable = 5;
inline constexpr uint8_t kQueryAttrColumn = 6;
inline constexpr uint8_t kQueryAttrJoin = 7;
inline constexpr uint8_t kQueryAttrWhere = 8;
inline constexpr uint8_t kQueryAttrGroupBy = 9;
inline constexpr uint8_t kQueryAttrHaving = 10;
inline constexpr uint8_t kQueryAttrOrderBy = 11;
inline constexpr uint8_t kQueryAttrEnd = 255;
inline constexpr int16_t kQueryTypeSelect = 1;
inline constexpr int16_t kQueryTypeCrosstab = 6;
inline constexpr int16_t kQueryTypeUnion = 9;
// The table rows that hold a union's two parts.
inline constexpr char16_t kQueryUnionFirst[] = u"X7YZ_____1";
inline constexpr char16_t kQueryUnionSecond[] = u"X7YZ_____2";
// Flag of the attribute 3 row.
inline constexpr int16_t kQueryFlagSelectStar = 0x01;
inline constexpr int16_t kQueryFlagDistinct = 0x02;
inline constexpr int16_t kQueryFlagTop = 0x10;         // TOP n, n the flag row's Name1
inline constexpr int16_t kQueryFlagTopPercent = 0x20;

// Layout of one format family: everything that differs between Jet 3 and Jet 4/ACE.
struct Layout {
    bool jet3;
    uint32_t pageSize;
    // Data pages.
    uint32_t dataRowCountOffset;  // 2 bytes; the row offset table follows
    uint32_t dataTableDefOffset;  // 4 bytes: owning table's definition page
    // Rows.
    uint32_t rowCountSize;      // size of num_cols at the start of a row
    uint32_t rowVarOffsetSize;  // size of one var offset entry (1 or 2)
    // Table definition.
    uint32_t tdefNextPageOffset;
    uint32_t tdefRowCountOffset;
    uint32_t tdefAutoNumberOffset;
    uint32_t tdefTableTypeOffset;
    uint32_t tdefMaxColsOffset;
    uint32_t tdefVarColsOffset;
    uint32_t tdefColsOffset;
    uint32_t tdefIndexesOffset;
    uint32_t tdefRealIndexesOffset;
    uint32_t tdefUsageMapOffset;
    uint32_t tdefHeaderSize;  // start of the real index entries
    uint32_t tdefRealIndexEntrySize;
    // Column definition entries.
    uint32_t colEntrySize;
    uint32_t colTypeOffset;
    uint32_t colNumberOffset;    // position in the row's null mask (counts deleted columns)
    uint32_t colVarIndexOffset;  // entry in the row's var offset table
    uint32_t colPrecisionOffset;
    uint32_t colScaleOffset;
    uint32_t colSortOrderOffset;
    uint32_t colSortOrderVersionOffset;  // Jet 4 on; 0 when absent
    uint32_t colCodePageOffset;   // Jet 3 only; 0 when absent
    uint32_t colComplexIdOffset;  // ACE only; 0 when absent
    uint32_t colFlagsOffset;
    uint32_t colExtFlagsOffset;  // Jet 4 only; 0 when absent
    uint32_t colFixedOffsetOffset;
    uint32_t colLengthOffset;
    uint32_t nameLengthSize;  // 1 (Jet 3, code page) or 2 (Jet 4, UTF-16 bytes)
    // Real index column blocks and logical index entries.
    uint32_t realIndexBlockSize;
    uint32_t realIndexColumnsOffset;  // inside the block
    uint32_t realIndexFlagsOffset;
    uint32_t logicalIndexEntrySize;
    uint32_t logicalIndexNumberOffset;
    uint32_t logicalIndexRealOffset;
    uint32_t logicalIndexRelTableTypeOffset;
    uint32_t logicalIndexRelIndexOffset;
    uint32_t logicalIndexRelTableOffset;
    uint32_t logicalIndexCascadeUpdatesOffset;
    uint32_t logicalIndexCascadeDeletesOffset;
    uint32_t logicalIndexTypeOffset;
    // Index pages.
    uint32_t indexPrevPageOffset;
    uint32_t indexNextPageOffset;
    uint32_t indexTailPageOffset;
    uint32_t indexPrefixLengthOffset;  // how much of the first entry every entry shares
    uint32_t indexPrefixLengthSize;    // Jet 3 keeps the page's level in the tree in the next byte
    uint32_t indexEntryMaskOffset;     // a bit for every byte of the entry area: an entry ends there
    uint32_t indexEntryMaskSize;       // the entries start right after the mask
    // Header.
    uint32_t headerMaskLength;
    uint32_t passwordLength;
};

inline constexpr Layout kJet3Layout = {
    .jet3 = true,
    .pageSize = kJet3PageSize,
    .dataRowCountOffset = 8,
    .dataTableDefOffset = 4,
    .rowCountSize = 1,
    .rowVarOffsetSize = 1,
    .tdefNextPageOffset = 4,
    .tdefRowCountOffset = 12,
    .tdefAutoNumberOffset = 16,
    .tdefTableTypeOffset = 20,
    .tdefMaxColsOffset = 21,
    .tdefVarColsOffset = 23,
    .tdefColsOffset = 25,
    .tdefIndexesOffset = 27,
    .tdefRealIndexesOffset = 31,
    .tdefUsageMapOffset = 35,
    .tdefHeaderSize = 43,
    .tdefRealIndexEntrySize = 8,
    .colEntrySize = 18,
    .colTypeOffset = 0,
    .colNumberOffset = 1,
    .colVarIndexOffset = 3,
    .colPrecisionOffset = 11,
    .colScaleOffset = 12,
    .colSortOrderOffset = 9,
    .colSortOrderVersionOffset = 0,
    .colCodePageOffset = 11,
    .colComplexIdOffset = 0,
    .colFlagsOffset = 13,
    .colExtFlagsOffset = 0,
    .colFixedOffsetOffset = 14,
    .colLengthOffset = 16,
    .nameLengthSize = 1,
    .realIndexBlockSize = 39,
    .realIndexColumnsOffset = 0,
    .realIndexFlagsOffset = 38,
    .logicalIndexEntrySize = 20,
    .logicalIndexNumberOffset = 0,
    .logicalIndexRealOffset = 4,
    .logicalIndexRelTableTypeOffset = 8,
    .logicalIndexRelIndexOffset = 9,
    .logicalIndexRelTableOffset = 13,
    .logicalIndexCascadeUpdatesOffset = 17,
    .logicalIndexCascadeDeletesOffset = 18,
    .logicalIndexTypeOffset = 19,
    .indexPrevPageOffset = 8,
    .indexNextPageOffset = 12,
    .indexTailPageOffset = 16,
    .indexPrefixLengthOffset = 20,
    .indexPrefixLengthSize = 1,
    .indexEntryMaskOffset = 22,
    .indexEntryMaskSize = 226,
    .headerMaskLength = kHeaderMaskLengthJet3,
    .passwordLength = kPasswordLengthJet3,
};

inline constexpr Layout kJet4Layout = {
    .jet3 = false,
    .pageSize = kJet4PageSize,
    .dataRowCountOffset = 12,
    .dataTableDefOffset = 4,
    .rowCountSize = 2,
    .rowVarOffsetSize = 2,
    .tdefNextPageOffset = 4,
    .tdefRowCountOffset = 16,
    .tdefAutoNumberOffset = 20,
    .tdefTableTypeOffset = 40,
    .tdefMaxColsOffset = 41,
    .tdefVarColsOffset = 43,
    .tdefColsOffset = 45,
    .tdefIndexesOffset = 47,
    .tdefRealIndexesOffset = 51,
    .tdefUsageMapOffset = 55,
    .tdefHeaderSize = 63,
    .tdefRealIndexEntrySize = 12,
    .colEntrySize = 25,
    .colTypeOffset = 0,
    .colNumberOffset = 5,
    .colVarIndexOffset = 7,
    .colPrecisionOffset = 11,
    .colScaleOffset = 12,
    .colSortOrderOffset = 11,
    .colSortOrderVersionOffset = 14,
    .colCodePageOffset = 0,
    .colComplexIdOffset = 11,
    .colFlagsOffset = 15,
    .colExtFlagsOffset = 16,
    .colFixedOffsetOffset = 21,
    .colLengthOffset = 23,
    .nameLengthSize = 2,
    .realIndexBlockSize = 52,
    .realIndexColumnsOffset = 4,
    .realIndexFlagsOffset = 46,
    .logicalIndexEntrySize = 28,
    .logicalIndexNumberOffset = 4,
    .logicalIndexRealOffset = 8,
    .logicalIndexRelTableTypeOffset = 12,
    .logicalIndexRelIndexOffset = 13,
    .logicalIndexRelTableOffset = 17,
    .logicalIndexCascadeUpdatesOffset = 21,
    .logicalIndexCascadeDeletesOffset = 22,
    .logicalIndexTypeOffset = 23,
    .indexPrevPageOffset = 12,
    .indexNextPageOffset = 16,
    .indexTailPageOffset = 20,
    .indexPrefixLengthOffset = 24,
    .indexPrefixLengthSize = 2,
    .indexEntryMaskOffset = 27,
    .indexEntryMaskSize = 453,
    .headerMaskLength = kHeaderMaskLengthJet4,
    .passwordLength = kPasswordLengthJet4,
};

inline constexpr const Layout& LayoutFor(Version v) {
    return v == Version::kJet3 ? kJet3Layout : kJet4Layout;
}

// Bytes of the row offset table entry for row `row` on a data page.
inline constexpr uint32_t RowOffsetPosition(const Layout& l, uint32_t row) {
    return l.dataRowCountOffset + 2 + 2 * row;
}

}  // namespace qvx::jet::format
