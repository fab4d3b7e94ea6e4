#include "access/access_backend.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "backend/linked_table.h"
#include "backend/unicode.h"
#include "base/wipe.h"
#include "query/query_runner.h"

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
    field.required = column.required;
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
    Status HasValue(size_t field, bool* has) override { return cursor_->HasValue(field, has); }
    // One call a row for the row writer's fields: the reader's calls inline here.
    Status ReadFields(const FieldRead* reads, size_t count, Value* values,
                      bool* present) override {
        for (size_t k = 0; k < count; ++k) {
            if (reads[k].presenceOnly) {
                QVX_RETURN_IF_ERROR(cursor_->HasValue(reads[k].field, &present[k]));
                continue;
            }
            QVX_RETURN_IF_ERROR(cursor_->Read(reads[k].field, &values[k]));
            present[k] = !IsNull(values[k]);
        }
        return Status::Ok();
    }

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
    Status HasValue(size_t field, bool* has) override { return cursor_->HasValue(field, has); }

  private:
    std::unique_ptr<jet::IndexCursor> cursor_;
};

// A stored property as the engine shows it; one whose bytes its type cannot hold is left out,
// so that a damaged value costs that property only.
void AddProperties(const jet::Database& reader, const jet::PropertyBlock& block,
                   std::vector<PropertySchema>* out) {
    for (const jet::Property& property : block.properties) {
        PropertySchema shown;
        shown.name = property.name;
        if (!reader.DecodeProperty(property, &shown.value).ok()) {
            continue;
        }
        out->push_back(std::move(shown));
    }
}

// The table's stored properties on its schema: the table's own block, and each column's by its
// name (as Jet compares names).
void ApplyProperties(const jet::Database& reader, const std::vector<jet::PropertyBlock>& blocks,
                     TableSchema* schema) {
    for (const jet::PropertyBlock& block : blocks) {
        if (block.object) {
            AddProperties(reader, block, &schema->properties);
            continue;
        }
        for (FieldSchema& field : schema->fields) {
            if (!query::SameName(field.name, block.target)) {
                continue;
            }
            AddProperties(reader, block, &field.properties);
            const PropertySchema* zeroLength = FindProperty(field.properties, u"AllowZeroLength");
            if (zeroLength != nullptr) {
                const bool* allowed = std::get_if<bool>(&zeroLength->value);
                field.allowZeroLength = allowed != nullptr && *allowed;
            }
            break;
        }
    }
}

class AccessTable final : public Table {
  public:
    AccessTable(std::shared_ptr<jet::Table> table, const jet::Database& reader,
                const std::vector<jet::PropertyBlock>& properties)
        : table_(std::move(table)), schema_(ToSchema(table_->schema())) {
        ApplyProperties(reader, properties, &schema_);
    }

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
        // The SQL text is rebuilt when it is asked for (QueryText), so that a damaged
        // definition fails for its query alone.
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
    // The reader has applied Required from the same blob, so it parsed already.
    std::vector<jet::PropertyBlock> properties;
    QVX_RETURN_IF_ERROR(reader_->ReadProperties(entry.name, &properties));
    *out = std::make_shared<AccessTable>(std::move(table), *reader_, properties);
    return Status::Ok();
}

// The names a query reads: a table first, then a saved query, compared as Jet compares names.
// A saved query it reads gets the same parameter values (Jet's parameters are the whole
// statement's); while parameters are being listed (`listing` given), such a query is only
// described and the parameters it names are added to `listing`.
class AccessDatabase::Resolver final : public query::TableResolver {
  public:
    Resolver(AccessDatabase* database, const std::vector<QueryArgument>& arguments,
             std::vector<QueryParameterInfo>* listing)
        : database_(database), arguments_(arguments), listing_(listing) {}
    Status Resolve(const std::u16string& name, std::shared_ptr<Table>* out) override {
        for (size_t i = 0; i < database_->tables_.size(); ++i) {
            if (query::SameName(database_->tables_[i].name, name)) {
                return database_->OpenTable(i, out);
            }
        }
        for (size_t i = 0; i < database_->queries_.size(); ++i) {
            if (query::SameName(database_->queries_[i].name, name)) {
                return listing_ != nullptr ? database_->DescribeQuery(i, listing_, out)
                                           : database_->OpenQueryWith(i, arguments_, out);
            }
        }
        return Status::Error(kErrNoSuchTable, "The engine cannot find the input table or query " +
                                                  Quoted(name) + ".");
    }

  private:
    AccessDatabase* database_;
    const std::vector<QueryArgument>& arguments_;
    std::vector<QueryParameterInfo>* listing_;
};

