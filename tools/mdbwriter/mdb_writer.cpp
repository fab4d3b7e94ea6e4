#include "mdb_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <span>

#include "jet/format/bytes.h"
#include "jet/format/header.h"
#include "jet/format/rc4.h"
#include "jet/index_key.h"
#include "page_store.h"

namespace qvx::mdbwriter {

namespace fmt = jet::format;
using fmt::ColumnType;

namespace {

// Query object ids: in the catalog's own range, apart from table ids (which
// are definition pages).
int32_t QueryId(size_t k) {
    return fmt::kCatalogRootId + 0x100 + static_cast<int32_t>(k);
}

// Values up to this many bytes stay in their row, as Access keeps short memos.
constexpr size_t kInlineLongValueMax = 64;
// Access compresses memo text only up to this many characters.
constexpr size_t kCompressibleMemoMax = 1024;
constexpr size_t kMaxPasswordChars = 20;
constexpr uint16_t kJet3CodePage = 1252;

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
    if (b.size() < at + n)
        b.resize(at + n);
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append(std::vector<uint8_t>& b, uint64_t v, size_t n) {
    Put(b, b.size(), v, n);
}

std::vector<uint8_t> Utf16(const std::u16string& s) {
    std::vector<uint8_t> out;
    out.reserve(s.size() * 2);
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// Jet 4 text as Access stores it in a column marked for compression: the
// one-byte form when every character has a zero high byte and that is
// shorter, else UTF-16 (after the marker and a switch to the two-byte mode
// when the text itself begins with the bytes of the marker).
std::vector<uint8_t> EncodeText(const std::u16string& s, bool compress) {
    const bool narrow =
        std::all_of(s.begin(), s.end(), [](char16_t c) { return c > 0 && c < 0x100; });
    if (compress && narrow && s.size() > 2) {
        std::vector<uint8_t> out{fmt::kCompressedTextMarker[0], fmt::kCompressedTextMarker[1]};
        for (char16_t c : s) out.push_back(static_cast<uint8_t>(c));
        return out;
    }
    std::vector<uint8_t> out = Utf16(s);
    if (out.size() >= 2 && out[0] == fmt::kCompressedTextMarker[0] &&
        out[1] == fmt::kCompressedTextMarker[1]) {
        out.insert(out.begin(), {fmt::kCompressedTextMarker[0], fmt::kCompressedTextMarker[1], 0});
    }
    return out;
}

// Characters of code page 1252 at bytes 0x80 to 0x9F (0: the byte is undefined there); the
// other bytes are the Latin-1 characters of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Jet 3 text: code page 1252 bytes. False when a character is not in that code page, as a
// text stored in a stand-in would not read back as written.
bool EncodeCp1252(const std::u16string& s, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(s.size());
    for (char16_t c : s) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out->push_back(static_cast<uint8_t>(c));
            continue;
        }
        const char16_t* at = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
        if (at == std::end(kCp1252High))
            return false;
        out->push_back(static_cast<uint8_t>(0x80 + (at - std::begin(kCp1252High))));
    }
    return true;
}

bool IsLong(ColumnType t) {
    return t == ColumnType::kMemo || t == ColumnType::kOle;
}
bool IsVariable(ColumnType t) {
    return t == ColumnType::kText || t == ColumnType::kBinary || IsLong(t);
}
bool IsText(ColumnType t) {
    return t == ColumnType::kText || t == ColumnType::kMemo;
}

bool Supported(ColumnType t) {
    switch (t) {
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
        case ColumnType::kOle:
        case ColumnType::kGuid:
        case ColumnType::kBinary:
            return true;
        default:
            return false;
    }
}

Status Invalid(std::string message) {
    return Status::Error(qvx::kErrNotSupported, std::move(message));
}

Status Jet3Text(const std::u16string& s, std::vector<uint8_t>* out) {
    if (!EncodeCp1252(s, out))
        return Invalid("A Jet 3 text holds a character code page 1252 does not have.");
    return Status::Ok();
}

// Jet 3 rows keep one-byte variable offsets, with a jump table entry for each 256 bytes of
// the row: the entries a row of `bare` bytes without them needs, as readers count them from
// the whole row's length.
size_t Jet3JumpCount(size_t bare) {
    size_t jumps = 0;
    while ((bare + jumps - 1) / 256 > jumps) ++jumps;
    return jumps;
}

// Jump entries past the data's end are fillers naming no offset (0xFF): a reader passes over
// the last one only, and the others name none but with 255 variable columns, whose data's end
// is offset 255.
bool Jet3OffsetsReadable(size_t dataEnd, size_t jumps, size_t varCount) {
    return jumps <= dataEnd / 256 + 1 || varCount < 0xFF;
}

// The offsets of a Jet 3 row after its data: the data's end first, then the columns' last to
// first, the jump table (last entry first; entry j names the first offset at or past
// 256 * (j + 1)) and the column count.
void AppendJet3Offsets(std::vector<uint8_t>& row, const std::vector<uint16_t>& offsets,
                       size_t jumps) {
    std::vector<size_t> all(offsets.begin(), offsets.end());
    all.push_back(row.size());
    for (size_t i = all.size(); i-- > 0;) row.push_back(static_cast<uint8_t>(all[i]));
    for (size_t j = jumps; j-- > 0;) {
        uint8_t first = 0xFF;  // a filler: no offset reaches it
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] >= 256 * (j + 1)) {
                first = static_cast<uint8_t>(i);
                break;
            }
        row.push_back(first);
    }
    row.push_back(static_cast<uint8_t>(offsets.size()));
}

// Where a column's value goes in a row.
struct Placement {
    uint16_t fixedOffset = 0;
    uint16_t varIndex = 0;
    uint16_t length = 0;  // as stored in the definition
};

// One data page (or long value page) being filled.
class PageBuilder {
  public:
    PageBuilder(const fmt::Layout& layout, uint32_t number, uint32_t owner, bool longValues)
        : layout_(&layout), page_(layout.pageSize, 0), number_(number) {
        page_[0] = static_cast<uint8_t>(fmt::PageType::kData);
        page_[1] = 0x01;
        if (longValues) {
            std::memcpy(page_.data() + layout.dataTableDefOffset, fmt::kLongValueTag, 4);
        } else {
            Put(page_, layout.dataTableDefOffset, owner, 4);
        }
        top_ = layout.pageSize;
    }
    uint32_t number() const { return number_; }
    uint32_t rows() const { return rows_; }
    bool Fits(size_t bytes) const {
        return rows_ < fmt::kMaxRowsPerPage && bytes <= top_ &&
               top_ - bytes >= fmt::RowOffsetPosition(*layout_, rows_ + 1);
    }
    // The largest row an empty page takes.
    static size_t Capacity(const fmt::Layout& layout) {
        return layout.pageSize - fmt::RowOffsetPosition(layout, 1);
    }
    uint8_t Add(std::span<const uint8_t> bytes) {
        top_ -= static_cast<uint32_t>(bytes.size());
        std::memcpy(page_.data() + top_, bytes.data(), bytes.size());
        Put(page_, fmt::RowOffsetPosition(*layout_, rows_), top_, 2);
        ++rows_;
        Put(page_, layout_->dataRowCountOffset, rows_, 2);
        return static_cast<uint8_t>(rows_ - 1);
    }
    const std::vector<uint8_t>& Finish() {
        Put(page_, fmt::kDataFreeSpaceOffset, top_ - fmt::RowOffsetPosition(*layout_, rows_), 2);
        return page_;
    }

  private:
    const fmt::Layout* layout_;
    std::vector<uint8_t> page_;
    uint32_t number_;
    uint32_t rows_ = 0;
    uint32_t top_;
};

// The pages a table owns, one bit per page of the file.
class PageSet {
  public:
    void Add(uint32_t page) {
        if (bits_.size() <= page / 8)
            bits_.resize(page / 8 + 1, 0);
        bits_[page / 8] |= static_cast<uint8_t>(1u << (page % 8));
        lo_ = std::min(lo_, page);
        hi_ = std::max(hi_, page);
        any_ = true;
    }
    bool Has(uint32_t page) const {
        return page / 8 < bits_.size() && (bits_[page / 8] & (1u << (page % 8))) != 0;
    }
    bool empty() const { return !any_; }
    uint32_t lo() const { return lo_; }
    uint32_t hi() const { return hi_; }

  private:
    std::vector<uint8_t> bits_;
    uint32_t lo_ = UINT32_MAX, hi_ = 0;
    bool any_ = false;
};

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

}  // namespace

