#include "odbc/odbc_backend.h"

#include <algorithm>
#include <map>
#include <optional>

#include "backend/unicode.h"
#include "odbc/driver_manager_pin.h"
#include "odbc/odbc_errors.h"
#include "odbc/odbc_handles.h"
#include "odbc/odbc_rows.h"
#include "odbc/odbc_types.h"

namespace qvx::dao::odbc {
namespace {

constexpr int32_t kSystemObject = static_cast<int32_t>(0x80000002u);
// Room for a completed connection string; drivers list their defaults too.
constexpr SQLSMALLINT kCompletedUnits = 4096;

bool IsPasswordKey(const std::u16string& key) {
    return EqualsIgnoreAsciiCase(key, u"PWD") || EqualsIgnoreAsciiCase(key, u"PASSWORD");
}

// The items for the driver manager: all but the connect type and empty items. An empty DSN
// beside a DRIVER (the driver's rewritten names write "DSN=" for a connection by driver) is
// left out too: the driver manager takes the DRIVER either way, and loses memory over it.
std::u16string DriverConnectString(const ConnectString& connect) {
    std::u16string text;
    const auto& items = connect.items();
    const bool byDriver = connect.Value(u"DRIVER").has_value();
    for (size_t i = 0; i < items.size(); ++i) {
        if ((i == 0 && !connect.type().empty()) || items[i].text.empty()) {
            continue;
        }
        if (byDriver && EqualsIgnoreAsciiCase(items[i].key, u"DSN") &&
            items[i].value.find_first_not_of(u' ') == std::u16string::npos) {
            continue;
        }
        if (!text.empty()) {
            text += u';';
        }
        text += items[i].text;
    }
    return text;
}

// Connect as DAO shows it: "ODBC" and the items without the password. The keys the driver's
// qualified names are read by (DSN, UID, DATABASE, DRIVER) are written in capitals, which ODBC
// keys mean in any case, so that a name rewritten from Connect finds them: a driver that
// answers "Database=" would otherwise lose the database from the name.
std::u16string WithoutPasswords(const std::u16string& completed) {
    const ConnectString parsed = ConnectString::Parse(completed);
    std::u16string kept = u"ODBC";
    for (const ConnectString::Item& item : parsed.items()) {
        if (item.text.empty() || IsPasswordKey(item.key)) {
            continue;
        }
        kept += u';';
        bool known = false;
        for (const char16_t* key : {u"DSN", u"UID", u"DATABASE", u"DRIVER"}) {
            if (EqualsIgnoreAsciiCase(item.key, key)) {
                kept += key;
                kept += u'=';
                kept += item.value;
                known = true;
                break;
            }
        }
        if (!known) {
            kept += item.text;
        }
    }
    return kept;
}

// What a connect failure names: the data source, else the driver.
std::u16string SourceName(const ConnectString& connect) {
    if (auto dsn = connect.Value(u"DSN")) {
        return *dsn;
    }
    return connect.Value(u"DRIVER").value_or(u"");
}

// Reads the columns of a catalog function's rows as text (null: nullopt).
class CatalogRows {
  public:
    explicit CatalogRows(const Statement& statement) : statement_(statement) {}

    // Next row; false at the end. *failed set when the fetch failed.
    bool Next(bool* failed) {
        const SQLRETURN got = SQLFetch(statement_.get());
        *failed = got != SQL_NO_DATA && !SQL_SUCCEEDED(got);
        return SQL_SUCCEEDED(got);
    }

    std::optional<std::u16string> Text(SQLUSMALLINT column) const {
        std::u16string text;
        SQLWCHAR part[512];
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN got = SQLGetData(statement_.get(), column, SQL_C_WCHAR, part,
                                             sizeof part, &length);
            if (got == SQL_NO_DATA) {
                break;
            }
            if (!SQL_SUCCEEDED(got) || length == SQL_NULL_DATA) {
                return text.empty() && length == SQL_NULL_DATA
                           ? std::nullopt
                           : std::optional<std::u16string>(text);
            }
            text += Utf16(part);
            if (got == SQL_SUCCESS) {
                break;
            }
        }
        return text;
    }