// The tables of a query whose FROM names another database (IN): each opened as a link to that
// database would be, with a link's path rules, read-only. What the query names there is a
// table of that database.
class AccessDatabase::RemoteResolver final : public query::TableResolver {
  public:
    RemoteResolver(AccessDatabase* database, const query::QueryDefinition& definition)
        : database_(database), path_(definition.remoteDatabase), connect_(definition.remoteConnect) {}
    Status Resolve(const std::u16string& name, std::shared_ptr<Table>* out) override {
        out->reset();
        if (database_->links_ == nullptr) {
            return Status::Error(kErrNotSupported, "Table " + Quoted(name) +
                                                       " is in another database, and links are "
                                                       "not followed here.");
        }
        // The path becomes the link's DATABASE item: it must not add items of its own.
        if (path_.find(u';') != std::u16string::npos) {
            return Status::Error(kErrNotValidPath,
                                 "'" + Utf8FromUtf16(path_) + "' is not a valid path.");
        }
        TableEntry entry;
        entry.name = name;
        entry.sourceTableName = name;
        entry.connect = connect_;
        if (!path_.empty() && !ConnectString::Parse(connect_).Value(u"DATABASE").has_value()) {
            entry.connect += (entry.connect.empty() || entry.connect.back() == u';' ? u"" : u";");
            entry.connect += (entry.connect.empty() ? u";DATABASE=" : u"DATABASE=") + path_;
        }
        return OpenLinkedTable(*database_->links_, database_->path_, entry, out);
    }

  private:
    AccessDatabase* database_;
    std::u16string path_;
    std::u16string connect_;
};

template <class Work>
Status AccessDatabase::WithQuery(size_t index, const std::vector<QueryArgument>& arguments,
                                 std::vector<QueryParameterInfo>* listing, Work work) {
    if (index >= readerQueries_.size()) {
        return Status::Error(kErrItemNotFound, "The database has no such query.");
    }
    // Queries over queries nest; a query that reaches itself would not end.
    constexpr int kMaxDepth = 32;
    if (queryDepth_ >= kMaxDepth) {
        return Status::Error(kErrNotSupported, "Query " + Quoted(readerQueries_[index]->name) +
                                                   " reads itself through other queries.");
    }
    query::QueryDefinition definition;
    QVX_RETURN_IF_ERROR(ReadQueryDefinition(index, &definition));
    Resolver resolver(this, arguments, listing);
    RemoteResolver remote(this, definition);
    const bool elsewhere = !definition.remoteDatabase.empty() || !definition.remoteConnect.empty();
    ++queryDepth_;
    Status status = work(definition, elsewhere ? static_cast<query::TableResolver*>(&remote) : &resolver);
    --queryDepth_;
    return status;
}

Status AccessDatabase::OpenQuery(size_t index, std::shared_ptr<Table>* out) {
    return OpenQueryWith(index, {}, out);
}

Status AccessDatabase::OpenQueryWith(size_t index, const std::vector<QueryArgument>& arguments,
                                     std::shared_ptr<Table>* out) {
    out->reset();
    return WithQuery(index, arguments, nullptr,
                     [&](const query::QueryDefinition& definition, query::TableResolver* resolver) {
                         return query::RunSelectQuery(readerQueries_[index]->name, definition,
                                                      resolver, arguments, out);
                     });
}

Status AccessDatabase::QueryParameters(size_t index, std::vector<QueryParameterInfo>* out) {
    out->clear();
    return DescribeQuery(index, out, nullptr);
}

Status AccessDatabase::DescribeQueryFields(size_t index, std::shared_ptr<Table>* out) {
    std::vector<QueryParameterInfo> parameters;
    QVX_RETURN_IF_ERROR(DescribeQuery(index, &parameters, out));
    std::u16string sql;
    int16_t type = 0;
    if (!parameters.empty() && QueryText(index, &sql, &type).ok() && type == dbQCrosstab) {
        // A crosstab's columns are the values of its rows, which its parameters choose.
        return OpenQuery(index, out);
    }
    return Status::Ok();
}

Status AccessDatabase::DescribeQuery(size_t index, std::vector<QueryParameterInfo>* parameters,
                                     std::shared_ptr<Table>* out) {
    std::vector<QueryParameterInfo> read;  // the queries it reads add theirs after its own
    std::vector<QueryParameterInfo> own;
    QVX_RETURN_IF_ERROR(WithQuery(
        index, {}, &read, [&](const query::QueryDefinition& definition, query::TableResolver* resolver) {
            return query::DescribeSelectQuery(readerQueries_[index]->name, definition, resolver, &own, out);
        }));
    own.insert(own.end(), read.begin(), read.end());
    for (QueryParameterInfo& parameter : own) {
        bool known = false;
        for (const QueryParameterInfo& had : *parameters) {
            known = known || query::SameName(had.name, parameter.name);
        }
        if (!known) {
            parameters->push_back(std::move(parameter));
        }
    }
    return Status::Ok();
}

namespace {

// A value of MSysQueries as the stored-query rows take it: text, or a small integer.
std::u16string TextOf(const Value& value) {
    const std::u16string* text = std::get_if<std::u16string>(&value);
    return text != nullptr ? *text : std::u16string();
}

std::optional<int32_t> IntegerOf(const Value& value) {
    if (const uint8_t* byte = std::get_if<uint8_t>(&value)) {
        return *byte;
    }
    if (const int16_t* shortValue = std::get_if<int16_t>(&value)) {
        return *shortValue;
    }
    if (const int32_t* longValue = std::get_if<int32_t>(&value)) {
        return *longValue;
    }
    return std::nullopt;
}

}  // namespace

