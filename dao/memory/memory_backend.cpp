#include "memory/memory_backend.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "backend/unicode.h"

namespace qvx::dao::memory {
namespace {

bool IsAccessType(const std::u16string& type) {
    return type.empty() || EqualsIgnoreAsciiCase(type, u"MS Access");
}

bool TypeMatches(const DatabaseData& database, const ConnectString& connect) {
    if (database.anyType) {
        return true;
    }
    if (IsAccessType(database.connectType)) {
        return connect.IsAccess();
    }
    return EqualsIgnoreAsciiCase(database.connectType, connect.type());
}

// The name a request looks a database up by: an ODBC source has no name, only its DSN.
std::u16string LookupName(const OpenRequest& request) {
    if (request.name.empty() && request.connect.IsOdbc()) {
        return request.connect.Value(u"DSN").value_or(u"");
    }
    return request.name;
}

std::vector<uint8_t> EncodeRow(uint32_t row) {
    return {static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
            static_cast<uint8_t>(row >> 16), static_cast<uint8_t>(row >> 24)};
}

// Rows of a table or a query's result, walked by row number.
class RowsCursor final : public Cursor {
  public:
    explicit RowsCursor(std::shared_ptr<const std::vector<std::vector<Value>>> rows)
        : rows_(std::move(rows)) {}

    void Reset() override { position_ = -1; }
    Status Next(bool* onRow) override {
        const auto count = static_cast<int64_t>(rows_->size());
        if (position_ < count) {
            ++position_;
        }
        *onRow = position_ < count;
        return Status::Ok();
    }
    Status Seek(const std::vector<uint8_t>& bookmark) override {
        if (bookmark.size() != 4) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        uint32_t row = 0;
        for (int i = 3; i >= 0; --i) {
            row = (row << 8) | bookmark[static_cast<size_t>(i)];
        }
        if (row >= rows_->size()) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        position_ = row;
        return Status::Ok();
    }
    std::vector<uint8_t> Bookmark() const override {
        return EncodeRow(static_cast<uint32_t>(position_));
    }
    Status Read(size_t field, Value* out) override {
        if (position_ < 0 || position_ >= static_cast<int64_t>(rows_->size())) {
            return Status::Error(kErrNoCurrentRecord, "No record is current.");
        }
        const auto& row = (*rows_)[static_cast<size_t>(position_)];
        if (field >= row.size()) {
            return Status::Error(kErrItemNotFound, "The row has no such field.");
        }
        *out = row[field];
        return Status::Ok();
    }

  private:
    std::shared_ptr<const std::vector<std::vector<Value>>> rows_;
    int64_t position_ = -1;
};

// One table or query result of a memory database, opened.
class MemoryTable final : public Table {
  public:
    MemoryTable(std::shared_ptr<const void> owner, const TableSchema* schema,
                const std::vector<std::vector<Value>>* rows, int32_t recordCount, bool tableType)
        : owner_(std::move(owner)),
          schema_(schema),
          rows_(owner_, rows),
          recordCount_(recordCount),
          tableType_(tableType) {}

    const TableSchema& Schema() const override { return *schema_; }
    int32_t RecordCount() const override { return recordCount_; }
    bool SupportsTableType() const override { return tableType_; }
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        *out = std::make_unique<RowsCursor>(rows_);
        return Status::Ok();
    }

  private:
    std::shared_ptr<const void> owner_;  // keeps the schema and rows alive
    const TableSchema* schema_;
    std::shared_ptr<const std::vector<std::vector<Value>>> rows_;
    int32_t recordCount_;
    bool tableType_;
};

class MemoryDatabase final : public Database {
  public:
    MemoryDatabase(std::shared_ptr<const DatabaseData> data, ConnectString connect)
        : data_(std::move(data)), connect_(std::move(connect)) {
        for (const auto& table : data_->tables) {
            tables_.push_back(table->entry);
        }
        for (const auto& query : data_->queries) {
            queries_.push_back(query->entry);
        }
    }

    std::u16string Connect() const override {
        return data_->connectText.value_or(connect_.WithoutPassword());
    }
    const std::vector<TableEntry>& Tables() const override { return tables_; }
    const std::vector<QueryEntry>& Queries() const override { return queries_; }