class Writer::Impl {
  public:
    Status Open(const std::string& path, const DatabaseOptions& options);
    Status AddTable(const TableDefinition& def, bool system, TableHandle* out);
    Status AddRow(TableHandle table, const std::vector<Value>& row);
    bool IsUserTable(TableHandle t) const { return t < tables_.size() && !tables_[t].system; }
    Status AddQuery(const QueryDefinition& def);
    Status AddRelationship(const RelationshipDefinition& def);
    Status Finish();
    uint64_t rowCount(TableHandle t) const { return t < tables_.size() ? tables_[t].rows : 0; }

  private:
    // One index's entries, gathered as rows come and written as a tree by Finish: the keys
    // end to end, and for each entry where its key starts and its row.
    struct IndexTree {
        std::vector<jet::KeyColumn> columns;
        std::vector<size_t> fields;  // column of each key field
        bool ignoreNulls = false;
        // False once a key holds what the writer cannot encode as Access does (a character
        // outside U+0000 to U+00FF): the index is then written without a tree.
        bool encodable = true;
        std::vector<uint8_t> keys;
        std::vector<uint32_t> starts;  // one more than entries
        std::vector<uint32_t> rows;    // page << 8 | row number
        size_t block = 0;              // where its real index block is in the definition
        PageSet pages;
    };
    struct Table {
        TableDefinition def;
        std::vector<IndexTree> indexes;
        bool system = false;
        std::vector<Placement> place;
        uint16_t fixedSize = 0;
        uint16_t varCount = 0;
        std::vector<uint32_t> tdefPages;
        std::vector<uint8_t> tdef;  // the whole definition; counts and maps patched by Finish
        std::optional<PageBuilder> page;
        PageSet owned;
        uint64_t rows = 0;
    };
    struct Cell {  // a value encoded for its row
        bool present = false;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> longData;  // Memo/OLE data not kept in the row
        uint32_t longKind = 0;
    };

    Status EncodeCell(const ColumnDef& c, const Value& v, Cell* out) const;
    Status WriteLongValue(Cell* cell);
    Status FlushPage(Table& t);
    Status BuildDefinition(Table& t);
    void AddIndexEntries(Table& t, const std::vector<Value>& values, uint32_t rowPointer);
    Status WriteIndexTree(Table& t, IndexTree& ix, std::vector<PageBuilder>& mapPages);
    Status WriteMap(const PageSet& pages, std::vector<PageBuilder>& mapPages, uint32_t* pointer);
    Status WriteDefinition(Table& t, uint32_t usedMap, uint32_t freeMap);
    Status WriteUsageMaps(Table& t, std::vector<PageBuilder>& mapPages, uint32_t* used,
                          uint32_t* freeMap);
    Status AddMapRow(std::vector<PageBuilder>& mapPages, std::span<const uint8_t> row,
                     uint32_t* pointer);
    std::vector<uint8_t> Properties(const Table& t) const;
    Status WriteCatalog();
    Status WriteQueries();
    Status WriteHeader();

    // Names and the password as the file stores them (checked before they get here).
    std::vector<uint8_t> TextBytes(const std::u16string& name) const {
        std::vector<uint8_t> out;
        if (!layout_.jet3)
            return Utf16(name);
        EncodeCp1252(name, &out);
        return out;
    }
    bool Storable(const std::u16string& text) const {
        std::vector<uint8_t> ignored;
        return !layout_.jet3 || EncodeCp1252(text, &ignored);
    }

    DatabaseOptions options_;
    fmt::Layout layout_ = fmt::kJet4Layout;
    uint32_t databaseKey_ = 0;         // non-zero only in an encrypted file
    std::vector<uint8_t> descriptor_;  // its encryption descriptor
    PageStore store_;
    std::vector<Table> tables_;
    std::vector<QueryDefinition> queries_;
    std::optional<PageBuilder> lvPage_;
    bool finished_ = false;
    TableHandle objects_ = 0, aces_ = 0, sysQueries_ = 0, relationships_ = 0;
};

namespace {

TableDefinition ObjectsDefinition() {
    using T = ColumnType;
    return {u"MSysObjects",
            {{u"Id", T::kLong},
             {u"ParentId", T::kLong},
             {u"Name", T::kText, 128},
             {u"Type", T::kInteger},
             {u"DateCreate", T::kDateTime},
             {u"DateUpdate", T::kDateTime},
             {u"Owner", T::kBinary, 255},
             {u"Flags", T::kLong},
             {u"Database", T::kMemo},
             {u"Connect", T::kMemo},
             {u"ForeignName", T::kText, 128},
             {u"RmtInfoShort", T::kBinary, 255},
             {u"RmtInfoLong", T::kOle},
             {u"Lv", T::kOle},
             {u"LvProp", T::kOle},
             {u"LvModule", T::kOle},
             {u"LvExtra", T::kOle}},
            {}};
}

TableDefinition AcesDefinition() {
    using T = ColumnType;
    return {u"MSysACEs",
            {{u"ACM", T::kLong},
             {u"FInheritable", T::kBoolean},
             {u"ObjectId", T::kLong},
             {u"SID", T::kBinary, 255}},
            {}};
}

TableDefinition QueriesDefinition() {
    using T = ColumnType;
    return {u"MSysQueries",
            {{u"Attribute", T::kByte},
             {u"Expression", T::kMemo},
             {u"Flag", T::kInteger},
             {u"LvExtra", T::kOle},
             {u"Name1", T::kText, 255},
             {u"Name2", T::kText, 255},
             {u"ObjectId", T::kLong},
             {u"Order", T::kBinary, 255}},
            {}};
}

TableDefinition RelationshipsDefinition() {
    using T = ColumnType;
    return {u"MSysRelationships",
            {{u"ccolumn", T::kLong},
             {u"grbit", T::kLong},
             {u"icolumn", T::kLong},
             {u"szColumn", T::kText, 64},
             {u"szObject", T::kText, 64},
             {u"szReferencedColumn", T::kText, 64},
             {u"szReferencedObject", T::kText, 64},
             {u"szRelationship", T::kText, 64}},
            {}};
}

}  // namespace

Status Writer::Impl::Open(const std::string& path, const DatabaseOptions& options) {
    const bool ace = options.version >= fmt::Version::kAce12 &&
                     options.version <= fmt::Version::kAce17;
    const bool jet3 = options.version == fmt::Version::kJet3;
    if (!ace && !jet3 && options.version != fmt::Version::kJet4)
        return Invalid("The writer writes Jet 3, Jet 4 and ACE files.");
    layout_ = fmt::LayoutFor(options.version);
    if (jet3 && !Storable(options.password))
        return Invalid("A Jet 3 database's password is in code page 1252.");
    if (options.encryption) {
        if (!ace || options.password.empty())
            return Invalid("Only an ACE file with a password is encrypted.");
        if (options.password.size() > fmt::kMaxOfficePasswordLength)
            return Invalid("An encrypted database's password has at most 255 characters.");
    } else if (options.password.size() > kMaxPasswordChars) {
        return Invalid("A database password has at most 20 characters.");
    }
    options_ = options;
    QVX_RETURN_IF_ERROR(store_.Open(path, layout_.pageSize));
    if (options.encryption) {
        // Salts, the database key and the agile scheme's key are random, as Access makes them.
        std::random_device device;
        const fmt::RandomFill fill = [&](std::span<uint8_t> bytes) {
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(device());
        };
        uint8_t key[4] = {};
        while ((databaseKey_ = fmt::U32(key)) == 0) fill(key);
        std::unique_ptr<fmt::PageCipher> cipher;
        const fmt::CryptResult r = fmt::BuildOfficeEncryption(
            *options.encryption, options.password, databaseKey_, fill, &descriptor_, &cipher);
        if (!r.ok())
            return Invalid(r.detail);
        if (fmt::kEncryptionInfoOffsetAce + 2 + descriptor_.size() > layout_.pageSize)
            return Invalid("The encryption descriptor does not fit the header page.");
        store_.SetCipher(std::move(cipher));
    }
    store_.Allocate();  // 0: header
    store_.Allocate();  // 1: usage maps
    // The catalog's definition is on page 2, where every reader looks for it.
    QVX_RETURN_IF_ERROR(AddTable(ObjectsDefinition(), true, &objects_));
    if (tables_[objects_].tdefPages.front() != fmt::kCatalogTableDefPage)
        return Status::Error(qvx::kErrIoError, "The catalog definition is not on page 2.");
    QVX_RETURN_IF_ERROR(AddTable(AcesDefinition(), true, &aces_));
    QVX_RETURN_IF_ERROR(AddTable(QueriesDefinition(), true, &sysQueries_));
    QVX_RETURN_IF_ERROR(AddTable(RelationshipsDefinition(), true, &relationships_));
    return Status::Ok();
}

