/*
 * Turns the bytes of a table definition into a schema and a parallel list of row layouts.
 * ReadTableDef joins the chained pages into one buffer, and ParseTableDef walks that buffer front
 * to back with a single position, since each section starts where the one before it ends. Columns
 * are then sorted by number, and the column numbers in indexes become positions in the sorted
 * list. ApplyResultType can later change the type of one calculated column, and it has to change
 * schema and layout together.
 */
#include "jet/table_def.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "jet/format/bytes.h"
#include "jet/text.h"

namespace qvx::jet {

namespace {

using format::ByteReader;
using format::ColumnType;

// Reads a length prefix and then that many bytes, leaving *pos just after the name so that the
// next call finds the next one. With a two-byte prefix at 100 holding 8, the text is bytes 102 to
// 109 and *pos ends at 110. The length counts bytes, not characters.
Status ReadName(const format::Layout& l, const ByteReader& r, size_t* pos, uint16_t codePage,
                std::u16string* name) {
    size_t len = 0;
    if (l.nameLengthSize == 1) {
        uint8_t n = 0;
        if (!r.U8At(*pos, &n))
            return Status::Damaged("A table definition is cut short in a name.");
        len = n;
    } else {
        uint16_t n = 0;
        if (!r.U16At(*pos, &n))
            return Status::Damaged("A table definition is cut short in a name.");
        len = n;
    }
    *pos += l.nameLengthSize;
    format::Bytes bytes = r.Sub(*pos, len);
    if (bytes.size() != len)
        return Status::Damaged("A name runs past its table definition.");
    *pos += len;
    // Only Jet 3 names depend on the code page; for later formats the argument is ignored.
    if (l.jet3)
        return DecodeCodePageText(codePage, bytes, name);
    return DecodeUnicodeText(bytes, name);
}

// Checks that `count` entries of `size` bytes fit from `pos`.
bool Fits(const ByteReader& r, size_t pos, uint64_t count, uint64_t size) {
    // The product is formed in 64 bits, so a 32-bit count from a damaged definition cannot wrap to
    // a small total. Comparing it with the buffer size first also keeps the cast to size_t from
    // losing bits.
    const uint64_t total = count * size;
    return total <= r.size() && r.Has(pos, static_cast<size_t>(total));
}

// Stored length a DAO Size is computed from: calculated results are stored wrapped.
uint16_t DaoLength(const ColumnInfo& ci) {
    // A calculated column shorter than the wrapper keeps its length as it is, since the
    // subtraction would otherwise go below zero and wrap in the cast.
    return ci.calculated && ci.storedLength >= format::kCalcExtraLength
               ? static_cast<uint16_t>(ci.storedLength - format::kCalcExtraLength)
               : ci.storedLength;
}

// Lists the types a calculated result may take. Binary, OLE, complex and unknown codes give false,
// and ApplyResultType then leaves the column unchanged.
bool IsResultType(ColumnType type) {
    switch (type) {
        case ColumnType::kBoolean:
        case ColumnType::kByte:
        case ColumnType::kInteger:
        case ColumnType::kLong:
        case ColumnType::kCurrency:
        case ColumnType::kSingle:
        case ColumnType::kDouble:
        case ColumnType::kDateTime:
        case ColumnType::kText:
        case ColumnType::kMemo:
        case ColumnType::kGuid:
        case ColumnType::kNumeric:
        case ColumnType::kBigInt:
            return true;
        default:
            return false;
    }
}

}  // namespace

void DaoTypeAndSize(const format::Layout& l, uint8_t jetType, uint16_t storedLength, bool fixed,
                    int16_t* daoType, int32_t* daoSize) {
    // There is no default: each listed case returns, so only a code outside the list reaches the
    // fallback after the switch.
    switch (static_cast<ColumnType>(jetType)) {
        case ColumnType::kBoolean:
            *daoType = dbBoolean;
            *daoSize = 1;
            return;
        case ColumnType::kByte:
            *daoType = dbByte;
            *daoSize = 1;
            return;
        case ColumnType::kInteger:
            *daoType = dbInteger;
            *daoSize = 2;
            return;
        case ColumnType::kLong:
            *daoType = dbLong;
            *daoSize = 4;
            return;
        case ColumnType::kCurrency:
            *daoType = dbCurrency;
            *daoSize = 8;
            return;
        case ColumnType::kSingle:
            *daoType = dbSingle;
            *daoSize = 4;
            return;
        case ColumnType::kDouble:
            *daoType = dbDouble;
            *daoSize = 8;
            return;
        case ColumnType::kDateTime:
            *daoType = dbDate;
            *daoSize = 8;
            return;
        case ColumnType::kBinary:
            *daoType = dbBinary;
            *daoSize = storedLength;
            return;
        // A stored length of 100 gives Size 50 from Jet 4 on, but 100 under Jet 3, where a
        // character counts as one byte.
        case ColumnType::kText:
            // Jet 4 stores the length in bytes of UTF-16; DAO reports characters.
            *daoType = dbText;
            *daoSize = l.jet3 ? storedLength : storedLength / 2;
            return;
        case ColumnType::kOle:
            *daoType = dbLongBinary;
            *daoSize = 0;
            return;
        // Size is 0 whatever length the definition stores, as for OLE columns above.
        case ColumnType::kMemo:
            *daoType = dbMemo;
            *daoSize = 0;
            return;
        case ColumnType::kGuid:
            *daoType = dbGUID;
            *daoSize = 16;
            return;
        case ColumnType::kNumeric:
            *daoType = dbDecimal;
            *daoSize = 16;
            return;
        case ColumnType::kBigInt:
            *daoType = dbBigInt;
            *daoSize = 8;
            return;
        case ColumnType::kExtDateTime:
            *daoType = dbDateTimeExtended;
            *daoSize = 42;
            return;
        case ColumnType::kUnknown0D:
        case ColumnType::kUnknown11:
            // Types only system tables use; their bytes are returned as they are.
            *daoType = dbBinary;
            *daoSize = storedLength;
            return;
        case ColumnType::kComplex:
            // Refined from the complex column's template once the catalog is read.
            *daoType = dbComplexLong;
            *daoSize = 4;
            return;
    }
    // A type of a later version than this reader knows: its bytes, so that the rest of the
    // table stays readable and nothing is made up.
    if (fixed || storedLength != 0) {
        *daoType = dbBinary;
        *daoSize = storedLength;
        return;
    }
    *daoType = dbLongBinary;
    *daoSize = 0;
}

// Must run after the definition is parsed, with `index` a valid position in the sorted columns,
// because it is used unchecked. Repeating a call with the same type does nothing, as the type then
// already matches.
void ApplyResultType(const format::Layout& l, size_t index, uint8_t resultType, TableDef* def) {
    ColumnInfo& ci = def->schema.columns[index];
    ColumnLayout& cl = def->layout[index];
    const auto type = static_cast<ColumnType>(resultType);
    if (!ci.calculated || !IsResultType(type) || resultType == ci.jetType)
        return;
    // The schema's type and the layout's type must stay equal, or a row would be decoded as one
    // type and described as another. definitionType keeps the original code, which the precision
    // test below relies on.
    ci.jetType = resultType;
    cl.type = type;
    // The definition's precision and scale bytes belong to its own type; a calculated Decimal
    // carries its scale in each value.
    if (type != ColumnType::kNumeric && ci.definitionType == static_cast<uint8_t>(ColumnType::kNumeric)) {
        ci.precision = 0;
        ci.scale = 0;
    }
    // Type and Size are worked out again from the unchanged stored length. A Text column of length
    // 0 whose results are Memo goes from dbText to dbMemo, with Size 0 in both cases.
    DaoTypeAndSize(l, resultType, DaoLength(ci), ci.fixed, &ci.daoType, &ci.daoSize);
}

// Builds everything in local objects and assigns *out only at the end, so a failure leaves the
// caller's object as it was. Success replaces the whole object, including `page`, which is not
// known here and is reset to 0.
Status ParseTableDef(const format::Layout& l, format::Bytes def, uint16_t dbCodePage,
                     TableDef* out) {
    ByteReader r(def);
    // The header fields below are read through the raw pointer without further tests, so this
    // check has to come first. It also turns away an empty buffer before d[0] is read.
    if (!r.Has(0, l.tdefHeaderSize))
        return Status::Damaged("A table definition is cut short.");
    const uint8_t* d = r.data();
    if (d[0] != static_cast<uint8_t>(format::PageType::kTableDef))
        return Status::Damaged("A table definition page has the wrong page type.");

    TableDef t;
    t.schema.recordCount = format::U32(d + l.tdefRowCountOffset);
    t.schema.nextAutoNumber = format::U32(d + l.tdefAutoNumberOffset);
    t.schema.systemTable = d[l.tdefTableTypeOffset] == 0x53;
    t.maxColumns = format::U16(d + l.tdefMaxColsOffset);
    t.varColumns = format::U16(d + l.tdefVarColsOffset);
    const uint16_t numCols = format::U16(d + l.tdefColsOffset);
    const uint32_t numIdx = format::U32(d + l.tdefIndexesOffset);
    const uint32_t numRealIdx = format::U32(d + l.tdefRealIndexesOffset);
    t.usageMap = format::U32(d + l.tdefUsageMapOffset);

    size_t pos = l.tdefHeaderSize;
    // These entries are only stepped over; the columns, flags and root of each real index come
    // from a second block after the column names.
    if (!Fits(r, pos, numRealIdx, l.tdefRealIndexEntrySize))
        return Status::Damaged("A table definition claims more indexes than it holds.");
    pos += static_cast<size_t>(numRealIdx) * l.tdefRealIndexEntrySize;

    if (!Fits(r, pos, numCols, l.colEntrySize))
        return Status::Damaged("A table definition claims more columns than it holds.");
    // Both lists are sized together and share one index per column, which the sort at the end must
    // preserve.
    t.schema.columns.resize(numCols);
    t.layout.resize(numCols);
    for (uint16_t i = 0; i < numCols; ++i) {
        const uint8_t* c = d + pos + static_cast<size_t>(i) * l.colEntrySize;
        ColumnInfo& ci = t.schema.columns[i];
        ColumnLayout& cl = t.layout[i];
        // Both type fields start equal; only ApplyResultType makes them differ, by changing
        // jetType.
        ci.jetType = ci.definitionType = c[l.colTypeOffset];
        cl.type = static_cast<ColumnType>(ci.jetType);
        ci.number = cl.number = format::U16(c + l.colNumberOffset);
        cl.varIndex = format::U16(c + l.colVarIndexOffset);
        cl.fixedOffset = format::U16(c + l.colFixedOffsetOffset);
        ci.storedLength = cl.length = format::U16(c + l.colLengthOffset);
        const uint8_t flags = c[l.colFlagsOffset];
        // An offset of 0 in the layout means the format has no such field. Without extended flags
        // a column is therefore neither compressed nor calculated. The sort order version, code
        // page and complex id below follow the same convention.
        const uint8_t ext = l.colExtFlagsOffset ? c[l.colExtFlagsOffset] : 0;
        ci.fixed = cl.fixed = (flags & format::kColumnFixed) != 0;
        ci.autoNumber = (flags & (format::kColumnAutoLong | format::kColumnAutoGuid)) != 0;
        ci.hyperlink = (flags & format::kColumnHyperlink) != 0;
        ci.compressedUnicode = (ext & format::kColumnCompressedUnicode) != 0;
        ci.calculated = cl.calculated = (ext & format::kColumnCalculated) != 0;
        if (cl.type == ColumnType::kNumeric) {
            ci.precision = c[l.colPrecisionOffset];
            ci.scale = c[l.colScaleOffset];
        }
        if (cl.type == ColumnType::kText || cl.type == ColumnType::kMemo) {
            ci.sortOrder = format::U16(c + l.colSortOrderOffset);
            if (l.colSortOrderVersionOffset)
                ci.sortOrderVersion = c[l.colSortOrderVersionOffset];
            if (l.colCodePageOffset)
                ci.codePage = cl.codePage = format::U16(c + l.colCodePageOffset);
        }
        if (cl.type == ColumnType::kComplex) {
            ci.complex = true;
            if (l.colComplexIdOffset)
                ci.complexId = static_cast<int32_t>(format::U32(c + l.colComplexIdOffset));
        }
        // Has to follow the flag decoding: DaoLength looks at `calculated` and the fallback for
        // unknown types looks at `fixed`.
        DaoTypeAndSize(l, ci.jetType, DaoLength(ci), ci.fixed, &ci.daoType, &ci.daoSize);
    }
    pos += static_cast<size_t>(numCols) * l.colEntrySize;

    const uint16_t nameCodePage = dbCodePage;
    // Names form one run after all the column entries, in the same order. Each length is known
    // only once its prefix is read, so they must be read in sequence and before the columns are
    // sorted.
    for (uint16_t i = 0; i < numCols; ++i)
        QVX_RETURN_IF_ERROR(ReadName(l, r, &pos, nameCodePage, &t.schema.columns[i].name));

    // Real indexes: columns (by column number), flags and root page.
    struct RealIndex {
        // Column number as stored, and true for ascending; numbers become positions only after the
        // sort.
        std::vector<std::pair<uint16_t, bool>> columns;
        uint8_t flags = 0;
        uint32_t root = 0;
    };
    if (!Fits(r, pos, numRealIdx, l.realIndexBlockSize))
        return Status::Damaged("A table definition is cut short in its indexes.");
    // Allocated only after the check above, so a false 32-bit count cannot ask for more entries
    // than the buffer could hold.
    std::vector<RealIndex> real(numRealIdx);
    for (uint32_t k = 0; k < numRealIdx; ++k) {
        const uint8_t* b = d + pos + static_cast<size_t>(k) * l.realIndexBlockSize;
        for (int j = 0; j < format::kIndexMaxColumns; ++j) {
            // A slot is three bytes, a two-byte column number and an order byte, so slot 2 starts
            // 6 bytes into the block.
            const uint8_t* e = b + l.realIndexColumnsOffset + 3 * j;
            const uint16_t col = format::U16(e);
            // An empty slot is skipped rather than ending the list, and the used slots keep their
            // order, which is the key order of the index.
            if (col == format::kIndexNoColumn)
                continue;
            real[k].columns.emplace_back(col, e[2] == format::kIndexColumnAscending);
        }
        real[k].root = format::U32(b + l.realIndexColumnsOffset + format::kIndexRootInColumnBlock);
        real[k].flags = b[l.realIndexFlagsOffset];
    }
    pos += static_cast<size_t>(numRealIdx) * l.realIndexBlockSize;

    if (!Fits(r, pos, numIdx, l.logicalIndexEntrySize))
        return Status::Damaged("A table definition is cut short in its index list.");
    t.schema.indexes.resize(numIdx);
    for (uint32_t k = 0; k < numIdx; ++k) {
        const uint8_t* e = d + pos + static_cast<size_t>(k) * l.logicalIndexEntrySize;
        IndexInfo& ix = t.schema.indexes[k];
        const uint32_t realNo = format::U32(e + l.logicalIndexRealOffset);
        // The number is used to index `real` here and again when columns are resolved, so it must
        // be in range. If there are no real indexes, any logical index is damage.
        if (realNo >= numRealIdx)
            return Status::Damaged("An index refers to a physical index that does not exist.");
        ix.realIndex = static_cast<int32_t>(realNo);
        const uint8_t type = e[l.logicalIndexTypeOffset];
        ix.primary = type == format::kIndexTypePrimary;
        ix.foreign = type == format::kIndexTypeForeign;
        // The cast keeps the bit pattern, so a stored 0xFFFFFFFF becomes -1, the value for no
        // related index.
        ix.relatedIndex = static_cast<int32_t>(format::U32(e + l.logicalIndexRelIndexOffset));
        ix.relatedTablePage = format::U32(e + l.logicalIndexRelTableOffset);
        ix.cascadeUpdates = e[l.logicalIndexCascadeUpdatesOffset] != 0;
        ix.cascadeDeletes = e[l.logicalIndexCascadeDeletesOffset] != 0;
        // Uniqueness, null handling and the root page belong to the physical index. Logical
        // indexes that name the same one each get a copy of them.
        const RealIndex& ri = real[realNo];
        ix.unique = (ri.flags & format::kIndexUnique) != 0;
        ix.ignoreNulls = (ri.flags & format::kIndexIgnoreNulls) != 0;
        ix.required = (ri.flags & format::kIndexRequired) != 0;
        ix.rootPage = ri.root;
    }
    pos += static_cast<size_t>(numIdx) * l.logicalIndexEntrySize;
    // Index names follow their entries in the same order. They are the last section read, and
    // bytes after them are ignored.
    for (uint32_t k = 0; k < numIdx; ++k)
        QVX_RETURN_IF_ERROR(ReadName(l, r, &pos, nameCodePage, &t.schema.indexes[k].name));

    // DAO order is column-number order; indexes refer to columns by number.
    std::vector<size_t> order(numCols);
    // Positions are sorted instead of the columns themselves, so that one order can be applied to
    // both parallel lists. Column numbers 4, 0, 2 give the order 1, 2, 0.
    std::iota(order.begin(), order.end(), size_t{0});
    // Stability keeps columns that share a number in definition order, which makes the outcome the
    // same on each run.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return t.layout[a].number < t.layout[b].number; });
    TableDef sorted;
    // Table-wide values are copied one by one, so a field added to TableDef and filled in above is
    // lost unless it is copied here too.
    sorted.schema.recordCount = t.schema.recordCount;
    sorted.schema.nextAutoNumber = t.schema.nextAutoNumber;
    sorted.schema.systemTable = t.schema.systemTable;
    sorted.maxColumns = t.maxColumns;
    sorted.varColumns = t.varColumns;
    sorted.usageMap = t.usageMap;
    std::unordered_map<uint16_t, size_t> byNumber;
    for (size_t i : order) {
        // The size before the push is the position the column is about to take. For numbers 4, 0,
        // 2 the map becomes 0 to 0, 2 to 1 and 4 to 2, so an index on number 4 refers to position
        // 2. emplace does not overwrite, so the first of two columns with the same number is the
        // one indexes find.
        byNumber.emplace(t.layout[i].number, sorted.schema.columns.size());
        sorted.schema.columns.push_back(std::move(t.schema.columns[i]));
        sorted.layout.push_back(t.layout[i]);
    }
    for (IndexInfo& ix : t.schema.indexes) {
        for (const auto& [number, asc] : real[static_cast<size_t>(ix.realIndex)].columns) {
            // Numbers may have gaps, so they cannot serve as positions directly. A number with no
            // column fails the whole definition rather than dropping part of an index key.
            auto it = byNumber.find(number);
            if (it == byNumber.end())
                return Status::Damaged("An index refers to a column that does not exist.");
            ix.columns.push_back(IndexColumnInfo{it->second, asc});
        }
    }
    sorted.schema.indexes = std::move(t.schema.indexes);
    *out = std::move(sorted);
    return Status::Ok();
}

// Follows the chain from `page`, joins the pages and parses the result. *out is set only when all
// of that succeeds.
Status ReadTableDef(PageFile& file, uint32_t page, uint16_t dbCodePage,
                    std::shared_ptr<const TableDef>* out) {
    const format::Layout& l = file.layout();
    // Page 0 marks the end of a chain, so as a start it would skip the loop and leave nothing to
    // parse.
    if (page == 0)
        return Status::Damaged("A table definition is said to start on page 0.");
    std::vector<uint8_t> def;
    std::unordered_set<uint32_t> seen;
    uint32_t next = page;
    while (next != 0) {
        // A page met twice would otherwise be appended again and again without end.
        if (!seen.insert(next).second)
            return Status::Damaged("The pages of a table definition form a cycle.");
        // The current page is already counted, so in a file of 10 pages an 11th distinct number is
        // refused before it is read. This also bounds the size of the buffer.
        if (seen.size() > file.pageCount())
            return Status::Damaged("A table definition is longer than the file.");
        PageRef p;
        QVX_RETURN_IF_ERROR(file.Read(next, &p));
        if ((*p)[0] != static_cast<uint8_t>(format::PageType::kTableDef))
            return Status::Damaged("A table definition continues on a page of another kind.");
        // The first page counts whole; continuation pages after their header.
        const size_t skip = def.empty() ? 0 : 8;
        // Layout offsets count from the start of the first page, so its header must stay, while
        // later headers would break up the entries that run across pages. Three pages of 4096
        // bytes give 4096 + 4088 + 4088 = 12272 bytes.
        def.insert(def.end(), p->begin() + static_cast<std::ptrdiff_t>(skip), p->end());
        next = format::U32(p->data() + l.tdefNextPageOffset);
    }
    auto t = std::make_shared<TableDef>();
    QVX_RETURN_IF_ERROR(ParseTableDef(l, def, dbCodePage, t.get()));
    // Set after parsing, because ParseTableDef replaces the whole object and would clear it.
    t->page = page;
    *out = std::move(t);
    return Status::Ok();
}

}  // namespace qvx::jet
