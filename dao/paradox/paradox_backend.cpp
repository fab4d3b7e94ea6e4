#include "paradox/paradox_backend.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "backend/folder_tables.h"
#include "backend/unicode.h"
#include "base/wipe.h"
#include "paradox/format/format.h"
#include "paradox/table_file.h"
#include "qvx/dao_types.h"

namespace qvx::dao::paradox {
namespace {

namespace fs = std::filesystem;
namespace pf = ::qvx::paradox::format;
using ::qvx::paradox::FieldDef;
using ::qvx::paradox::TableFile;

constexpr int32_t kFixedField = 0x1;
constexpr int32_t kVariableField = 0x2;
constexpr int32_t kAutoIncrField = 0x10;

FieldSchema ToField(const FieldDef& def) {
    FieldSchema field;
    field.name = Utf16FromUtf8(def.name);
    field.attributes = kFixedField;
    switch (def.type) {
        case pf::kAlpha:
            field.type = dbText;
            field.size = def.size;
            field.attributes = kVariableField;
            break;
        case pf::kShort:
            field.type = dbInteger;
            field.size = 2;
            break;
        case pf::kLong:
        case pf::kAutoIncrement:
            field.type = dbLong;
            field.size = 4;
            if (def.type == pf::kAutoIncrement) {
                field.attributes |= kAutoIncrField;
            }
            break;
        case pf::kCurrency:
            field.type = dbCurrency;
            field.size = 8;
            break;
        case pf::kNumber:
        case pf::kBcd:
            field.type = dbDouble;
            field.size = 8;
            break;
        case pf::kDate:
        case pf::kTime:
        case pf::kTimestamp:
            field.type = dbDate;
            field.size = 8;
            break;
        case pf::kLogical:
            field.type = dbBoolean;
            field.size = 1;
            break;
        case pf::kMemoBlob:
        case pf::kFormattedMemo:
            field.type = dbMemo;
            field.attributes = kVariableField;
            break;
        case pf::kBlob:
        case pf::kOle:
        case pf::kGraphic:
            field.type = dbLongBinary;
            field.attributes = kVariableField;
            break;
        default:
            field.type = dbBinary;
            field.size = def.size;
            break;
    }
    return field;
}

// The records of the block chain, block by block; bookmarks are the block and slot, 2 bytes
// each, little-endian.
class ParadoxCursor final : public Cursor {
  public:
    explicit ParadoxCursor(std::shared_ptr<TableFile> file) : file_(std::move(file)) {}

    void Reset() override {
        block_ = 0;
        slot_ = 0;
        onRow_ = false;
        started_ = false;
        chained_ = 0;
    }

    Status Next(bool* onRow) override {
        *onRow = false;
        if (!started_) {
            started_ = true;
            if (file_->firstBlock() == 0 || file_->recordCount() == 0) {
                return Status::Ok();
            }
            QVX_RETURN_IF_ERROR(Load(file_->firstBlock()));
            slot_ = 0;
        } else if (onRow_) {
            ++slot_;
        } else if (block_ == 0) {
            return Status::Ok();
        }
        while (block_ != 0 && slot_ >= Slots()) {
            if (next_ == 0) {
                block_ = 0;
                onRow_ = false;
                return Status::Ok();
            }
            if (++chained_ > 0xFFFF) {
                return Status::Damaged("A Paradox table's blocks are chained in a loop.");
            }
            QVX_RETURN_IF_ERROR(Load(next_));
            slot_ = 0;
        }
        onRow_ = block_ != 0;
        *onRow = onRow_;
        return Status::Ok();
    }

    Status Seek(const std::vector<uint8_t>& bookmark) override {
        if (bookmark.size() != 4) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        const auto block = static_cast<uint16_t>(bookmark[0] | bookmark[1] << 8);
        const auto slot = static_cast<uint16_t>(bookmark[2] | bookmark[3] << 8);
        if (block == 0) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        if (block != block_) {
            QVX_RETURN_IF_ERROR(Load(block));
        }
        if (slot >= Slots()) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        slot_ = slot;
        onRow_ = true;
        started_ = true;
        return Status::Ok();
    }

    std::vector<uint8_t> Bookmark() const override {
        return {static_cast<uint8_t>(block_), static_cast<uint8_t>(block_ >> 8),
                static_cast<uint8_t>(slot_), static_cast<uint8_t>(slot_ >> 8)};
    }

    Status Read(size_t field, Value* out) override {
        if (!onRow_) {
            return Status::Error(kErrNoCurrentRecord, "There is no current record.");
        }
        if (field >= file_->fields().size()) {
            return Status::Error(kErrItemNotFound, "The table has no such field.");
        }
        return file_->Decode(file_->fields()[field],
                             records_.data() + static_cast<size_t>(slot_) * file_->recordSize(), out);
    }

  private:
    size_t Slots() const { return records_.size() / file_->recordSize(); }

    Status Load(uint16_t block) {
        block_ = 0;
        QVX_RETURN_IF_ERROR(file_->ReadBlock(block, &records_, &next_));
        block_ = block;
        return Status::Ok();
    }