Status Writer::Impl::AddTable(const TableDefinition& def, bool system, TableHandle* out) {
    if (finished_)
        return Invalid("The database is finished.");
    if (def.name.empty() || def.name.size() > 64)
        return Invalid("A table name has 1 to 64 characters.");
    const bool storable = Storable(def.name) &&
                          Storable(def.description) &&
                          std::all_of(def.columns.begin(), def.columns.end(),
                                      [&](const ColumnDef& c) {
                                          return Storable(c.name) && Storable(c.defaultValue) &&
                                                 Storable(c.validationRule) &&
                                                 Storable(c.validationText) &&
                                                 Storable(c.description);
                                      }) &&
                          std::all_of(def.indexes.begin(), def.indexes.end(),
                                      [&](const IndexDef& ix) { return Storable(ix.name); });
    if (!storable)
        return Invalid("A Jet 3 database's names are in code page 1252.");
    for (const Table& t : tables_)
        if (Lower(t.def.name) == Lower(def.name))
            return Invalid("Two tables have the same name.");
    if (def.columns.empty() || def.columns.size() > 255)
        return Invalid("A table has 1 to 255 columns.");
    std::set<std::u16string> names;
    Table t;
    t.def = def;
    t.system = system;
    for (const ColumnDef& c : def.columns) {
        if (c.name.empty() || c.name.size() > 64 || !names.insert(Lower(c.name)).second)
            return Invalid("Column names have 1 to 64 characters and differ.");
        if (!Supported(c.type))
            return Invalid("The writer does not write columns of this type.");
        Placement p;
        if (c.type == ColumnType::kText || c.type == ColumnType::kBinary) {
            if (c.size < 1 || c.size > 255)
                return Invalid("Text and Binary columns have a size of 1 to 255.");
            // Jet 3 text is a byte a character.
            const bool wide = c.type == ColumnType::kText && !layout_.jet3;
            p.length = static_cast<uint16_t>(wide ? 2 * c.size : c.size);
        } else if (c.type == ColumnType::kBoolean) {
            p.length = 1;
        } else {
            p.length = fmt::FixedColumnSize(c.type);
        }
        if (IsVariable(c.type)) {
            p.varIndex = t.varCount++;
        } else {
            p.fixedOffset = t.fixedSize;
            t.fixedSize = static_cast<uint16_t>(t.fixedSize + fmt::FixedColumnSize(c.type));
        }
        t.place.push_back(p);
    }
    std::set<std::u16string> indexNames;
    bool primary = false;
    for (const IndexDef& ix : def.indexes) {
        if (ix.name.empty() || ix.name.size() > 64 || !indexNames.insert(Lower(ix.name)).second)
            return Invalid("Index names have 1 to 64 characters and differ.");
        if (ix.columns.empty() || ix.columns.size() > fmt::kIndexMaxColumns)
            return Invalid("An index has 1 to 10 columns.");
        if (ix.primary && primary)
            return Invalid("A table has at most one primary key.");
        primary = primary || ix.primary;
        for (const IndexColumnDef& ic : ix.columns) {
            const bool found =
                std::any_of(def.columns.begin(), def.columns.end(),
                            [&](const ColumnDef& c) { return Lower(c.name) == Lower(ic.column); });
            if (!found)
                return Invalid("An index names a column the table does not have.");
        }
    }
    QVX_RETURN_IF_ERROR(BuildDefinition(t));
    // Rows must fit a page even when every value is at its longest in the row.
    tables_.push_back(std::move(t));
    *out = tables_.size() - 1;
    return Status::Ok();
}

Status Writer::Impl::BuildDefinition(Table& t) {
    const TableDefinition& def = t.def;
    const size_t nIdx = def.indexes.size();
    std::vector<uint8_t> d(layout_.tdefHeaderSize, 0);
    d[0] = static_cast<uint8_t>(fmt::PageType::kTableDef);
    d[1] = 0x01;
    if (layout_.jet3) {
        d[2] = 'V';
        d[3] = 'C';
    }
    d[layout_.tdefTableTypeOffset] = t.system ? fmt::kTableTypeSystem : fmt::kTableTypeUser;
    Put(d, layout_.tdefMaxColsOffset, def.columns.size(), 2);
    Put(d, layout_.tdefVarColsOffset, t.varCount, 2);
    Put(d, layout_.tdefColsOffset, def.columns.size(), 2);
    Put(d, layout_.tdefIndexesOffset, nIdx, 4);
    Put(d, layout_.tdefRealIndexesOffset, nIdx, 4);
    d.resize(d.size() + nIdx * layout_.tdefRealIndexEntrySize, 0);
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        const Placement& p = t.place[i];
        std::vector<uint8_t> e(layout_.colEntrySize, 0);
        e[layout_.colTypeOffset] = static_cast<uint8_t>(c.type);
        Put(e, layout_.colNumberOffset, i, 2);
        Put(e, layout_.colVarIndexOffset, p.varIndex, 2);
        Put(e, layout_.jet3 ? 5 : 9, i, 2);  // the column number again
        Put(e, layout_.colFixedOffsetOffset, p.fixedOffset, 2);
        Put(e, layout_.colLengthOffset, p.length, 2);
        uint8_t flags = fmt::kColumnUpdatable;
        if (!IsVariable(c.type))
            flags |= fmt::kColumnFixed;
        e[layout_.colFlagsOffset] = flags;
        if (IsText(c.type)) {
            Put(e, layout_.colSortOrderOffset, fmt::kSortOrderGeneral, 2);
            if (layout_.jet3)
                Put(e, layout_.colCodePageOffset, kJet3CodePage, 2);
            else
                e[layout_.colExtFlagsOffset] = fmt::kColumnCompressedUnicode;
        }
        d.insert(d.end(), e.begin(), e.end());
    }
    auto name = [&](const std::u16string& n) {
        const std::vector<uint8_t> b = TextBytes(n);
        Append(d, b.size(), layout_.nameLengthSize);
        d.insert(d.end(), b.begin(), b.end());
    };
    for (const ColumnDef& c : def.columns) name(c.name);
    auto columnNumber = [&](const std::u16string& n) {
        for (size_t i = 0; i < def.columns.size(); ++i)
            if (Lower(def.columns[i].name) == Lower(n))
                return i;
        return size_t{0};
    };
    for (const IndexDef& ix : def.indexes) {
        IndexTree tree;
        tree.block = d.size();
        tree.ignoreNulls = ix.ignoreNulls;
        tree.starts.push_back(0);
        for (const IndexColumnDef& c : ix.columns) {
            const size_t field = columnNumber(c.column);
            tree.fields.push_back(field);
            tree.columns.push_back(
                {def.columns[field].type, !c.descending,
                 layout_.jet3 ? jet::TextOrder::kJet3General : jet::TextOrder::kJet4General});
        }
        t.indexes.push_back(std::move(tree));
        std::vector<uint8_t> b(layout_.realIndexBlockSize, 0);
        for (size_t j = 0; j < static_cast<size_t>(fmt::kIndexMaxColumns); ++j) {
            const size_t at = layout_.realIndexColumnsOffset + 3 * j;
            if (j < ix.columns.size()) {
                Put(b, at, columnNumber(ix.columns[j].column), 2);
                b[at + 2] = ix.columns[j].descending ? fmt::kIndexColumnDescending
                                                     : fmt::kIndexColumnAscending;
            } else {
                Put(b, at, fmt::kIndexNoColumn, 2);
            }
        }
        uint8_t flags = 0;
        if (ix.primary || ix.unique)
            flags |= fmt::kIndexUnique;
        if (ix.ignoreNulls)
            flags |= fmt::kIndexIgnoreNulls;
        if (ix.primary)
            flags |= fmt::kIndexRequired;
        b[layout_.realIndexFlagsOffset] = flags;
        d.insert(d.end(), b.begin(), b.end());
    }
    for (size_t k = 0; k < nIdx; ++k) {
        std::vector<uint8_t> e(layout_.logicalIndexEntrySize, 0);
        Put(e, layout_.logicalIndexNumberOffset, k, 4);
        Put(e, layout_.logicalIndexRealOffset, k, 4);
        Put(e, layout_.logicalIndexRelIndexOffset, 0xFFFFFFFFu, 4);
        e[layout_.logicalIndexTypeOffset] = def.indexes[k].primary ? fmt::kIndexTypePrimary : 0;
        d.insert(d.end(), e.begin(), e.end());
    }
    for (const IndexDef& ix : def.indexes) name(ix.name);
    Append(d, fmt::kIndexNoColumn, 2);  // no per-column long value maps
    Put(d, fmt::kTdefLengthOffset, d.size(), 4);

    // The first page holds a whole page of the definition, each further page
    // its rest after the page header.
    const size_t pageSize = layout_.pageSize;
    size_t pages = 1;
    if (d.size() > pageSize)
        pages += (d.size() - pageSize + pageSize - fmt::kTdefContinuationHeader - 1) /
                 (pageSize - fmt::kTdefContinuationHeader);
    for (size_t k = 0; k < pages; ++k) t.tdefPages.push_back(store_.Allocate());
    t.tdef = std::move(d);
    return Status::Ok();
}

