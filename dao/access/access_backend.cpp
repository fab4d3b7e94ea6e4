#include "access/access_backend.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "backend/linked_table.h"
#include "backend/unicode.h"

namespace qvx::dao::access {
namespace {

// DAO field and table attributes this backend reports (include/qvx/dao.h holds the COM side).
constexpr int32_t kFixedField = 0x1;
constexpr int32_t kVariableField = 0x2;
constexpr int32_t kAutoIncrField = 0x10;
constexpr int32_t kHyperlinkField = 0x8000;
constexpr int32_t kHiddenObject = 0x1;
constexpr int32_t kSystemObject = static_cast<int32_t>(0x80000002u);
constexpr int32_t kAttachedOdbc = 0x20000000;
constexpr int32_t kAttachedTable = 0x40000000;

std::string Quoted(const std::u16string& name) {
    return "'" + Utf8FromUtf16(name) + "'";
}

int32_t TableAttributes(const jet::TableEntry& entry) {
    const int32_t hidden = static_cast<int32_t>(entry.flags) & kHiddenObject;
    switch (entry.kind) {
        case jet::TableKind::kSystem:
            return kSystemObject | hidden;
        case jet::TableKind::kLinked:
            return kAttachedTable | hidden;
        case jet::TableKind::kLinkedOdbc:
            return kAttachedOdbc | hidden;
        case jet::TableKind::kUser:
            break;
    }
    return hidden;
}

FieldSchema ToField(const jet::ColumnInfo& column) {
    FieldSchema field;
    field.name = column.name;
    field.type = column.daoType;
    field.size = column.daoSize;
    field.attributes = column.fixed ? kFixedField : kVariableField;
    if (column.autoNumber) {
        field.attributes |= kAutoIncrField;
    }
    if (column.hyperlink) {
        field.attributes |= kHyperlinkField;
    }
    field.precision = column.precision;
    field.scale = column.scale;
    return field;
}

IndexSchema ToIndex(const jet::IndexInfo& index) {
    IndexSchema out;
    out.name = index.name;
    for (const jet::IndexColumnInfo& column : index.columns) {
        out.fields.push_back({column.column, !column.ascending});
    }
    out.unique = index.unique;
    out.primary = index.primary;
    out.foreign = index.foreign;
    out.ignoreNulls = index.ignoreNulls;
    out.required = index.required;
    return out;
}

TableSchema ToSchema(const jet::TableSchema& schema) {
    TableSchema out;
    out.fields.reserve(schema.columns.size());
    for (const jet::ColumnInfo& column : schema.columns) {
        out.fields.push_back(ToField(column));
    }
    for (const jet::IndexInfo& index : schema.indexes) {
        out.indexes.push_back(ToIndex(index));
    }
    return out;
}

class AccessCursor final : public Cursor {
  public:
    explicit AccessCursor(std::unique_ptr<jet::Cursor> cursor) : cursor_(std::move(cursor)) {}

    void Reset() override { cursor_->Reset(); }
    Status Next(bool* onRow) override { return cursor_->Next(onRow); }
    Status Seek(const std::vector<uint8_t>& bookmark) override {
        jet::Bookmark where;
        if (!DecodeBookmark(bookmark, &where)) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        return cursor_->Seek(where);
    }
    std::vector<uint8_t> Bookmark() const override { return EncodeBookmark(cursor_->bookmark()); }
    void AppendBookmark(std::vector<uint8_t>* out) const override {
        access::AppendBookmark(cursor_->bookmark(), out);
    }
    // The reader decodes straight into the caller's value, reusing its text buffer.
    Status Read(size_t field, Value* out) override { return cursor_->Read(field, out); }

  private:
    std::unique_ptr<jet::Cursor> cursor_;
};

class AccessIndexCursor final : public IndexCursor {
  public:
    explicit AccessIndexCursor(std::unique_ptr<jet::IndexCursor> cursor)
        : cursor_(std::move(cursor)) {}

    void Reset() override { cursor_->Reset(); }
    void ToEnd() override { cursor_->ToEnd(); }
    Status Next(bool* onRow) override { return cursor_->Next(onRow); }
    Status Previous(bool* onRow) override { return cursor_->Previous(onRow); }
    Status Seek(const std::vector<Value>& key, bool after, bool* onRow) override {
        return cursor_->SeekKey(key, after, onRow);
    }
    Status Matches(const std::vector<Value>& key, bool* equal) override {
        return cursor_->Matches(key, equal);
    }
    std::vector<uint8_t> Bookmark() const override { return EncodeBookmark(cursor_->bookmark()); }
    Status Read(size_t field, Value* out) override { return cursor_->Read(field, out); }

  private:
    std::unique_ptr<jet::IndexCursor> cursor_;
};

class AccessTable final : public Table {
  public:
    explicit AccessTable(std::shared_ptr<jet::Table> table)
        : table_(std::move(table)), schema_(ToSchema(table_->schema())) {}

    const TableSchema& Schema() const override { return schema_; }
    int32_t RecordCount() const override {
        const uint32_t count = table_->recordCount();
        return count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                   ? std::numeric_limits<int32_t>::max()
                   : static_cast<int32_t>(count);
    }
    bool SupportsTableType() const override { return true; }
    // The file is opened read-only.
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        *out = std::make_unique<AccessCursor>(table_->OpenCursor());
        return Status::Ok();
    }
    // Indexes without a stored tree (files of writers that leave it out) are ordered by the
    // object model.
    Status OpenIndexCursor(size_t index, std::unique_ptr<IndexCursor>* out) const override {
        out->reset();
        if (!table_->HasIndexTree(index)) {
            return Status::Ok();
        }
        std::unique_ptr<jet::IndexCursor> cursor;
        QVX_RETURN_IF_ERROR(table_->OpenIndex(index, &cursor));
        *out = std::make_unique<AccessIndexCursor>(std::move(cursor));
        return Status::Ok();
    }

