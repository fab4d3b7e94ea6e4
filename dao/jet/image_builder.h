// Test-only: builds small Access database images in memory, page by page, so
// tests can state exactly the layout they read (rows with overflow pointers,
// deleted slots, long value chains, Jet 3 jump tables, encoded pages, damaged
// fields). It writes what the format description says, independently of the
// reader's code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/office_encryption.h"

namespace qvx::jet::testing {

struct ColumnSpec {
    std::u16string name;
    format::ColumnType type;
    uint16_t length = 0;  // stored length; 0 takes the type's size
    bool fixed = true;    // false for Text, Memo, OLE, Binary
    uint8_t flags = 0;    // extra column flag bits
    uint8_t extFlags = 0;
    uint8_t precision = 0, scale = 0;
    int32_t complexId = 0;  // complex columns (ACE)
    // Where the definition places the column; -1 takes the next in order. Set
    // them to describe a table one of whose columns was deleted.
    int number = -1, fixedOffset = -1, varIndex = -1;
};

struct IndexSpec {
    std::u16string name;
    std::vector<std::pair<uint16_t, bool>> columns;  // column number, ascending
    uint8_t flags = 0;      // unique 0x01, ignore nulls 0x02, required 0x08
    uint8_t type = 0;       // 1 primary, 2 foreign
    uint32_t rootPage = 0;  // first page of its tree (WriteIndexPage), 0 none
};

// One entry of an index page: its key bytes, the row it stands for, and on node pages the
// child page under it.
struct IndexEntrySpec {
    std::vector<uint8_t> key;
    uint32_t page = 0;
    uint8_t row = 0;
    uint32_t child = 0;
};

struct IndexPageSpec {
    bool leaf = true;
    uint32_t previous = 0, next = 0, tail = 0;
    // Bytes of the first entry every later entry shares and leaves out.
    size_t prefixLength = 0;
    std::vector<IndexEntrySpec> entries;
    // Jet 3 stores a page's height above the leaves right after its prefix length.
    uint8_t level = 0;
};

// One stored value per column, in column order; nullopt is null. Booleans go
// in the null mask: give them a 1-byte value 0 or 1.
using RowValues = std::vector<std::optional<std::vector<uint8_t>>>;

class ImageBuilder {
  public:
    explicit ImageBuilder(format::Version version = format::Version::kJet4);

    const format::Layout& layout() const { return layout_; }
    uint32_t pageSize() const { return layout_.pageSize; }

    // Pages. A new page is zero-filled.
    uint32_t AddPage();
    std::vector<uint8_t>& page(uint32_t number) { return pages_.at(number); }
    uint32_t pageCount() const { return static_cast<uint32_t>(pages_.size()); }

    // A data page of table `tdefPage` (or a long value page when tdefPage is 0).
    uint32_t AddDataPage(uint32_t tdefPage);
    // Stores `bytes` as the next row of a data page; returns its slot. `flags`
    // are OR-ed into the slot's offset word (0x8000 deleted, 0x4000 overflow).
    uint16_t AddRow(uint32_t page, const std::vector<uint8_t>& bytes, uint16_t flags = 0);
    // Whether a row of `bytes` still fits on the page.
    bool RoomFor(uint32_t page, size_t bytes) const;

    // A row image for `columns` with the null mask, fixed area, variable data
    // and offset table (with a jump table in Jet 3).
    std::vector<uint8_t> EncodeRow(const std::vector<ColumnSpec>& columns,
                                   const RowValues& values) const;

    // A table definition (on chained pages when it is longer than a page) and
    // its usage map (inline, on page 1; Finish writes it). Returns the first
    // definition page.
    uint32_t AddTable(const std::vector<ColumnSpec>& columns, const std::vector<IndexSpec>& indexes,
                      uint32_t rowCount);
    // Writes an index page (node or leaf) of the table at `tdefPage` onto page `number`: header,
    // entry mask, entries (page and child pointers big-endian), the shared prefix left out of
    // every entry after the first.
    void WriteIndexPage(uint32_t number, uint32_t tdefPage, const IndexPageSpec& spec);
    // A whole tree on page `root`: `entries` sorted as the format orders them (key bytes, then
    // row), leaves of `perLeaf` entries on new pages chained both ways, and a root node over
    // them; a root leaf when they all fit one.
    void WriteIndexTree(uint32_t root, uint32_t tdefPage, std::vector<IndexEntrySpec> entries,
                        size_t perLeaf);
    // Marks `dataPage` as owned by the table whose definition is at `tdefPage`.
    void OwnPage(uint32_t tdefPage, uint32_t dataPage);
    // Stores `row` on the last page table `tdefPage` owns, or on a new data page it then owns
    // when that one is full: rows in the order given, over as many pages as they take.
    uint16_t AppendRow(uint32_t tdefPage, const std::vector<uint8_t>& row);