    Status OpenTable(size_t index, std::shared_ptr<Table>* out) override {
        if (index >= data_->tables.size()) {
            return Status::Error(kErrItemNotFound, "The database has no such table.");
        }
        const std::shared_ptr<const TableData>& table = data_->tables[index];
        if (table->refusal.has_value()) {
            const std::optional<std::u16string> given = connect_.Password();
            if (!table->acceptedPassword.has_value() || given != table->acceptedPassword) {
                return Refusal(*table->refusal, table->entry.name);
            }
        }
        const bool tableType = !table->snapshotOnly && !connect_.IsOdbc();
        *out = std::make_shared<MemoryTable>(table, &table->schema, &table->rows,
                                             table->recordCount, tableType);
        return Status::Ok();
    }

    Status OpenQuery(size_t index, std::shared_ptr<Table>* out) override {
        if (index >= data_->queries.size()) {
            return Status::Error(kErrItemNotFound, "The database has no such query.");
        }
        const std::shared_ptr<const QueryData>& query = data_->queries[index];
        *out = std::make_shared<MemoryTable>(query, &query->schema, &query->rows,
                                             static_cast<int32_t>(query->rows.size()), false);
        return Status::Ok();
    }

  private:
    static Status Refusal(int32_t number, const std::u16string& table) {
        const std::string name = Utf8FromUtf16(table);
        switch (number) {
            case kErrPasswordInvalid:
                return Status::Error(number,
                                     "The password given for table '" + name + "' is not valid.");
            case kErrCannotDecrypt:
                return Status::Error(number,
                                     "The file of table '" + name +
                                         "' could not be decrypted with the password given.");
            case kErrPasswordProtectedLink:
                return Status::Error(
                    number, "Table '" + name + "' is protected by a password that was not given.");
            default:
                return Status::Error(number, "Table '" + name + "' could not be opened.");
        }
    }

    std::shared_ptr<const DatabaseData> data_;
    ConnectString connect_;
    std::vector<TableEntry> tables_;
    std::vector<QueryEntry> queries_;
};

}  // namespace

namespace {

// Made at first use; freed only when the library goes with nothing left to reach it, since
// other modules' static destructors may still release engine objects.
std::atomic<MemoryStore*> store{nullptr};

}  // namespace

MemoryStore& MemoryStore::Instance() {
    if (MemoryStore* current = store.load(std::memory_order_acquire)) {
        return *current;
    }
    auto made = std::unique_ptr<MemoryStore>(new MemoryStore());
    MemoryStore* expected = nullptr;
    if (store.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
        return *made.release();
    }
    return *expected;
}

void MemoryStore::FreeInstance() {
    delete store.exchange(nullptr, std::memory_order_acq_rel);
}

void MemoryStore::Register(std::shared_ptr<const DatabaseData> database) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& existing : databases_) {
        if (EqualsIgnoreAsciiCase(existing->name, database->name) &&
            existing->anyType == database->anyType &&
            (database->anyType ||
             (IsAccessType(existing->connectType) && IsAccessType(database->connectType)) ||
             EqualsIgnoreAsciiCase(existing->connectType, database->connectType))) {
            existing = std::move(database);
            return;
        }
    }
    databases_.push_back(std::move(database));
}

void MemoryStore::Unregister(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(databases_, [&](const auto& database) {
        return EqualsIgnoreAsciiCase(database->name, name);
    });
}

void MemoryStore::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    databases_.clear();
}

std::shared_ptr<const DatabaseData> MemoryStore::Find(const OpenRequest& request) const {
    const std::u16string name = LookupName(request);
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<const DatabaseData> any;
    for (const auto& database : databases_) {
        if (!EqualsIgnoreAsciiCase(database->name, name) ||
            !TypeMatches(*database, request.connect)) {
            continue;
        }
        if (!database->anyType) {
            return database;
        }
        if (!any) {
            any = database;
        }
    }
    return any;
}

bool MemoryBackend::Claims(const OpenRequest& request) const {
    return MemoryStore::Instance().Find(request) != nullptr;
}

Status MemoryBackend::Open(const OpenRequest& request, std::shared_ptr<Database>* out) {
    out->reset();
    std::shared_ptr<const DatabaseData> data = MemoryStore::Instance().Find(request);
    if (!data) {
        return Status::Error(kErrFileNotFound, "No memory database of that name is registered.");
    }
    if (data->password.has_value() && request.connect.Password() != data->password) {
        return Status::Error(kErrPasswordInvalid, "The database password is not valid.");
    }
    *out = std::make_shared<MemoryDatabase>(std::move(data), request.connect);
    return Status::Ok();
}

}  // namespace qvx::dao::memory
