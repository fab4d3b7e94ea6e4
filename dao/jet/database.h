// The Access database reader's entry point: open a .mdb/.accdb file (or an
// image in memory), check its database password, and reach its header facts,
// its catalog, its tables' schemas and their rows.
//
// Ownership: Database, Table and Cursor share the open file; a Table or Cursor
// stays usable after the Database object that gave it is destroyed, and the
// file closes when the last of them goes. Thread safety: page reads are
// serialised inside; a Cursor is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/cursor.h"
#include "jet/format/format.h"
#include "jet/format/header.h"
#include "jet/index_cursor.h"
#include "jet/page_file.h"
#include "jet/properties.h"
#include "jet/schema.h"
#include "base/status.h"

namespace qvx::jet {

// Header facts of page 0.
struct HeaderInfo {
    format::Version version = format::Version::kJet4;
    bool ace = false;
    uint32_t pageSize = 0;
    uint32_t pageCount = 0;
    // Jet 3 text when a column names none: the header's code page, or its sort order's
    // (Jet3TextCodePage); 0 is the process ANSI code page.
    uint16_t codePage = 0;
    uint16_t sortOrder = 0;              // LCID of the default collating order
    uint8_t sortOrderVersion = 0;        // Jet 4 on
    std::optional<double> creationDate;  // automation date; absent in Jet 3
    bool hasPassword = false;
    bool pagesEncoded = false;  // Jet 4 pages RC4-encoded with the database key
    // ACE files with a database password: the Office scheme their pages are encrypted with.
    std::optional<format::OfficeScheme> officeEncryption;
};

enum class TableKind { kUser, kSystem, kLinked, kLinkedOdbc };

struct TableEntry {
    std::u16string name;
    int32_t objectId = 0;
    uint32_t flags = 0;  // MSysObjects.Flags (DAO Attributes bits)
    TableKind kind = TableKind::kUser;
    uint32_t definitionPage = 0;  // local tables: first table definition page
    // Linked tables: Connect as DAO reports it (the stored connect string with
    // ";DATABASE=<path>" added for links to files), the stored parts, and the
    // name of the table in the other database.
    std::u16string connect;
    std::u16string storedConnect;
    std::u16string linkedDatabase;
    std::u16string foreignName;
    Bookmark catalogRow;  // the entry's row in MSysObjects
};

struct QueryEntry {
    std::u16string name;
    int32_t objectId = 0;  // MSysQueries.ObjectId of its rows
    uint32_t flags = 0;    // MSysObjects.Flags (query type bits)
};

struct Catalog {
    std::vector<TableEntry> tables;  // user, system and linked tables, catalog order
    std::vector<QueryEntry> queries;
    // Case-insensitive (ASCII and Latin-1 letters) lookups; null when absent.
    const TableEntry* FindTable(const std::u16string& name) const;
    const QueryEntry* FindQuery(const std::u16string& name) const;
};

// Shared state of one open database (internal to the reader).
struct DatabaseCore {
    DatabaseCore(std::unique_ptr<Source> source, const format::Layout& layout, uint32_t key,
                 size_t cachePages)
        : file(std::move(source), layout, key, cachePages) {}
    DatabaseCore(std::unique_ptr<Source> source, const format::Layout& layout,
                 std::unique_ptr<const format::PageCipher> cipher, size_t cachePages,
                 bool readAhead)
        : file(std::move(source), layout, std::move(cipher), cachePages, readAhead) {}
    PageFile file;
    HeaderInfo header;
    // Whether a user table's record count can be held against its rows: not while the file's
    // lock file lies beside it (Access has it open, or did not close it), when a count may
    // lag the rows.
    bool countsExact = true;
};

class Table {
  public:
    Table(std::shared_ptr<DatabaseCore> core, std::shared_ptr<const TableDef> def,
          std::shared_ptr<const std::vector<uint32_t>> pages, std::u16string name)
        : core_(std::move(core)),
          def_(std::move(def)),
          pages_(std::move(pages)),
          name_(std::move(name)) {}