    std::shared_ptr<TableFile> file_;
    std::vector<uint8_t> records_;
    uint32_t chained_ = 0;  // blocks the walk has moved to: more than there are is a loop
    uint16_t block_ = 0;
    uint16_t next_ = 0;
    uint16_t slot_ = 0;
    bool onRow_ = false;
    bool started_ = false;
};

class ParadoxTable final : public Table {
  public:
    // `secondary`: the fields (0-based) of the single-field secondary indexes beside the table;
    // `composite`: its composite ones.
    ParadoxTable(std::shared_ptr<TableFile> file, bool primaryIndex,
                 const std::vector<size_t>& secondary,
                 const std::vector<TableFile::CompositeIndex>& composite)
        : file_(std::move(file)) {
        for (const FieldDef& def : file_->fields()) {
            schema_.fields.push_back(ToField(def));
        }
        const size_t keys = std::min<size_t>(file_->primaryKeyFields(), schema_.fields.size());
        if (primaryIndex && keys > 0) {
            IndexSchema index;
            index.name = u"PrimaryKey";
            for (size_t i = 0; i < keys; ++i) {
                index.fields.push_back({i, false});
            }
            index.unique = index.primary = index.required = true;
            schema_.indexes.push_back(std::move(index));
        }
        for (size_t field : secondary) {
            if (field >= schema_.fields.size()) {
                continue;  // an index of a field the table no longer has orders nothing
            }
            IndexSchema index;
            index.name = schema_.fields[field].name;
            index.fields.push_back({field, false});
            schema_.indexes.push_back(std::move(index));
        }
        for (const TableFile::CompositeIndex& found : composite) {
            IndexSchema index;
            index.name = Utf16FromUtf8(found.name);
            for (size_t field : found.fields) {
                index.fields.push_back({field, false});
            }
            schema_.indexes.push_back(std::move(index));
        }
    }

    const TableSchema& Schema() const override { return schema_; }
    int32_t RecordCount() const override {
        return static_cast<int32_t>(std::min<uint32_t>(file_->recordCount(), 0x7FFFFFFF));
    }
    bool SupportsTableType() const override { return true; }
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        *out = std::make_unique<ParadoxCursor>(file_);
        return Status::Ok();
    }

  private:
    std::shared_ptr<TableFile> file_;
    TableSchema schema_;
};

std::string UpperExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return extension;
}

class ParadoxDatabase final : public Database {
  public:
    ParadoxDatabase(ConnectString connect, ::qvx::jet::Env* env,
                    std::vector<std::pair<std::u16string, fs::path>> files)
        : connect_(std::move(connect)), env_(env), files_(std::move(files)) {
        for (const auto& file : files_) {
            tables_.push_back({file.first, 0, u"", u""});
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
        const fs::path& path = files_[index].second;
        std::shared_ptr<TableFile> file;
        std::optional<std::u16string> password = connect_.Password();
        const Status opened =
            TableFile::Open(*env_, path.string(), password ? &*password : nullptr, &file);
        if (password) {
            WipeString(*password);
        }
        QVX_RETURN_IF_ERROR(opened);
        // The primary index of ORDERS.DB is ORDERS.PX, a secondary index on its third field
        // ORDERS.X03 (with ORDERS.Y03), the field number in hex, and composite ones ORDERS.XG0,
        // ORDERS.XG1 and so on (with their .YGn); in whatever case they exist.
        bool primaryIndex = false;
        std::set<size_t> secondary;
        std::set<fs::path> composite;
        std::error_code error;
        for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end;
             it.increment(error)) {
            if (!EqualsIgnoreAsciiCase(it->path().stem().u16string(), files_[index].first)) {
                continue;
            }
            const std::string extension = UpperExtension(it->path());
            primaryIndex = primaryIndex || extension == ".PX";
            if (extension.size() != 4 || extension[1] != 'X') {
                continue;
            }
            if (std::isxdigit(static_cast<unsigned char>(extension[2])) &&
                std::isxdigit(static_cast<unsigned char>(extension[3]))) {
                const size_t number = std::stoul(extension.substr(2), nullptr, 16);
                if (number > 0) {
                    secondary.insert(number - 1);
                }
            } else if (extension[2] == 'G' &&
                       std::isalnum(static_cast<unsigned char>(extension[3]))) {
                composite.insert(it->path());
            }
        }
        // In the order of their file names, so that the indexes come in the same order each time.
        std::vector<TableFile::CompositeIndex> composites;
        for (const fs::path& indexPath : composite) {
            TableFile::CompositeIndex found;
            QVX_RETURN_IF_ERROR(TableFile::ReadCompositeIndex(*env_, indexPath.string(),
                                                              file->fields().size(),
                                                              file->primaryKeyFields(), &found));
            if (found.name.empty()) {
                found.name = UpperExtension(indexPath).substr(1);
            }
            composites.push_back(std::move(found));
        }
        *out = std::make_shared<ParadoxTable>(
            std::move(file), primaryIndex, std::vector<size_t>(secondary.begin(), secondary.end()),
            composites);
        return Status::Ok();
    }
    Status OpenQuery(size_t, std::shared_ptr<Table>* out) override {
        out->reset();
        return Status::Error(kErrItemNotFound, "The database has no such query.");
    }

  private:
    ConnectString connect_;
    ::qvx::jet::Env* env_;
    std::vector<std::pair<std::u16string, fs::path>> files_;
    std::vector<TableEntry> tables_;
    std::vector<QueryEntry> queries_;
};

}  // namespace

Status ParadoxBackend::Open(const OpenRequest& request, std::shared_ptr<Database>* out) {
    out->reset();
    std::vector<FolderTable> files;
    QVX_RETURN_IF_ERROR(ListFolderTables(
        request.name, [](const fs::path& path) { return UpperExtension(path) == ".DB"; }, &files));
    ::qvx::jet::Env* env = env_ != nullptr ? env_ : &::qvx::jet::DefaultEnv();
    *out = std::make_shared<ParadoxDatabase>(request.connect, env, std::move(files));
    return Status::Ok();
}

}  // namespace qvx::dao::paradox