  private:
    std::shared_ptr<jet::Table> table_;
    TableSchema schema_;
};

}  // namespace

AccessDatabase::AccessDatabase(std::unique_ptr<jet::Database> reader, ConnectString connect,
                               std::u16string path, const BackendRegistry* links)
    : reader_(std::move(reader)), connect_(std::move(connect)), path_(std::move(path)),
      links_(links) {
    const jet::Catalog& catalog = reader_->catalog();
    for (const jet::TableEntry& entry : catalog.tables) {
        readerTables_.push_back(&entry);
    }
    std::stable_sort(readerTables_.begin(), readerTables_.end(),
                     [](const jet::TableEntry* a, const jet::TableEntry* b) {
                         return NameBeforeIgnoringAsciiCase(a->name, b->name);
                     });
    for (const jet::TableEntry* entry : readerTables_) {
        TableEntry table;
        table.name = entry->name;
        table.attributes = TableAttributes(*entry);
        if (entry->kind == jet::TableKind::kLinked || entry->kind == jet::TableKind::kLinkedOdbc) {
            table.connect = entry->connect;
            table.sourceTableName = entry->foreignName;
        }
        tables_.push_back(std::move(table));
    }
    for (const jet::QueryEntry& entry : catalog.queries) {
        readerQueries_.push_back(&entry);
    }
    std::stable_sort(readerQueries_.begin(), readerQueries_.end(),
                     [](const jet::QueryEntry* a, const jet::QueryEntry* b) {
                         return NameBeforeIgnoringAsciiCase(a->name, b->name);
                     });
    for (const jet::QueryEntry* entry : readerQueries_) {
        // The SQL text is rebuilt from the query's MSysQueries rows by whoever runs queries.
        queries_.push_back({entry->name, u""});
    }
}

Status AccessDatabase::OpenTable(size_t index, std::shared_ptr<Table>* out) {
    out->reset();
    if (index >= readerTables_.size()) {
        return Status::Error(kErrItemNotFound, "The database has no such table.");
    }
    const jet::TableEntry& entry = *readerTables_[index];
    if (entry.kind == jet::TableKind::kLinked || entry.kind == jet::TableKind::kLinkedOdbc) {
        if (links_ == nullptr) {
            return Status::Error(kErrNotSupported,
                                 "Table " + Quoted(entry.name) + " is linked, and links are "
                                                                 "not followed here.");
        }
        return OpenLinkedTable(*links_, path_, tables_[index], out);
    }
    std::shared_ptr<jet::Table> table;
    QVX_RETURN_IF_ERROR(reader_->OpenTable(entry.name, &table));
    *out = std::make_shared<AccessTable>(std::move(table));
    return Status::Ok();
}

Status AccessDatabase::OpenQuery(size_t index, std::shared_ptr<Table>* out) {
    out->reset();
    if (index >= readerQueries_.size()) {
        return Status::Error(kErrItemNotFound, "The database has no such query.");
    }
    return Status::Error(kErrNotSupported, "Query " + Quoted(readerQueries_[index]->name) +
                                               " cannot be run: this engine does not run saved "
                                               "queries of Access files yet.");
}

Status AccessDatabase::ReadQueryRows(size_t index, std::vector<std::u16string>* queryColumns,
                                     std::vector<QueryRow>* rows) const {
    queryColumns->clear();
    rows->clear();
    if (index >= readerQueries_.size()) {
        return Status::Error(kErrItemNotFound, "The database has no such query.");
    }
    std::shared_ptr<jet::Table> table;
    QVX_RETURN_IF_ERROR(reader_->OpenTable(u"MSysQueries", &table));
    const int objectIdColumn = table->FindColumn(u"ObjectId");
    if (objectIdColumn < 0) {
        return Status::Error(kErrUnrecognizedFormat, "MSysQueries has no ObjectId column.");
    }
    const jet::TableSchema& schema = table->schema();
    for (const jet::ColumnInfo& column : schema.columns) {
        queryColumns->push_back(column.name);
    }
    const int32_t objectId = readerQueries_[index]->objectId;
    std::unique_ptr<jet::Cursor> cursor = table->OpenCursor();
    for (;;) {
        bool onRow = false;
        QVX_RETURN_IF_ERROR(cursor->Next(&onRow));
        if (!onRow) {
            break;
        }
        qvx::Value id;
        QVX_RETURN_IF_ERROR(cursor->Read(static_cast<size_t>(objectIdColumn), &id));
        const int32_t* idValue = std::get_if<int32_t>(&id);
        if (idValue == nullptr || *idValue != objectId) {
            continue;
        }
        QueryRow row;
        for (size_t column = 0; column < schema.columns.size(); ++column) {
            qvx::Value value;
            QVX_RETURN_IF_ERROR(cursor->Read(column, &value));
            row.values.push_back(std::move(value));
        }
        rows->push_back(std::move(row));
    }
    return Status::Ok();
}

Status AccessBackend::Open(const OpenRequest& request, std::shared_ptr<Database>* out) {
    out->reset();
    jet::OpenOptions options;
    options.password = request.connect.Password();
    options.env = env_;
    std::unique_ptr<jet::Database> reader;
    QVX_RETURN_IF_ERROR(
        jet::Database::Open(Utf8FromUtf16(request.name), options, &reader));
    *out = std::make_shared<AccessDatabase>(std::move(reader), request.connect, request.name,
                                            links_);
    return Status::Ok();
}

}  // namespace qvx::dao::access