    std::optional<int32_t> Number(SQLUSMALLINT column) const {
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        const SQLRETURN got =
            SQLGetData(statement_.get(), column, SQL_C_SLONG, &value, sizeof value, &length);
        if (!SQL_SUCCEEDED(got) || length == SQL_NULL_DATA) {
            return std::nullopt;
        }
        return value;
    }

  private:
    const Statement& statement_;
};

// A source's table as the catalog names it.
struct SourceTable {
    std::optional<std::u16string> schema;
    std::u16string name;
};

std::u16string Quoted(const std::u16string& name, const std::u16string& quote) {
    if (quote.size() != 1) {
        return name;
    }
    std::u16string text = quote;
    for (char16_t c : name) {
        text += c;
        if (c == quote[0]) {
            text += c;  // a quote inside the name is doubled
        }
    }
    return text + quote;
}

class OdbcTable final : public Table {
  public:
    OdbcTable(TableSchema schema, std::shared_ptr<const TableQuery> query)
        : schema_(std::move(schema)), query_(std::move(query)) {}

    const TableSchema& Schema() const override { return schema_; }
    int32_t RecordCount() const override { return -1; }
    bool SupportsTableType() const override { return false; }
    // A cursor keeps every row it fetched, so its rows never change under the object model.
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        return OpenRowsCursor(query_, out);
    }

  private:
    TableSchema schema_;
    std::shared_ptr<const TableQuery> query_;
};

class OdbcDatabase final : public Database {
  public:
    OdbcDatabase(std::shared_ptr<Connection> connection, std::u16string connect,
                 std::u16string password)
        : connection_(std::move(connection)),
          connect_(std::move(connect)),
          password_(std::move(password)) {}

    Status ReadCatalog();

    std::u16string Connect() const override { return connect_; }
    const std::vector<TableEntry>& Tables() const override { return tables_; }
    const std::vector<QueryEntry>& Queries() const override { return queries_; }

    Status OpenTable(size_t index, std::shared_ptr<Table>* out) override {
        if (index >= tables_.size()) {
            return Status::Error(kErrItemNotFound, "The database has no such table.");
        }
        if (!opened_[index]) {
            QVX_RETURN_IF_ERROR(Describe(index, &opened_[index]));
        }
        *out = opened_[index];
        return Status::Ok();
    }

    Status OpenQuery(size_t index, std::shared_ptr<Table>* out) override {
        (void)index;
        (void)out;
        return Status::Error(kErrItemNotFound, "An ODBC data source has no saved queries.");
    }

  private:
    Status NewStatement(std::unique_ptr<Statement>* out, const std::string& doing) const {
        auto statement = std::make_unique<Statement>(connection_);
        if (!statement->Allocate()) {
            return CallFailure(statement->Diagnostics(), doing, password_);
        }
        *out = std::move(statement);
        return Status::Ok();
    }
    Status Failed(const Statement& statement, const std::string& doing) const {
        return CallFailure(statement.Diagnostics(), doing, password_);
    }

    Status ReadUnsignedTypes();
    Status Describe(size_t index, std::shared_ptr<Table>* out);
    Status ReadColumns(const SourceTable& table, std::vector<ColumnInfo>* out);
    Status ReadIndexes(const SourceTable& table, const TableSchema& schema,
                       std::vector<IndexSchema>* out);

    std::shared_ptr<Connection> connection_;
    std::u16string connect_;
    std::u16string password_;
    std::u16string quote_;
    std::vector<std::u16string> unsignedTypes_;  // type names the source calls unsigned
    std::vector<TableEntry> tables_;
    std::vector<SourceTable> sources_;
    std::vector<std::shared_ptr<Table>> opened_;
    std::vector<QueryEntry> queries_;
};

