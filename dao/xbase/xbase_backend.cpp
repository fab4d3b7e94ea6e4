#include "xbase/xbase_backend.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include "backend/folder_tables.h"
#include "backend/unicode.h"
#include "xbase/index_files.h"
#include "xbase/index_order.h"
#include "xbase/table_file.h"

namespace qvx::dao::xbase {
namespace {

namespace fs = std::filesystem;
using ::qvx::xbase::Dialect;
using ::qvx::xbase::FieldDef;
using ::qvx::xbase::IndexFileEntry;
using ::qvx::xbase::TableFile;

constexpr int32_t kFixedField = 0x1;
constexpr int32_t kVariableField = 0x2;
constexpr int32_t kAutoIncrField = 0x10;

constexpr int16_t kDbBoolean = 1, kDbLong = 4, kDbCurrency = 5, kDbDouble = 7, kDbDate = 8,
                  kDbBinary = 9, kDbText = 10, kDbLongBinary = 11, kDbMemo = 12;

FieldSchema ToField(const FieldDef& def, Dialect dialect) {
    FieldSchema field;
    field.name = Utf16FromUtf8(def.name);
    field.attributes = kFixedField;
    const bool binary = (def.flags & 0x04) != 0;
    switch (def.type) {
        case 'C':
            field.type = binary ? kDbBinary : kDbText;
            field.size = def.length;
            field.attributes = kVariableField;
            break;
        case 'V':
            field.type = binary ? kDbBinary : kDbText;
            field.size = def.length;
            field.attributes = kVariableField;
            break;
        case 'Q':
            field.type = kDbBinary;
            field.size = def.length;
            field.attributes = kVariableField;
            break;
        case 'N':
        case 'F':
        case 'O':
            field.type = kDbDouble;
            field.size = 8;
            break;
        case 'B':
            if (dialect == Dialect::kVisualFoxPro) {
                field.type = kDbDouble;
                field.size = 8;
            } else {
                field.type = kDbLongBinary;
                field.attributes = kVariableField;
            }
            break;
        case 'D':
        case 'T':
            field.type = kDbDate;
            field.size = 8;
            break;
        case 'L':
            field.type = kDbBoolean;
            field.size = 1;
            break;
        case 'I':
        case '+':
            field.type = kDbLong;
            field.size = 4;
            if (def.type == '+' || (def.flags & 0x08) != 0) {
                field.attributes |= kAutoIncrField;
            }
            break;
        case 'Y':
            field.type = kDbCurrency;
            field.size = 8;
            break;
        case 'M':
            field.type = binary ? kDbLongBinary : kDbMemo;
            field.attributes = kVariableField;
            break;
        case 'G':
        case 'P':
        case 'W':
            field.type = kDbLongBinary;
            field.attributes = kVariableField;
            break;
        default:
            field.type = kDbBinary;
            field.size = def.length;
            break;
    }
    return field;
}

class XbaseCursor final : public Cursor {
  public:
    XbaseCursor(std::shared_ptr<TableFile> file, std::shared_ptr<const std::vector<size_t>> fieldDefs)
        : file_(std::move(file)), fieldDefs_(std::move(fieldDefs)) {
        const size_t length = file_->recordLength();
        batch_ = static_cast<uint32_t>(std::max<size_t>(1, kBufferBytes / length));
    }

    void Reset() override { position_ = kBefore; }

    Status Next(bool* onRow) override {
        *onRow = false;
        const uint32_t count = file_->recordCount();
        uint32_t next = position_ == kBefore ? 0 : position_ + 1;
        if (position_ != kBefore && position_ >= count) {
            return Status::Ok();
        }
        for (; next < count; ++next) {
            QVX_RETURN_IF_ERROR(Load(next));
            if (!TableFile::IsDeleted(Record(next))) {
                position_ = next;
                *onRow = true;
                return Status::Ok();
            }
        }
        position_ = count;
        return Status::Ok();
    }

    Status Seek(const std::vector<uint8_t>& bookmark) override {
        if (bookmark.size() != 4) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        const uint32_t record = static_cast<uint32_t>(bookmark[0]) |
                                static_cast<uint32_t>(bookmark[1]) << 8 |
                                static_cast<uint32_t>(bookmark[2]) << 16 |
                                static_cast<uint32_t>(bookmark[3]) << 24;
        if (record >= file_->recordCount()) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        QVX_RETURN_IF_ERROR(Load(record));
        if (TableFile::IsDeleted(Record(record))) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names a deleted record.");
        }
        position_ = record;
        return Status::Ok();
    }