Status Writer::Impl::WriteDefinition(Table& t, uint32_t usedMap, uint32_t freeMap) {
    std::vector<uint8_t>& d = t.tdef;
    Put(d, layout_.tdefRowCountOffset, t.rows, 4);
    Put(d, layout_.tdefUsageMapOffset, usedMap, 4);
    Put(d, layout_.tdefUsageMapOffset + fmt::kTdefFreeMapFollows, freeMap, 4);
    const size_t pageSize = layout_.pageSize;
    size_t at = 0;
    for (size_t k = 0; k < t.tdefPages.size(); ++k) {
        std::vector<uint8_t> page(pageSize, 0);
        size_t body = 0, n = 0;
        if (k == 0) {
            n = std::min(d.size(), pageSize);
            std::memcpy(page.data(), d.data(), n);
        } else {
            page[0] = static_cast<uint8_t>(fmt::PageType::kTableDef);
            page[1] = 0x01;
            body = fmt::kTdefContinuationHeader;
            n = std::min(d.size() - at, pageSize - body);
            std::memcpy(page.data() + body, d.data() + at, n);
        }
        at += n;
        const uint32_t next = k + 1 < t.tdefPages.size() ? t.tdefPages[k + 1] : 0;
        Put(page, layout_.tdefNextPageOffset, next, 4);
        if (layout_.jet3) {
            page[2] = 'V';
            page[3] = 'C';
        } else {
            Put(page, 2, pageSize - body - n, 2);  // free space on this page
        }
        QVX_RETURN_IF_ERROR(store_.Write(t.tdefPages[k], page));
    }
    return Status::Ok();
}

Status Writer::Impl::EncodeCell(const ColumnDef& c, const Value& v, Cell* out) const {
    out->present = !std::holds_alternative<std::monostate>(v);
    if (!out->present) {
        if (c.required)
            return Invalid("A required column is given no value.");
        return Status::Ok();
    }
    auto mismatch = [] { return Invalid("A value does not have its column's type."); };
    auto raw = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out->bytes.assign(b, b + n);
    };
    switch (c.type) {
        case ColumnType::kBoolean: {
            const bool* b = std::get_if<bool>(&v);
            if (!b)
                return mismatch();
            out->present = *b;  // Booleans are their null mask bit
            return Status::Ok();
        }
        case ColumnType::kByte: {
            const uint8_t* x = std::get_if<uint8_t>(&v);
            if (!x)
                return mismatch();
            raw(x, 1);
            return Status::Ok();
        }
        case ColumnType::kInteger: {
            const int16_t* x = std::get_if<int16_t>(&v);
            if (!x)
                return mismatch();
            Put(out->bytes, 0, static_cast<uint16_t>(*x), 2);
            return Status::Ok();
        }
        case ColumnType::kLong: {
            const int32_t* x = std::get_if<int32_t>(&v);
            if (!x)
                return mismatch();
            Put(out->bytes, 0, static_cast<uint32_t>(*x), 4);
            return Status::Ok();
        }
        case ColumnType::kCurrency: {
            const qvx::Currency* x = std::get_if<qvx::Currency>(&v);
            if (!x)
                return mismatch();
            Put(out->bytes, 0, static_cast<uint64_t>(x->tenThousandths), 8);
            return Status::Ok();
        }
        case ColumnType::kSingle: {
            const float* x = std::get_if<float>(&v);
            if (!x)
                return mismatch();
            uint32_t bits;
            std::memcpy(&bits, x, 4);
            Put(out->bytes, 0, bits, 4);
            return Status::Ok();
        }
        case ColumnType::kDouble:
        case ColumnType::kDateTime: {
            double d;
            if (const double* x = std::get_if<double>(&v); x && c.type == ColumnType::kDouble)
                d = *x;
            else if (const qvx::Date* y = std::get_if<qvx::Date>(&v);
                     y && c.type == ColumnType::kDateTime)
                d = y->oaDate;
            else
                return mismatch();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            Put(out->bytes, 0, bits, 8);
            return Status::Ok();
        }
        case ColumnType::kGuid: {
            const qvx::Guid* g = std::get_if<qvx::Guid>(&v);
            if (!g)
                return mismatch();
            raw(g->bytes.data(), g->bytes.size());
            return Status::Ok();
        }
        case ColumnType::kText: {
            const std::u16string* s = std::get_if<std::u16string>(&v);
            if (!s)
                return mismatch();
            if (s->size() > c.size)
                return Invalid("A text is longer than its column.");
            if (layout_.jet3)
                return Jet3Text(*s, &out->bytes);
            out->bytes = EncodeText(*s, true);
            return Status::Ok();
        }
        case ColumnType::kBinary: {
            const qvx::Binary* b = std::get_if<qvx::Binary>(&v);
            if (!b)
                return mismatch();
            if (b->bytes.size() > c.size)
                return Invalid("A binary value is longer than its column.");
            out->bytes = b->bytes;
            return Status::Ok();
        }
        case ColumnType::kMemo:
        case ColumnType::kOle: {
            std::vector<uint8_t> data;
            if (const std::u16string* s = std::get_if<std::u16string>(&v);
                s && c.type == ColumnType::kMemo && layout_.jet3)
                QVX_RETURN_IF_ERROR(Jet3Text(*s, &data));
            else if (s && c.type == ColumnType::kMemo)
                data = EncodeText(*s, s->size() <= kCompressibleMemoMax);
            else if (const qvx::Binary* b = std::get_if<qvx::Binary>(&v);
                     b && c.type == ColumnType::kOle)
                data = b->bytes;
            else
                return mismatch();
            if (data.size() > fmt::kLongValueLengthMask)
                return Invalid("A long value is longer than the format stores.");
            // A zero-length value stores no reference at all.
            if (data.empty())
                return Status::Ok();
            const uint32_t n = static_cast<uint32_t>(data.size());
            if (data.size() <= kInlineLongValueMax) {
                Put(out->bytes, 0, fmt::kLongValueInline | n, 4);
                Put(out->bytes, 4, 0, 8);
                out->bytes.insert(out->bytes.end(), data.begin(), data.end());
                return Status::Ok();
            }
            out->longKind =
                data.size() <= PageBuilder::Capacity(layout_) ? fmt::kLongValueSinglePage : 0;
            Put(out->bytes, 0, out->longKind | n, 4);
            Put(out->bytes, 4, 0, 8);  // pointer filled in when written
            out->longData = std::move(data);
            return Status::Ok();
        }
        default:
            return Invalid("The writer does not write columns of this type.");
    }
}

Status Writer::Impl::WriteLongValue(Cell* cell) {
    const std::vector<uint8_t>& data = cell->longData;
    uint32_t pointer = 0;
    if (cell->longKind == fmt::kLongValueSinglePage) {
        if (lvPage_ && !lvPage_->Fits(data.size())) {
            QVX_RETURN_IF_ERROR(store_.Write(lvPage_->number(), lvPage_->Finish()));
            lvPage_.reset();
        }
        if (!lvPage_)
            lvPage_.emplace(layout_, store_.Allocate(), 0, true);
        const uint8_t row = lvPage_->Add(data);
        pointer = (lvPage_->number() << 8) | row;
    } else {
        // A chain on pages of its own, handed out in a row so that each part
        // knows where the next one is.
        const size_t per = PageBuilder::Capacity(layout_) - fmt::kLongValueChainPointerSize;
        const size_t parts = (data.size() + per - 1) / per;
        const uint32_t first = store_.pageCount();
        for (size_t k = 0; k < parts; ++k) store_.Allocate();
        for (size_t k = 0; k < parts; ++k) {
            const uint32_t number = first + static_cast<uint32_t>(k);
            PageBuilder page(layout_, number, 0, true);
            std::vector<uint8_t> row;
            Append(row, k + 1 < parts ? (number + 1) << 8 : 0u, 4);
            const size_t from = k * per;
            const size_t n = std::min(per, data.size() - from);
            row.insert(row.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.begin() + static_cast<std::ptrdiff_t>(from + n));
            page.Add(row);
            QVX_RETURN_IF_ERROR(store_.Write(number, page.Finish()));
        }
        pointer = first << 8;
    }
    Put(cell->bytes, 4, pointer, 4);
    return Status::Ok();
}