Status AccessDatabase::ReadQueryDefinition(size_t index, query::QueryDefinition* out) const {
    std::vector<std::u16string> columns;
    std::vector<QueryRow> rows;
    QVX_RETURN_IF_ERROR(ReadQueryRows(index, &columns, &rows));
    auto column = [&](const char16_t* name) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (query::SameName(columns[i], name)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int attribute = column(u"Attribute");
    const int name1 = column(u"Name1");
    const int name2 = column(u"Name2");
    const int expression = column(u"Expression");
    const int flag = column(u"Flag");
    if (attribute < 0 || name1 < 0 || name2 < 0 || expression < 0 || flag < 0) {
        return Status::Damaged("MSysQueries lacks a column of the query definitions.");
    }
    std::vector<query::StoredRow> stored;
    for (const QueryRow& row : rows) {
        query::StoredRow storedRow;
        storedRow.attribute = IntegerOf(row.values[static_cast<size_t>(attribute)]).value_or(-1);
        storedRow.name1 = TextOf(row.values[static_cast<size_t>(name1)]);
        storedRow.name2 = TextOf(row.values[static_cast<size_t>(name2)]);
        storedRow.expression = TextOf(row.values[static_cast<size_t>(expression)]);
        storedRow.flag = IntegerOf(row.values[static_cast<size_t>(flag)]);
        stored.push_back(std::move(storedRow));
    }
    return query::ParseStoredQuery(readerQueries_[index]->name, stored, out);
}

Status AccessDatabase::QueryText(size_t index, std::u16string* sql, int16_t* type) {
    sql->clear();
    *type = 0;
    query::QueryDefinition definition;
    QVX_RETURN_IF_ERROR(ReadQueryDefinition(index, &definition));
    QVX_RETURN_IF_ERROR(query::AccessSqlText(readerQueries_[index]->name, definition, sql));
    *type = query::DaoQueryType(definition.kind);
    return Status::Ok();
}

Status AccessDatabase::Relations(std::vector<RelationEntry>* out) {
    out->clear();
    if (reader_->catalog().FindTable(u"MSysRelationships") == nullptr) {
        return Status::Ok();
    }
    std::shared_ptr<jet::Table> table;
    QVX_RETURN_IF_ERROR(reader_->OpenTable(u"MSysRelationships", &table));
    const char16_t* const names[] = {u"szRelationship", u"szReferencedObject", u"szObject",
                                     u"szReferencedColumn", u"szColumn", u"grbit", u"icolumn"};
    int columns[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
        columns[i] = table->FindColumn(names[i]);
        if (columns[i] < 0) {
            return Status::Damaged("MSysRelationships lacks its column " + Quoted(names[i]) + ".");
        }
    }
    struct Row {
        RelationEntry relation;  // with this row's field alone
        int32_t position = 0;
    };
    std::vector<Row> rows;
    std::unique_ptr<jet::Cursor> cursor = table->OpenCursor();
    for (;;) {
        bool onRow = false;
        QVX_RETURN_IF_ERROR(cursor->Next(&onRow));
        if (!onRow) {
            break;
        }
        qvx::Value values[std::size(names)];
        for (size_t i = 0; i < std::size(names); ++i) {
            QVX_RETURN_IF_ERROR(cursor->Read(static_cast<size_t>(columns[i]), &values[i]));
        }
        Row row;
        row.relation.name = TextOf(values[0]);
        row.relation.table = TextOf(values[1]);
        row.relation.foreignTable = TextOf(values[2]);
        row.relation.fields.push_back({TextOf(values[3]), TextOf(values[4])});
        row.relation.attributes = IntegerOf(values[5]).value_or(0);
        row.position = IntegerOf(values[6]).value_or(0);
        if (row.relation.name.empty()) {
            return Status::Damaged("MSysRelationships holds a row without a relationship's name.");
        }
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.position < b.position; });
    for (Row& row : rows) {
        auto same = std::find_if(out->begin(), out->end(), [&](const RelationEntry& r) {
            return query::SameName(r.name, row.relation.name);
        });
        if (same == out->end()) {
            out->push_back(std::move(row.relation));
        } else {
            same->fields.push_back(std::move(row.relation.fields.front()));
        }
    }
    std::stable_sort(out->begin(), out->end(), [](const RelationEntry& a, const RelationEntry& b) {
        return NameBeforeIgnoringAsciiCase(a.name, b.name);
    });
    return Status::Ok();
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
    Status st = jet::Database::Open(Utf8FromUtf16(request.name), options, &reader);
    if (options.password)
        WipeString(*options.password);
    QVX_RETURN_IF_ERROR(st);
    // The open was the password's only use: the database keeps its connect string without it.
    *out = std::make_shared<AccessDatabase>(std::move(reader),
                                            ConnectString::Parse(request.connect.WithoutPassword()),
                                            request.name, links_);
    return Status::Ok();
}

}  // namespace qvx::dao::access