    // Catalog entries (MSysObjects rows) written by Finish.
    // `properties` is an LvProp blob, stored inline.
    void AddCatalogTable(const std::u16string& name, uint32_t tdefPage, uint32_t flags = 0,
                         const std::vector<uint8_t>& properties = {});
    void AddCatalogLinked(const std::u16string& name, const std::u16string& database,
                          const std::u16string& foreign, const std::u16string& connect = u"");
    void AddCatalogQuery(const std::u16string& name, int32_t id, uint32_t flags);

    // Header fields of page 0.
    void SetPassword(const std::u16string& password);          // Jet 4/ACE
    void SetPasswordBytes(const std::vector<uint8_t>& bytes);  // Jet 3 code page bytes
    void SetCreationDate(double date) { creationDate_ = date; }
    void SetCodePage(uint16_t cp) { codePage_ = cp; }
    void SetSortOrder(uint16_t lcid) { sortOrder_ = lcid; }
    // Encodes every page but page 0 with RC4 under key ^ page number.
    void SetDatabaseKey(uint32_t key) { databaseKey_ = key; }
    // Encrypts every page but page 0 with an Office scheme under `password`, as Access does
    // for an ACE file with a database password (a database key is set when there is none).
    // Salts and keys come from a generator seeded with `seed`, so an image is reproducible.
    void SetOfficeEncryption(const format::OfficeEncryptionParams& params,
                             const std::u16string& password, uint32_t seed = 1);
    // Usage maps by reference to map pages (type 1) instead of inline (type 0).
    void SetReferenceMaps(bool on) { referenceMaps_ = on; }

    // The whole image: catalog written, header masked, pages encoded.
    std::vector<uint8_t> Finish();

    // Value encoders.
    static std::vector<uint8_t> Le(uint64_t v, size_t bytes);
    std::vector<uint8_t> Text(
        const std::u16string& s) const;  // UTF-16LE (Jet 4) or Latin-1 (Jet 3)
    static std::vector<uint8_t> Utf16(const std::u16string& s);
    // A 12-byte long value reference (plus inline data when `kind` is inline).
    static std::vector<uint8_t> LongValueRef(uint32_t kind, uint32_t length, uint32_t pointer,
                                             const std::vector<uint8_t>& inlineData = {});

    // A calculated column's stored result as Access wraps it: 16 zero bytes, the length of the
    // result, the result, 3 zero bytes.
    static std::vector<uint8_t> Calculated(const std::vector<uint8_t>& result);

    static std::vector<ColumnSpec> CatalogColumns();

  private:
    struct TableInfo {
        uint32_t tdefPage;
        uint16_t mapSlot;
        std::vector<uint32_t> pages;
    };
    void WriteUsageMap(const TableInfo& t);
    void WriteHeader(std::vector<uint8_t>& page0) const;

    format::Version version_;
    const format::Layout& layout_;
    std::vector<std::vector<uint8_t>> pages_;
    std::vector<TableInfo> tables_;
    std::vector<RowValues> catalogRows_;
    std::vector<uint8_t> password_;
    double creationDate_ = 40000.5;
    uint16_t codePage_ = 1252;
    uint16_t sortOrder_ = 1033;  // General
    uint32_t databaseKey_ = 0;
    std::optional<format::OfficeEncryptionParams> office_;
    std::u16string officePassword_;
    uint32_t officeSeed_ = 1;
    bool referenceMaps_ = false;
    int32_t nextLinkedId_ = 0x7F000000;
};

}  // namespace qvx::jet::testing