Status Writer::Impl::FlushPage(Table& t) {
    if (!t.page)
        return Status::Ok();
    QVX_RETURN_IF_ERROR(store_.Write(t.page->number(), t.page->Finish()));
    t.page.reset();
    return Status::Ok();
}

Status Writer::Impl::AddRow(TableHandle handle, const std::vector<Value>& values) {
    if (finished_)
        return Invalid("The database is finished.");
    if (handle >= tables_.size())
        return Invalid("No such table.");
    Table& t = tables_[handle];
    const auto& cols = t.def.columns;
    if (values.size() != cols.size())
        return Invalid("A row has a value for each column.");
    std::vector<Cell> cells(cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        QVX_RETURN_IF_ERROR(EncodeCell(cols[i], values[i], &cells[i]));

    // Null mask, fixed area, variable data in var index order, then the
    // offsets (last first), their count and the mask.
    std::vector<uint8_t> row(layout_.rowCountSize + t.fixedSize, 0);
    Put(row, 0, cols.size(), layout_.rowCountSize);
    std::vector<uint8_t> mask((cols.size() + 7) / 8, 0);
    std::vector<uint16_t> varOffsets(t.varCount, 0);
    size_t varBytes = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cells[i].present)
            mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        if (IsVariable(cols[i].type))
            varBytes += cells[i].bytes.size();
    }
    auto jumps = [&] {
        return Jet3JumpCount(row.size() + varBytes + t.varCount + 2u + mask.size());
    };
    auto length = [&] {
        const size_t dataEnd = row.size() + varBytes;
        if (t.varCount == 0)
            return dataEnd + mask.size();
        if (!layout_.jet3)
            return dataEnd + mask.size() + 2u * t.varCount + 4u;
        return dataEnd + t.varCount + 2u + mask.size() + jumps();
    };
    // Short long values that leave the row no room move to a long value
    // page, longest first.
    while (length() > PageBuilder::Capacity(layout_)) {
        Cell* longest = nullptr;
        for (size_t i = 0; i < cols.size(); ++i) {
            Cell& c = cells[i];
            const bool inlined = IsLong(cols[i].type) && c.longData.empty() &&
                                 c.bytes.size() > fmt::kLongValueHeaderSize;
            if (inlined && (!longest || c.bytes.size() > longest->bytes.size()))
                longest = &c;
        }
        if (!longest)
            break;
        const size_t n = longest->bytes.size() - fmt::kLongValueHeaderSize;
        longest->longData.assign(longest->bytes.begin() + fmt::kLongValueHeaderSize,
                                 longest->bytes.end());
        longest->longKind = fmt::kLongValueSinglePage;
        longest->bytes.resize(fmt::kLongValueHeaderSize);
        Put(longest->bytes, 0, fmt::kLongValueSinglePage | static_cast<uint32_t>(n), 4);
        varBytes -= n;
    }
    if (length() > PageBuilder::Capacity(layout_))
        return Invalid("A row is longer than a page holds.");
    const size_t jumpCount = jumps();
    if (layout_.jet3 && t.varCount > 0 &&
        !Jet3OffsetsReadable(row.size() + varBytes, jumpCount, t.varCount))
        return Invalid("A Jet 3 row's variable column offsets cannot be stored.");
    // The row fits: only now are its long values written.
    for (Cell& c : cells)
        if (!c.longData.empty())
            QVX_RETURN_IF_ERROR(WriteLongValue(&c));
    for (size_t i = 0; i < cols.size(); ++i) {
        if (IsVariable(cols[i].type) || cols[i].type == ColumnType::kBoolean || !cells[i].present)
            continue;
        std::memcpy(row.data() + layout_.rowCountSize + t.place[i].fixedOffset,
                    cells[i].bytes.data(), cells[i].bytes.size());
    }
    for (size_t i = 0; i < cols.size(); ++i) {
        if (!IsVariable(cols[i].type))
            continue;
        varOffsets[t.place[i].varIndex] = static_cast<uint16_t>(row.size());
        row.insert(row.end(), cells[i].bytes.begin(), cells[i].bytes.end());
    }
    if (t.varCount && layout_.jet3) {
        AppendJet3Offsets(row, varOffsets, jumpCount);
    } else if (t.varCount) {
        Append(row, row.size(), 2);  // end of the data
        for (size_t k = t.varCount; k-- > 0;) Append(row, varOffsets[k], 2);
        Append(row, t.varCount, 2);
    }
    row.insert(row.end(), mask.begin(), mask.end());

    if (t.page && !t.page->Fits(row.size()))
        QVX_RETURN_IF_ERROR(FlushPage(t));
    if (!t.page) {
        t.page.emplace(layout_, store_.Allocate(), t.tdefPages.front(), false);
        t.owned.Add(t.page->number());
    }
    const uint8_t slot = t.page->Add(row);
    ++t.rows;
    AddIndexEntries(t, values, (t.page->number() << 8) | slot);
    return Status::Ok();
}

void Writer::Impl::AddIndexEntries(Table& t, const std::vector<Value>& values,
                                   uint32_t rowPointer) {
    for (IndexTree& ix : t.indexes) {
        if (!ix.encodable)
            continue;
        std::vector<Value> key;
        bool allNull = true;
        for (size_t field : ix.fields) {
            // A Boolean is stored false for a null.
            const bool boolean = t.def.columns[field].type == ColumnType::kBoolean;
            const bool null = std::holds_alternative<std::monostate>(values[field]);
            key.push_back(boolean && null ? Value(false) : values[field]);
            // Keys hold the first characters of a longer text only.
            if (auto* text = std::get_if<std::u16string>(&key.back());
                text && text->size() > fmt::kKeyTextMaxChars)
                text->resize(fmt::kKeyTextMaxChars);
            allNull = allNull && null && !boolean;
        }
        if (ix.ignoreNulls && allNull)
            continue;
        jet::EncodedKey encoded;
        // A node entry (key, row and child) must fit an index page's entry area whole.
        const size_t area =
            layout_.pageSize - layout_.indexEntryMaskOffset - layout_.indexEntryMaskSize;
        if (!jet::EncodeKey(ix.columns, key, &encoded).ok() ||
            encoded.kind != jet::EncodedKey::Kind::kExact ||
            encoded.bytes.size() + fmt::kIndexEntryRowSize + fmt::kIndexEntryChildSize > area) {
            ix.encodable = false;
            ix.keys = {};
            ix.starts = {0};
            ix.rows = {};
            continue;
        }
        ix.keys.insert(ix.keys.end(), encoded.bytes.begin(), encoded.bytes.end());
        ix.starts.push_back(static_cast<uint32_t>(ix.keys.size()));
        ix.rows.push_back(rowPointer);
    }
}

Status Writer::Impl::AddQuery(const QueryDefinition& def) {
    if (finished_)
        return Invalid("The database is finished.");
    if (def.name.empty() || def.name.size() > 64)
        return Invalid("A query name has 1 to 64 characters.");
    if (def.type != fmt::kQueryTypeSelect && def.type != fmt::kQueryTypeCrosstab &&
        def.type != fmt::kQueryTypeUnion)
        return Invalid("The writer stores select, crosstab and union queries.");
    if (def.type == fmt::kQueryTypeUnion) {
        if (def.unionFirst.empty() || def.unionSecond.empty())
            return Invalid("A union query has two parts.");
    } else if (def.tables.empty()) {
        return Invalid("A query reads at least one table.");
    }
    for (const QueryJoin& j : def.joins)
        if (j.kind < 1 || j.kind > 3 || j.condition.empty())
            return Invalid("A join is INNER, LEFT or RIGHT and has a condition.");
    for (const Table& t : tables_)
        if (Lower(t.def.name) == Lower(def.name))
            return Invalid("A query has the name of a table.");
    for (const QueryDefinition& q : queries_)
        if (Lower(q.name) == Lower(def.name))
            return Invalid("Two queries have the same name.");
    queries_.push_back(def);
    return Status::Ok();
}