Status OdbcDatabase::ReadCatalog() {
    SQLWCHAR quote[8] = {};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(connection_->get(), SQL_IDENTIFIER_QUOTE_CHAR, quote,
                                  sizeof quote, &length))) {
        quote_ = Utf16(quote);
        if (quote_ == u" ") {
            quote_.clear();
        }
    }
    QVX_RETURN_IF_ERROR(ReadUnsignedTypes());

    std::unique_ptr<Statement> statement;
    QVX_RETURN_IF_ERROR(NewStatement(&statement, "listing the tables"));
    std::u16string types = u"TABLE,VIEW,SYSTEM TABLE";
    if (!SQL_SUCCEEDED(SQLTablesW(statement->get(), nullptr, 0, nullptr, 0, nullptr, 0,
                                  Wide(types), SQL_NTS))) {
        return Failed(*statement, "listing the tables");
    }
    CatalogRows rows(*statement);
    bool failed = false;
    while (rows.Next(&failed)) {
        SourceTable source;
        source.schema = rows.Text(2);
        const std::optional<std::u16string> name = rows.Text(3);
        const std::u16string type = rows.Text(4).value_or(u"");
        if (!name || name->empty()) {
            continue;
        }
        source.name = *name;
        if (source.schema && source.schema->empty()) {
            source.schema.reset();
        }
        TableEntry entry;
        entry.attributes = EqualsIgnoreAsciiCase(type, u"SYSTEM TABLE") ? kSystemObject : 0;
        tables_.push_back(std::move(entry));
        sources_.push_back(std::move(source));
    }
    if (failed) {
        return Failed(*statement, "listing the tables");
    }
    // A table is named as a user knows it; only a name two schemas share takes its schema.
    for (size_t i = 0; i < sources_.size(); ++i) {
        const SourceTable& source = sources_[i];
        const bool shared =
            std::count_if(sources_.begin(), sources_.end(), [&](const SourceTable& other) {
                return EqualsIgnoreAsciiCase(other.name, source.name);
            }) > 1;
        tables_[i].name =
            shared && source.schema ? *source.schema + u"." + source.name : source.name;
    }
    opened_.resize(tables_.size());
    return Status::Ok();
}

Status OdbcDatabase::ReadUnsignedTypes() {
    std::unique_ptr<Statement> statement;
    QVX_RETURN_IF_ERROR(NewStatement(&statement, "reading the source's types"));
    // A source without type information has no unsigned types to tell.
    if (!SQL_SUCCEEDED(SQLGetTypeInfoW(statement->get(), SQL_ALL_TYPES))) {
        return Status::Ok();
    }
    CatalogRows rows(*statement);
    bool failed = false;
    while (rows.Next(&failed)) {
        const std::optional<std::u16string> name = rows.Text(1);
        const std::optional<int32_t> isUnsigned = rows.Number(10);
        if (name && isUnsigned.value_or(0) == SQL_TRUE) {
            unsignedTypes_.push_back(*name);
        }
    }
    return Status::Ok();
}

Status OdbcDatabase::ReadColumns(const SourceTable& table, std::vector<ColumnInfo>* out) {
    std::unique_ptr<Statement> statement;
    QVX_RETURN_IF_ERROR(NewStatement(&statement, "reading a table's fields"));
    std::u16string schema = table.schema.value_or(u"");
    std::u16string name = table.name;
    SQLSetStmtAttr(statement->get(), SQL_ATTR_METADATA_ID,
                   reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0);
    if (!SQL_SUCCEEDED(SQLColumnsW(statement->get(), nullptr, 0,
                                   table.schema ? Wide(schema) : nullptr,
                                   table.schema ? SQL_NTS : 0, Wide(name), SQL_NTS, nullptr,
                                   0))) {
        return Failed(*statement, "reading a table's fields");
    }
    CatalogRows rows(*statement);
    bool failed = false;
    std::vector<std::pair<int32_t, ColumnInfo>> ordered;
    while (rows.Next(&failed)) {
        // A pattern's "_" may match another table's or schema's name as well.
        if (rows.Text(3).value_or(u"") != table.name ||
            (table.schema && rows.Text(2).value_or(u"") != *table.schema)) {
            continue;
        }
        ColumnInfo column;
        column.name = rows.Text(4).value_or(u"");
        column.sqlType = static_cast<int16_t>(rows.Number(5).value_or(SQL_UNKNOWN_TYPE));
        const std::u16string typeName = rows.Text(6).value_or(u"");
        column.columnSize = rows.Number(7).value_or(0);
        column.decimalDigits = static_cast<int16_t>(rows.Number(9).value_or(0));
        column.isUnsigned = std::any_of(
            unsignedTypes_.begin(), unsignedTypes_.end(),
            [&](const std::u16string& t) { return EqualsIgnoreAsciiCase(t, typeName); });
        const int32_t position = rows.Number(17).value_or(static_cast<int32_t>(ordered.size()));
        ordered.emplace_back(position, std::move(column));
    }
    if (failed) {
        return Failed(*statement, "reading a table's fields");
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, column] : ordered) {
        out->push_back(std::move(column));
    }
    return Status::Ok();
}