    const std::u16string& name() const { return name_; }
    const TableSchema& schema() const { return def_->schema; }
    uint32_t recordCount() const { return def_->schema.recordCount; }
    uint32_t definitionPage() const { return def_->page; }
    // Index of the column named `name` (case-insensitive), or -1.
    int FindColumn(const std::u16string& name) const;
    // A new cursor before the first row.
    std::unique_ptr<Cursor> OpenCursor() const;
    // Whether logical index `index` has a stored tree (a root page). Files written by tools that
    // leave it out have none; their indexes cannot be walked.
    bool HasIndexTree(size_t index) const;
    // A cursor over logical index `index` in its stored order, before its first entry. 3265 for
    // an index out of range, 3251 for one without a tree, 3343 for a root outside the file.
    Status OpenIndex(size_t index, std::unique_ptr<IndexCursor>* out) const;

  private:
    std::shared_ptr<DatabaseCore> core_;
    std::shared_ptr<const TableDef> def_;
    std::shared_ptr<const std::vector<uint32_t>> pages_;
    std::u16string name_;
};

struct OpenOptions {
    // The password is wiped when the options go.
    ~OpenOptions();

    // The database password (the connect string's PWD item); absent = none given.
    std::optional<std::u16string> password;
    size_t cachePages = PageFile::kDefaultCachePages;
    // The most key-derivation rounds an encrypted file may ask for (3251 beyond): the
    // scheme's own limit, lower where a caller bounds the work of one open.
    uint32_t maxSpinCount = format::kMaxSpinCount;
    // Table walks of a file encrypted with RC4 CryptoAPI have their next pages decrypted
    // ahead on a worker thread of the database's (its cipher costs about half a plain
    // read; the AES schemes' too little to pay for a thread). false: on the reading thread.
    bool readAhead = true;
    // How the file is opened and read; null: DefaultEnv(). Not owned; it must outlive the
    // database.
    Env* env = nullptr;
};

class Database {
  public:
    // Opens the file at `path`. Errors: 3024 no such file, 3044 not a file,
    // 3051 cannot be opened, 3343 not an Access file or damaged (its
    // encryption descriptor too), 3031 the database password does not match
    // (or an encrypted ACCDB got none), 3251 an ACCDB encrypted with a scheme
    // or algorithm this reader does not decrypt.
    static Status Open(const std::string& path, const OpenOptions& options,
                       std::unique_ptr<Database>* out);
    // The same over an image in memory.
    static Status OpenImage(std::vector<uint8_t> image, const OpenOptions& options,
                            std::unique_ptr<Database>* out);
    static Status OpenSource(std::unique_ptr<Source> source, const OpenOptions& options,
                             std::unique_ptr<Database>* out);

    const HeaderInfo& header() const { return core_->header; }
    const Catalog& catalog() const { return catalog_; }

    // Opens a local table by name (user and system tables: MSysObjects,
    // MSysQueries, ...), with the Required property of its columns applied.
    // 3265 for a name the catalog does not have, 3251 for a linked table.
    Status OpenTable(const std::u16string& name, std::shared_ptr<Table>* out) const;
    // Opens the table whose definition starts at `page` (no properties applied).
    Status OpenTableAt(uint32_t page, const std::u16string& name,
                       std::shared_ptr<Table>* out) const;
    // The stored properties of a catalog object (MSysObjects.LvProp); empty
    // when it has none. 3265 for a name the catalog does not have.
    Status ReadProperties(const std::u16string& tableName, std::vector<PropertyBlock>* out) const;
    // A property's value, its text in this file's encoding (DecodePropertyValue).
    Status DecodeProperty(const Property& property, Value* out) const;

  private:
    explicit Database(std::shared_ptr<DatabaseCore> core) : core_(std::move(core)) {}
    Status ReadCatalog();
    Status RefineComplexColumns(TableDef* def) const;
    // The table defined at `page`; with `entry`, its stored Required properties
    // applied; with `refineComplex`, its complex columns' kinds.
    Status LoadTable(uint32_t page, const std::u16string& name, const TableEntry* entry,
                     bool refineComplex, std::shared_ptr<Table>* out) const;

    std::shared_ptr<DatabaseCore> core_;
    Catalog catalog_;
    std::shared_ptr<Table> objects_;  // MSysObjects
    int propertyColumn_ = -1;         // MSysObjects.LvProp
};

}  // namespace qvx::jet