// The LvProp blob of a table: a name pool, the table's block and one block per
// column that has a property.
std::vector<uint8_t> Writer::Impl::Properties(const Table& t) const {
    std::vector<std::u16string> pool;
    auto nameIndex = [&](const std::u16string& name) {
        const auto at = std::find(pool.begin(), pool.end(), name);
        if (at != pool.end())
            return static_cast<uint16_t>(at - pool.begin());
        pool.push_back(name);
        return static_cast<uint16_t>(pool.size() - 1);
    };
    auto entry = [&](std::vector<uint8_t>* entries, const std::u16string& name, ColumnType type,
                     const std::vector<uint8_t>& value) {
        Append(*entries, 8 + value.size(), 2);
        entries->push_back(0);  // set by the designer, not DDL
        entries->push_back(static_cast<uint8_t>(type));
        Append(*entries, nameIndex(name), 2);
        Append(*entries, value.size(), 2);
        entries->insert(entries->end(), value.begin(), value.end());
    };
    auto text = [&](std::vector<uint8_t>* entries, const std::u16string& name,
                    const std::u16string& value) {
        if (!value.empty())
            entry(entries, name, ColumnType::kText, TextBytes(value));
    };
    auto flag = [&](std::vector<uint8_t>* entries, const std::u16string& name, bool value) {
        if (value)
            entry(entries, name, ColumnType::kBoolean, {0xFF});
    };
    // Blocks first, so the pool holds every name they use.
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> columns;
    std::vector<uint8_t> table;
    text(&table, u"Description", t.def.description);
    for (const ColumnDef& c : t.def.columns) {
        std::vector<uint8_t> e;
        flag(&e, u"Required", c.required);
        flag(&e, u"AllowZeroLength", c.allowZeroLength);
        text(&e, u"DefaultValue", c.defaultValue);
        text(&e, u"ValidationRule", c.validationRule);
        text(&e, u"ValidationText", c.validationText);
        text(&e, u"Description", c.description);
        if (!e.empty())
            columns.emplace_back(c.name, std::move(e));
    }
    const char* magic = layout_.jet3 ? fmt::kPropMagicJet3 : fmt::kPropMagicJet4;
    std::vector<uint8_t> blob(magic, magic + 4);
    auto chunk = [&](uint16_t type, const std::vector<uint8_t>& body) {
        Append(blob, 6 + body.size(), 4);
        Append(blob, type, 2);
        blob.insert(blob.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> names;
    for (const std::u16string& n : pool) {
        const auto b = TextBytes(n);
        Append(names, b.size(), 2);
        names.insert(names.end(), b.begin(), b.end());
    }
    chunk(fmt::kPropChunkNames, names);
    auto block = [&](uint16_t type, const std::u16string& target,
                     const std::vector<uint8_t>& entries) {
        const auto n = TextBytes(target);
        std::vector<uint8_t> body;
        Append(body, 6 + n.size() + entries.size(), 4);
        Append(body, n.size(), 2);
        body.insert(body.end(), n.begin(), n.end());
        body.insert(body.end(), entries.begin(), entries.end());
        chunk(type, body);
    };
    block(fmt::kPropChunkObject, t.def.name, table);
    for (const auto& [name, entries] : columns)
        block(fmt::kPropChunkColumn, name, entries);
    return blob;
}

Status Writer::Impl::AddRelationship(const RelationshipDefinition& def) {
    if (finished_)
        return Invalid("The database is finished.");
    if (def.name.empty() || def.name.size() > 64 || !Storable(def.name))
        return Invalid("A relationship's name has 1 to 64 characters.");
    if (def.columns.empty() || def.columns.size() > 10 ||
        def.columns.size() != def.foreignColumns.size())
        return Invalid("A relationship pairs 1 to 10 columns of each table.");
    auto hasColumns = [&](const std::u16string& table, const std::vector<std::u16string>& names) {
        for (const Table& t : tables_) {
            if (t.system || Lower(t.def.name) != Lower(table))
                continue;
            return std::all_of(names.begin(), names.end(), [&](const std::u16string& n) {
                return std::any_of(t.def.columns.begin(), t.def.columns.end(),
                                   [&](const ColumnDef& c) { return Lower(c.name) == Lower(n); });
            });
        }
        return false;
    };
    if (!hasColumns(def.table, def.columns) || !hasColumns(def.foreignTable, def.foreignColumns))
        return Invalid("A relationship names a table or column the database lacks.");
    const int32_t count = static_cast<int32_t>(def.columns.size());
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i);
        std::vector<Value> row{int32_t{count},          int32_t{def.attributes}, int32_t{i},
                               def.foreignColumns[at], def.foreignTable,        def.columns[at],
                               def.table,              def.name};
        QVX_RETURN_IF_ERROR(AddRow(relationships_, row));
    }
    return Status::Ok();
}

Status Writer::Impl::WriteQueries() {
    for (size_t k = 0; k < queries_.size(); ++k) {
        const QueryDefinition& q = queries_[k];
        const int32_t id = QueryId(k);
        int order = 0;
        auto add = [&](uint8_t attribute, const std::u16string& expression, int16_t flag,
                       const std::u16string& name1, const std::u16string& name2) {
            std::vector<uint8_t> key;
            Append(key, static_cast<uint32_t>(order++), 4);
            std::reverse(key.begin(), key.end());  // sorts as bytes
            std::vector<Value> row{uint8_t{attribute},
                                   expression.empty() ? Value{} : Value{expression},
                                   int16_t{flag},
                                   Value{},
                                   name1.empty() ? Value{} : Value{name1},
                                   name2.empty() ? Value{} : Value{name2},
                                   int32_t{id},
                                   Value{qvx::Binary{key}}};
            return AddRow(sysQueries_, row);
        };
        QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrStart, u"", 0, u"", u""));
        QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrType, u"", q.type, u"", u""));
        for (const QueryParameter& p : q.parameters)
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrParameter, u"", p.type, p.name, u""));
        int16_t flags = 0;
        if (q.type == fmt::kQueryTypeUnion) {
            if (!q.unionAll)
                flags |= fmt::kQueryFlagDistinct;
        } else {
            if (q.columns.empty())
                flags |= fmt::kQueryFlagSelectStar;
            if (q.distinct)
                flags |= fmt::kQueryFlagDistinct;
        }
        std::u16string top;
        if (q.top > 0) {
            flags |= fmt::kQueryFlagTop | (q.topPercent ? fmt::kQueryFlagTopPercent : 0);
            for (char c : std::to_string(q.top))
                top += static_cast<char16_t>(c);
        }
        QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrFlags, u"", flags, top, u""));
        if (!q.remoteDatabase.empty() || !q.remoteConnect.empty())
            QVX_RETURN_IF_ERROR(
                add(fmt::kQueryAttrRemoteDatabase, q.remoteConnect, 0, q.remoteDatabase, u""));
        if (q.type == fmt::kQueryTypeUnion) {
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrTable, q.unionFirst, 0, u"", fmt::kQueryUnionFirst));
            QVX_RETURN_IF_ERROR(
                add(fmt::kQueryAttrTable, q.unionSecond, 0, u"", fmt::kQueryUnionSecond));
        }
        for (const std::u16string& table : q.tables)
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrTable, u"", 0, table, u""));
        for (const QueryColumn& c : q.columns)
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrColumn, c.expression, c.flag, c.alias, u""));
        for (const QueryJoin& j : q.joins)
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrJoin, j.condition, j.kind, j.left, j.right));
        if (!q.where.empty())
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrWhere, q.where, 0, u"", u""));
        for (const QueryGroup& g : q.groupBy)
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrGroupBy, g.expression, g.flag, u"", u""));
        if (!q.having.empty())
            QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrHaving, q.having, 0, u"", u""));
        for (const QueryOrder& o : q.orderBy)
            QVX_RETURN_IF_ERROR(
                add(fmt::kQueryAttrOrderBy, o.expression, 0, o.descending ? u"D" : u"", u""));
        QVX_RETURN_IF_ERROR(add(fmt::kQueryAttrEnd, u"", 0, u"", u""));
    }
    return Status::Ok();
}