    std::vector<uint8_t> Bookmark() const override {
        std::vector<uint8_t> out;
        AppendBookmark(&out);
        return out;
    }
    void AppendBookmark(std::vector<uint8_t>* out) const override {
        for (int shift = 0; shift < 32; shift += 8) {
            out->push_back(static_cast<uint8_t>(position_ >> shift));
        }
    }

    Status Read(size_t field, Value* out) override {
        if (position_ == kBefore || position_ >= file_->recordCount()) {
            return Status::Error(kErrNoCurrentRecord, "There is no current record.");
        }
        if (field >= fieldDefs_->size()) {
            return Status::Error(kErrItemNotFound, "The table has no such field.");
        }
        const FieldDef& def = file_->fields()[(*fieldDefs_)[field]];
        return file_->Decode(def, Record(position_), out);
    }

  private:
    static constexpr uint32_t kBefore = std::numeric_limits<uint32_t>::max();
    static constexpr size_t kBufferBytes = 64 * 1024;

    Status Load(uint32_t record) {
        if (loaded_ != 0 && record >= first_ && record - first_ < loaded_) {
            return Status::Ok();
        }
        // Up to the file's end, so that the records before a cut are read and the cut is met
        // at the first record past it.
        const uint32_t stored = file_->storedRecords();
        const uint32_t count = record < stored ? std::min(batch_, stored - record) : 1;
        buffer_.resize(static_cast<size_t>(count) * file_->recordLength());
        loaded_ = 0;
        QVX_RETURN_IF_ERROR(file_->ReadRecords(record, count, buffer_.data()));
        first_ = record;
        loaded_ = count;
        return Status::Ok();
    }
    const uint8_t* Record(uint32_t record) const {
        return buffer_.data() + static_cast<size_t>(record - first_) * file_->recordLength();
    }

    std::shared_ptr<TableFile> file_;
    std::shared_ptr<const std::vector<size_t>> fieldDefs_;  // schema field -> file field
    uint32_t batch_ = 1;
    uint32_t position_ = kBefore;
    uint32_t first_ = 0;
    uint32_t loaded_ = 0;
    std::vector<uint8_t> buffer_;
};

class XbaseTable final : public Table {
  public:
    XbaseTable(std::shared_ptr<TableFile> file, const std::vector<IndexFileEntry>& indexes,
               ::qvx::jet::Env* env)
        : file_(std::move(file)), env_(env) {
        std::vector<std::string> names;
        for (size_t i = 0; i < file_->fields().size(); ++i) {
            const FieldDef& def = file_->fields()[i];
            if (def.hidden) {
                continue;
            }
            fieldDefs_->push_back(i);
            names.push_back(def.name);
            schema_.fields.push_back(ToField(def, file_->dialect()));
        }
        for (const IndexFileEntry& entry : indexes) {
            const std::vector<size_t> keys = ::qvx::xbase::ExpressionFields(entry.expression, names);
            if (keys.empty()) {
                continue;  // a key of constants or of fields this table lacks orders nothing
            }
            // A filtered index holds only the records its condition takes: neither the
            // table's order nor a way to find the others.
            if (!entry.forExpression.empty()) {
                continue;
            }
            IndexSchema index;
            index.name = Utf16FromUtf8(entry.name);
            for (size_t key : keys) {
                index.fields.push_back({key, entry.descending});
            }
            index.unique = entry.unique;
            schema_.indexes.push_back(std::move(index));
            std::optional<KeyPlan> plan = PlanKey(entry, *file_);
            // The key's terms must be the index's fields, in their order.
            if (plan && plan->terms.size() != keys.size()) {
                plan.reset();
            }
            for (size_t k = 0; plan && k < keys.size(); ++k) {
                if ((*fieldDefs_)[keys[k]] != plan->terms[k].fileField) {
                    plan.reset();
                }
            }
            trees_.push_back({entry, std::move(plan)});
        }
    }