Status OdbcDatabase::ReadIndexes(const SourceTable& table, const TableSchema& schema,
                                 std::vector<IndexSchema>* out) {
    const auto fieldNamed = [&](const std::u16string& name) -> std::optional<size_t> {
        for (size_t i = 0; i < schema.fields.size(); ++i) {
            if (schema.fields[i].name == name) {
                return i;
            }
        }
        return std::nullopt;
    };
    std::u16string schemaName = table.schema.value_or(u"");
    std::u16string name = table.name;

    // The primary key's fields, in key order.
    std::vector<std::pair<int32_t, size_t>> keyFields;
    std::u16string keyName;
    {
        std::unique_ptr<Statement> statement;
        QVX_RETURN_IF_ERROR(NewStatement(&statement, "reading a table's primary key"));
        if (SQL_SUCCEEDED(SQLPrimaryKeysW(statement->get(), nullptr, 0,
                                          table.schema ? Wide(schemaName) : nullptr,
                                          table.schema ? SQL_NTS : 0, Wide(name), SQL_NTS))) {
            CatalogRows rows(*statement);
            bool failed = false;
            while (rows.Next(&failed)) {
                const auto field = fieldNamed(rows.Text(4).value_or(u""));
                if (field) {
                    keyFields.emplace_back(rows.Number(5).value_or(0), *field);
                }
                keyName = rows.Text(6).value_or(keyName);
            }
            std::sort(keyFields.begin(), keyFields.end());
        }
    }

    std::unique_ptr<Statement> statement;
    QVX_RETURN_IF_ERROR(NewStatement(&statement, "reading a table's indexes"));
    // A view, or a source that keeps no statistics, may refuse: such a table has no indexes
    // but its primary key, and its rows read all the same.
    const bool listed = SQL_SUCCEEDED(SQLStatisticsW(statement->get(), nullptr, 0,
                                                     table.schema ? Wide(schemaName) : nullptr,
                                                     table.schema ? SQL_NTS : 0, Wide(name),
                                                     SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
    std::map<std::u16string, size_t> byName;
    std::vector<std::vector<std::pair<int32_t, IndexFieldSchema>>> keys;
    CatalogRows rows(*statement);
    bool failed = false;
    while (listed && rows.Next(&failed)) {
        if (rows.Number(7).value_or(SQL_TABLE_STAT) == SQL_TABLE_STAT) {
            continue;
        }
        const std::optional<std::u16string> indexName = rows.Text(6);
        const auto field = fieldNamed(rows.Text(9).value_or(u""));
        if (!indexName || !field) {
            continue;  // an index on an expression has no field to name
        }
        auto [at, added] = byName.emplace(*indexName, out->size());
        if (added) {
            IndexSchema index;
            index.name = *indexName;
            index.unique = rows.Number(4).value_or(SQL_TRUE) == SQL_FALSE;
            out->push_back(std::move(index));
            keys.emplace_back();
        }
        IndexFieldSchema key;
        key.field = *field;
        key.descending = rows.Text(10).value_or(u"A") == u"D";
        keys[at->second].emplace_back(rows.Number(8).value_or(0), key);
    }
    if (failed) {
        return Failed(*statement, "reading a table's indexes");
    }
    bool primaryFound = false;
    for (size_t i = 0; i < out->size(); ++i) {
        std::stable_sort(keys[i].begin(), keys[i].end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, key] : keys[i]) {
            (*out)[i].fields.push_back(key);
        }
        IndexSchema& index = (*out)[i];
        if (!primaryFound && !keyFields.empty() && index.unique &&
            index.fields.size() == keyFields.size() &&
            std::equal(index.fields.begin(), index.fields.end(), keyFields.begin(),
                       [](const IndexFieldSchema& f, const auto& k) { return f.field == k.second; })) {
            index.primary = true;
            index.required = true;
            primaryFound = true;
        }
    }
    if (!primaryFound && !keyFields.empty()) {
        IndexSchema primary;
        primary.name = keyName.empty() ? u"PrimaryKey" : keyName;
        primary.unique = primary.primary = primary.required = true;
        for (const auto& [sequence, field] : keyFields) {
            primary.fields.push_back({field, false});
        }
        out->insert(out->begin(), std::move(primary));
    }
    return Status::Ok();
}

Status OdbcDatabase::Describe(size_t index, std::shared_ptr<Table>* out) {
    const SourceTable& source = sources_[index];
    std::vector<ColumnInfo> columns;
    QVX_RETURN_IF_ERROR(ReadColumns(source, &columns));
    if (columns.empty()) {
        return Status::Error(kErrOdbcCallFailed, "ODBC: the source describes no fields for "
                                                 "table '" +
                                                     Utf8FromUtf16(tables_[index].name) + "'.");
    }
    auto query = std::make_shared<TableQuery>();
    query->connection = connection_;
    query->password = password_;
    query->from = u" FROM ";
    if (source.schema) {
        query->from += Quoted(*source.schema, quote_) + u".";
    }
    query->from += Quoted(source.name, quote_);
    TableSchema schema;
    for (const ColumnInfo& column : columns) {
        MappedColumn mapped = MapColumn(column);
        schema.fields.push_back(mapped.field);
        query->names.push_back(Quoted(column.name, quote_));
        query->columns.push_back(std::move(mapped));
    }
    QVX_RETURN_IF_ERROR(ReadIndexes(source, schema, &schema.indexes));
    *out = std::make_shared<OdbcTable>(std::move(schema), std::move(query));
    return Status::Ok();
}

}  // namespace