Status Writer::Impl::WriteCatalog() {
    const int32_t tablesId = fmt::kCatalogRootId + 1;
    const int32_t databasesId = fmt::kCatalogRootId + 2;
    const int32_t relationshipsId = fmt::kCatalogRootId + 3;
    const qvx::Date created{options_.creationDate};
    auto object = [&](int32_t id, int32_t parent, const std::u16string& name, int16_t type,
                      uint32_t flags, Value lvProp) {
        std::vector<Value> row(17);
        row[0] = id;
        row[1] = parent;
        row[2] = name;
        row[3] = type;
        row[4] = created;
        row[5] = created;
        row[7] = static_cast<int32_t>(flags);
        row[14] = std::move(lvProp);
        return AddRow(objects_, row);
    };
    QVX_RETURN_IF_ERROR(
        object(tablesId, fmt::kCatalogRootId, u"Tables", fmt::kObjectTypeContainer, 0, {}));
    QVX_RETURN_IF_ERROR(
        object(databasesId, fmt::kCatalogRootId, u"Databases", fmt::kObjectTypeContainer, 0, {}));
    QVX_RETURN_IF_ERROR(object(relationshipsId, fmt::kCatalogRootId, u"Relationships",
                               fmt::kObjectTypeContainer, 0, {}));
    QVX_RETURN_IF_ERROR(
        object(fmt::kCatalogRootId + 4, databasesId, u"MSysDb", fmt::kObjectTypeDatabase, 0, {}));
    for (const Table& t : tables_) {
        Value props;
        if (!t.system)
            props = qvx::Binary{Properties(t)};
        QVX_RETURN_IF_ERROR(object(static_cast<int32_t>(t.tdefPages.front()), tablesId, t.def.name,
                                   fmt::kObjectTypeTable, t.system ? fmt::kObjectFlagSystem : 0,
                                   std::move(props)));
    }
    for (size_t k = 0; k < queries_.size(); ++k)
        QVX_RETURN_IF_ERROR(
            object(QueryId(k), tablesId, queries_[k].name, fmt::kObjectTypeQuery, 0, {}));
    return Status::Ok();
}

Status Writer::Impl::AddMapRow(std::vector<PageBuilder>& mapPages, std::span<const uint8_t> row,
                               uint32_t* pointer) {
    if (!mapPages.back().Fits(row.size()))
        mapPages.emplace_back(layout_, store_.Allocate(), 0, false);
    const uint8_t slot = mapPages.back().Add(row);
    *pointer = (mapPages.back().number() << 8) | slot;
    return Status::Ok();
}