    const TableSchema& Schema() const override { return schema_; }
    // The records that are not deleted, counted on first demand (a walk of the file).
    int32_t RecordCount() const override {
        std::lock_guard<std::mutex> lock(countMutex_);
        if (count_ < 0) {
            XbaseCursor cursor(file_, fieldDefs_);
            int64_t count = 0;
            for (bool onRow = true;;) {
                if (!cursor.Next(&onRow).ok()) {
                    return -1;
                }
                if (!onRow) {
                    break;
                }
                ++count;
            }
            count_ = static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
        }
        return count_;
    }
    bool SupportsTableType() const override { return true; }
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        *out = std::make_unique<XbaseCursor>(file_, fieldDefs_);
        return Status::Ok();
    }
    // The index file's tree where the reader can build its keys from Seek's values; the
    // object model orders the others.
    Status OpenIndexCursor(size_t index, std::unique_ptr<IndexCursor>* out) const override {
        out->reset();
        if (index >= trees_.size() || !trees_[index].plan) {
            return Status::Ok();
        }
        return OpenTreeCursor(*env_, file_, fieldDefs_, trees_[index].entry, *trees_[index].plan,
                              out);
    }

  private:
    struct Tree {
        IndexFileEntry entry;
        std::optional<KeyPlan> plan;
    };

    std::shared_ptr<TableFile> file_;
    ::qvx::jet::Env* env_;
    std::vector<Tree> trees_;  // one for each of schema_.indexes
    // Shared with the cursors, which may outlive the table.
    std::shared_ptr<std::vector<size_t>> fieldDefs_ = std::make_shared<std::vector<size_t>>();
    TableSchema schema_;
    mutable std::mutex countMutex_;
    mutable int32_t count_ = -1;
};

bool IsTableFile(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return extension == ".DBF";
}

class XbaseDatabase final : public Database {
  public:
    XbaseDatabase(ConnectString connect, bool foxPro, ::qvx::jet::Env* env,
                  std::vector<std::pair<std::u16string, std::string>> files)
        : connect_(std::move(connect)), foxPro_(foxPro), env_(env), files_(std::move(files)) {
        for (const auto& [name, path] : files_) {
            tables_.push_back({name, 0, u"", u""});
        }
    }

    std::u16string Connect() const override { return connect_.WithoutPassword(); }
    const std::vector<TableEntry>& Tables() const override { return tables_; }
    const std::vector<QueryEntry>& Queries() const override { return queries_; }
    Status OpenTable(size_t index, std::shared_ptr<Table>* out) override {
        out->reset();
        if (index >= files_.size()) {
            return Status::Error(kErrItemNotFound, "The database has no such table.");
        }
        const std::string& path = files_[index].second;
        std::shared_ptr<TableFile> file;
        QVX_RETURN_IF_ERROR(TableFile::Open(*env_, path, &file));
        std::vector<IndexFileEntry> indexes;
        QVX_RETURN_IF_ERROR(::qvx::xbase::ReadIndexFiles(*env_, path, foxPro_, &indexes));
        *out = std::make_shared<XbaseTable>(std::move(file), indexes, env_);
        return Status::Ok();
    }
    Status OpenQuery(size_t, std::shared_ptr<Table>* out) override {
        out->reset();
        return Status::Error(kErrItemNotFound, "The database has no such query.");
    }

  private:
    ConnectString connect_;
    bool foxPro_;
    ::qvx::jet::Env* env_;
    std::vector<std::pair<std::u16string, std::string>> files_;  // name, path; by name
    std::vector<TableEntry> tables_;
    std::vector<QueryEntry> queries_;
};

}  // namespace

Status XbaseBackend::Open(const OpenRequest& request, std::shared_ptr<Database>* out) {
    out->reset();
    std::vector<FolderTable> found;
    QVX_RETURN_IF_ERROR(ListFolderTables(request.name, IsTableFile, &found));
    std::vector<std::pair<std::u16string, std::string>> files;
    files.reserve(found.size());
    for (FolderTable& file : found) {
        files.emplace_back(std::move(file.first), file.second.string());
    }
    ::qvx::jet::Env* env = env_ != nullptr ? env_ : &::qvx::jet::DefaultEnv();
    *out = std::make_shared<XbaseDatabase>(request.connect, foxPro_, env, std::move(files));
    return Status::Ok();
}

}  // namespace qvx::dao::xbase