Status OdbcBackend::Open(const OpenRequest& request, std::shared_ptr<Database>* out) {
    PinDriverManager();
    const ConnectString& connect = request.connect;
    const std::u16string password = connect.Password().value_or(u"");
    auto connection = std::make_shared<Connection>();
    if (!connection->Allocate()) {
        return Status::Error(kErrOutOfMemory, "ODBC: the driver manager gave no connection.");
    }
    std::u16string in = DriverConnectString(connect);
    std::u16string completed(kCompletedUnits, u'\0');
    SQLSMALLINT completedLength = 0;
    const SQLRETURN connected =
        SQLDriverConnectW(connection->get(), nullptr, Wide(in), SQL_NTS, Wide(completed),
                          kCompletedUnits, &completedLength, SQL_DRIVER_NOPROMPT);
    std::fill(in.begin(), in.end(), u'\0');
    if (!SQL_SUCCEEDED(connected)) {
        return ConnectFailure(connection->handle().Diagnostics(), SourceName(connect), password);
    }
    connection->MarkConnected();
    completed.resize(std::char_traits<char16_t>::length(completed.c_str()));
    // A completed string cut short would lose items: what the caller gave stands in for it.
    const std::u16string connectText = completedLength >= kCompletedUnits
                                           ? WithoutPasswords(DriverConnectString(connect))
                                           : WithoutPasswords(completed);
    std::fill(completed.begin(), completed.end(), u'\0');
    auto database = std::make_shared<OdbcDatabase>(std::move(connection), connectText, password);
    QVX_RETURN_IF_ERROR(database->ReadCatalog());
    *out = std::move(database);
    return Status::Ok();
}

}  // namespace qvx::dao::odbc