Status Writer::Impl::WriteMap(const PageSet& pages, std::vector<PageBuilder>& mapPages,
                              uint32_t* pointer) {
    const size_t inlineBits = (fmt::kUsageMapRecordSizeJet4 - fmt::kUsageMapInlineHead) * 8;
    std::vector<uint8_t> map(fmt::kUsageMapRecordSizeJet4, 0);
    map[0] = fmt::kUsageMapInline;
    if (!pages.empty() && pages.hi() - pages.lo() < inlineBits) {
        Put(map, 1, pages.lo(), 4);
        for (uint32_t p = pages.lo(); p <= pages.hi(); ++p)
            if (pages.Has(p)) {
                const uint32_t i = p - pages.lo();
                map[fmt::kUsageMapInlineHead + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            }
    } else if (!pages.empty()) {
        // By reference: map page k covers pages [k * perPage, (k + 1) * perPage).
        const uint32_t perPage = (layout_.pageSize - fmt::kUsageMapPageHeader) * 8;
        const uint32_t refs = pages.hi() / perPage + 1;
        if (1 + 4 * refs > fmt::kUsageMapRecordSizeJet4)
            return Invalid("A table has more pages than a usage map covers.");
        map[0] = fmt::kUsageMapReference;
        for (uint32_t k = pages.lo() / perPage; k < refs; ++k) {
            std::vector<uint8_t> page(layout_.pageSize, 0);
            page[0] = static_cast<uint8_t>(fmt::PageType::kUsageMap);
            page[1] = 0x01;
            bool any = false;
            for (uint32_t i = 0; i < perPage; ++i) {
                const uint32_t p = k * perPage + i;
                if (p > pages.hi())
                    break;
                if (pages.Has(p)) {
                    page[fmt::kUsageMapPageHeader + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
                    any = true;
                }
            }
            if (!any)
                continue;
            const uint32_t number = store_.Allocate();
            QVX_RETURN_IF_ERROR(store_.Write(number, page));
            Put(map, 1 + 4 * k, number, 4);
        }
    }
    return AddMapRow(mapPages, map, pointer);
}

Status Writer::Impl::WriteUsageMaps(Table& t, std::vector<PageBuilder>& mapPages, uint32_t* used,
                                    uint32_t* freeMap) {
    QVX_RETURN_IF_ERROR(WriteMap(t.owned, mapPages, used));
    return WriteMap(PageSet{}, mapPages, freeMap);
}

namespace {

// Entries of one level of an index tree, end to end.
struct EntryList {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> starts{0};  // one more than entries

    size_t size() const { return starts.size() - 1; }
    std::span<const uint8_t> operator[](size_t i) const {
        return std::span<const uint8_t>(bytes.data() + starts[i], starts[i + 1] - starts[i]);
    }
    void Add(std::span<const uint8_t> e, std::span<const uint8_t> tail = {}) {
        bytes.insert(bytes.end(), e.begin(), e.end());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        starts.push_back(static_cast<uint32_t>(bytes.size()));
    }
};

void PutBigEndian(uint8_t* out, uint32_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// One index page being filled: entries in order, as many as its entry area holds once the
// prefix they all share is left out of all but the first.
class IndexPageFill {
  public:
    IndexPageFill(const fmt::Layout& layout, bool leaf)
        : area_(layout.pageSize - layout.indexEntryMaskOffset - layout.indexEntryMaskSize),
          maxPrefix_(layout.indexPrefixLengthSize == 1 ? 0xFF : 0xFFFF),
          pointers_(fmt::kIndexEntryRowSize + (leaf ? 0 : fmt::kIndexEntryChildSize)) {}

    bool Fits(std::span<const uint8_t> e) const {
        if (count_ == 0)
            return e.size() <= area_;
        return sum_ + e.size() - Shared(e) * count_ <= area_;
    }
    void Add(std::span<const uint8_t> e) {
        if (count_ == 0) {
            first_.assign(e.begin(), e.end());
            prefix_ = e.size() - pointers_;
        } else {
            prefix_ = Shared(e);
        }
        sum_ += e.size();
        ++count_;
    }
    size_t count() const { return count_; }
    size_t prefix() const { return count_ > 1 ? prefix_ : 0; }
    void Clear() {
        count_ = 0;
        sum_ = 0;
    }

  private:
    // Key bytes the entry shares with every entry so far; never into the row pointers, so no
    // two entries are left alike, nor more than the page's prefix length field holds.
    size_t Shared(std::span<const uint8_t> e) const {
        const size_t limit = std::min({prefix_, e.size() - pointers_, maxPrefix_});
        size_t n = 0;
        while (n < limit && first_[n] == e[n]) ++n;
        return n;
    }

    size_t area_;
    size_t maxPrefix_;
    size_t pointers_;
    std::vector<uint8_t> first_;
    size_t prefix_ = 0;
    size_t sum_ = 0;
    size_t count_ = 0;
};

}  // namespace

// The index's entries sorted as Access orders them (key bytes, then row), leaves of as many as
// fit, then levels of node pages over them, each node entry the last entry under its child,
// up to a single root; its usage map names every page of the tree.
Status Writer::Impl::WriteIndexTree(Table& t, IndexTree& ix, std::vector<PageBuilder>& mapPages) {
    if (!ix.encodable)
        return Status::Ok();  // no root: readers order the rows themselves
    const uint32_t tdefPage = t.tdefPages.front();
    std::vector<uint32_t> order(ix.rows.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto key = [&](uint32_t i) {
        return std::span<const uint8_t>(ix.keys.data() + ix.starts[i],
                                        ix.starts[i + 1] - ix.starts[i]);
    };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const auto ka = key(a), kb = key(b);
        if (std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end()))
            return true;
        if (std::lexicographical_compare(kb.begin(), kb.end(), ka.begin(), ka.end()))
            return false;
        return ix.rows[a] < ix.rows[b];  // page, then row number
    });
    EntryList level;
    level.bytes.reserve(ix.keys.size() + 4 * ix.rows.size());
    for (uint32_t i : order) {
        uint8_t row[fmt::kIndexEntryRowSize];
        PutBigEndian(row, ix.rows[i] >> 8, 3);
        row[3] = static_cast<uint8_t>(ix.rows[i]);
        level.Add(key(i), row);
    }
    ix.keys = {};
    ix.starts = {};
    ix.rows = {};
    const size_t area = layout_.indexEntryMaskOffset + layout_.indexEntryMaskSize;
    for (uint8_t height = 0;; ++height) {
        const bool leaf = height == 0;
        // Where each page of the level starts in the entries, then the pages.
        std::vector<size_t> firsts{0};
        IndexPageFill fill(layout_, leaf);
        for (size_t i = 0; i < level.size(); ++i) {
            if (!fill.Fits(level[i])) {
                firsts.push_back(i);
                fill.Clear();
            }
            fill.Add(level[i]);
        }
        firsts.push_back(level.size());
        const size_t pages = firsts.size() - 1;
        std::vector<uint32_t> numbers;
        for (size_t k = 0; k < pages; ++k) {
            numbers.push_back(store_.Allocate());
            ix.pages.Add(numbers.back());
        }
        EntryList above;
        for (size_t k = 0; k < pages; ++k) {
            IndexPageFill page(layout_, leaf);
            for (size_t i = firsts[k]; i < firsts[k + 1]; ++i) page.Add(level[i]);
            std::vector<uint8_t> p(layout_.pageSize, 0);
            p[0] =
                static_cast<uint8_t>(leaf ? fmt::PageType::kIndexLeaf : fmt::PageType::kIndexNode);
            p[1] = 0x01;
            Put(p, fmt::kIndexPageTableDefOffset, tdefPage, 4);
            Put(p, layout_.indexPrevPageOffset, k > 0 ? numbers[k - 1] : 0, 4);
            Put(p, layout_.indexNextPageOffset, k + 1 < pages ? numbers[k + 1] : 0, 4);
            Put(p, layout_.indexPrefixLengthOffset, page.prefix(), layout_.indexPrefixLengthSize);
            if (layout_.jet3)
                p[layout_.indexPrefixLengthOffset + 1] = height;  // Jet 3 keeps the page's level
            size_t end = 0;
            for (size_t i = firsts[k]; i < firsts[k + 1]; ++i) {
                const size_t skip = i == firsts[k] ? 0 : page.prefix();
                std::memcpy(p.data() + area + end, level[i].data() + skip, level[i].size() - skip);
                end += level[i].size() - skip;
                p[layout_.indexEntryMaskOffset + end / 8] |= static_cast<uint8_t>(1u << (end % 8));
            }
            Put(p, fmt::kDataFreeSpaceOffset, layout_.pageSize - area - end, 2);
            QVX_RETURN_IF_ERROR(store_.Write(numbers[k], p));
            if (firsts[k] < firsts[k + 1]) {
                // The node entry: the child's last key and row, then the child.
                std::span<const uint8_t> last = level[firsts[k + 1] - 1];
                if (!leaf)
                    last = last.first(last.size() - fmt::kIndexEntryChildSize);
                uint8_t child[fmt::kIndexEntryChildSize];
                PutBigEndian(child, numbers[k], 4);
                above.Add(last, child);
            }
        }
        if (pages == 1) {
            uint32_t map = 0;
            QVX_RETURN_IF_ERROR(WriteMap(ix.pages, mapPages, &map));
            const size_t root =
                ix.block + layout_.realIndexColumnsOffset + fmt::kIndexRootInColumnBlock;
            Put(t.tdef, root - 4, map, 4);  // the index's usage map comes just before its root
            Put(t.tdef, root, numbers.front(), 4);
            return Status::Ok();
        }
        level = std::move(above);
    }
}

Status Writer::Impl::WriteHeader() {
    std::vector<uint8_t> p(layout_.pageSize, 0);
    std::memcpy(p.data(), fmt::kFileMagic, 4);
    const bool ace = options_.version >= fmt::Version::kAce12;
    std::memcpy(p.data() + fmt::kSignatureOffset, ace ? fmt::kAceSignature : fmt::kJetSignature,
                fmt::kSignatureLength);
    p[fmt::kVersionOffset] = static_cast<uint8_t>(options_.version);
    Put(p, fmt::kCodePageOffset, 1252, 2);
    Put(p, fmt::kDatabaseKeyOffset, databaseKey_, 4);
    if (layout_.jet3) {
        // No creation date, and the password unmasked but for the header's own mask.
        std::vector<uint8_t> pwd = TextBytes(options_.password);
        pwd.resize(layout_.passwordLength, 0);
        std::memcpy(p.data() + fmt::kPasswordOffset, pwd.data(), pwd.size());
        Put(p, fmt::kSortOrderOffsetJet3, fmt::kSortOrderGeneral, 2);
        fmt::ApplyHeaderMask(layout_, p);
        return store_.Write(0, p);
    }
    // An encrypted file's password is in its verifier only.
    std::vector<uint8_t> pwd = Utf16(options_.encryption ? std::u16string() : options_.password);
    pwd.resize(layout_.passwordLength, 0);
    fmt::ApplyPasswordDateMask(options_.creationDate, pwd);
    std::memcpy(p.data() + fmt::kPasswordOffset, pwd.data(), pwd.size());
    Put(p, fmt::kSortOrderOffsetJet4, fmt::kSortOrderGeneral, 2);
    uint64_t bits;
    std::memcpy(&bits, &options_.creationDate, 8);
    Put(p, fmt::kCreationDateOffset, bits, 8);
    if (!descriptor_.empty()) {
        Put(p, fmt::kEncryptionInfoOffsetAce, descriptor_.size(), 2);
        std::copy(descriptor_.begin(), descriptor_.end(),
                  p.begin() + fmt::kEncryptionInfoOffsetAce + 2);
    }
    fmt::ApplyHeaderMask(layout_, p);
    return store_.Write(0, p);
}

Status Writer::Impl::Finish() {
    if (finished_)
        return Invalid("The database is finished.");
    QVX_RETURN_IF_ERROR(WriteQueries());
    QVX_RETURN_IF_ERROR(WriteCatalog());
    finished_ = true;
    for (Table& t : tables_) QVX_RETURN_IF_ERROR(FlushPage(t));
    if (lvPage_) {
        QVX_RETURN_IF_ERROR(store_.Write(lvPage_->number(), lvPage_->Finish()));
        lvPage_.reset();
    }
    std::vector<PageBuilder> mapPages;
    mapPages.emplace_back(layout_, 1, 0, false);
    for (Table& t : tables_) {
        uint32_t used = 0, freeMap = 0;
        for (IndexTree& ix : t.indexes) QVX_RETURN_IF_ERROR(WriteIndexTree(t, ix, mapPages));
        QVX_RETURN_IF_ERROR(WriteUsageMaps(t, mapPages, &used, &freeMap));
        QVX_RETURN_IF_ERROR(WriteDefinition(t, used, freeMap));
    }
    for (PageBuilder& m : mapPages) QVX_RETURN_IF_ERROR(store_.Write(m.number(), m.Finish()));
    QVX_RETURN_IF_ERROR(WriteHeader());
    return store_.Close();
}

// Writer

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Writer::~Writer() = default;

Status Writer::Create(const std::string& path, const DatabaseOptions& options,
                      std::unique_ptr<Writer>* out) {
    auto impl = std::make_unique<Impl>();
    QVX_RETURN_IF_ERROR(impl->Open(path, options));
    out->reset(new Writer(std::move(impl)));
    return Status::Ok();
}

Status Writer::AddTable(const TableDefinition& def, TableHandle* out) {
    if (def.name.size() >= 4 && Lower(def.name.substr(0, 4)) == u"msys")
        return Invalid("Table names beginning with MSys are the system's.");
    // Handles count the caller's tables only.
    TableHandle h = 0;
    QVX_RETURN_IF_ERROR(impl_->AddTable(def, false, &h));
    *out = h;
    return Status::Ok();
}

Status Writer::AddRow(TableHandle table, const std::vector<Value>& row) {
    if (!impl_->IsUserTable(table))
        return Invalid("No such table.");
    return impl_->AddRow(table, row);
}

Status Writer::AddQuery(const QueryDefinition& def) {
    return impl_->AddQuery(def);
}

Status Writer::AddRelationship(const RelationshipDefinition& def) {
    return impl_->AddRelationship(def);
}

Status Writer::Finish() {
    return impl_->Finish();
}

uint64_t Writer::rowCount(TableHandle table) const {
    return impl_->rowCount(table);
}

}  // namespace qvx::mdbwriter
