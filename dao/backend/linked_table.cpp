#include "backend/linked_table.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/backend_registry.h"
#include "backend/unicode.h"

namespace qvx::dao {
namespace {

namespace fs = std::filesystem;

bool Exists(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

// The tables being opened through links on this thread, outermost first: a link that leads
// back to one of them would never reach a table.
struct ChainLink {
    fs::path database;
    std::u16string table;
};
thread_local std::vector<ChainLink> openChain;

class ChainGuard {
  public:
    explicit ChainGuard(ChainLink link) { openChain.push_back(std::move(link)); }
    ~ChainGuard() { openChain.pop_back(); }
    ChainGuard(const ChainGuard&) = delete;
    ChainGuard& operator=(const ChainGuard&) = delete;
};

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical;
}

bool InChain(const fs::path& database, const std::u16string& table) {
    for (const ChainLink& link : openChain) {
        if (link.database == database && EqualsIgnoreAsciiCase(link.table, table)) {
            return true;
        }
    }
    return false;
}

// A linked table as the linking database shows it: the source's schema and rows, DAO's unknown
// count, and the source's database kept open with it.
class LinkedTable final : public Table {
  public:
    LinkedTable(std::shared_ptr<Database> database, std::shared_ptr<Table> source)
        : database_(std::move(database)), source_(std::move(source)) {}

    const TableSchema& Schema() const override { return source_->Schema(); }
    int32_t RecordCount() const override { return -1; }
    bool SupportsTableType() const override { return source_->SupportsTableType(); }
    bool RowsFixed() const override { return source_->RowsFixed(); }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        return source_->OpenCursor(out);
    }
    Status OpenIndexCursor(size_t index, std::unique_ptr<IndexCursor>* out) const override {
        return source_->OpenIndexCursor(index, out);
    }

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> source_;
};

}  // namespace

std::u16string ResolveLinkedDatabase(const std::u16string& database,
                                     const std::u16string& linkingPath) {
    if (database.empty()) {
        return {};
    }
    const fs::path stated(database);
    // A relative path is the linking database's, not the current directory's.
    const fs::path where = stated.is_relative() ? fs::path(linkingPath).parent_path() / stated : stated;
    if (Exists(where)) {
        return where.u16string();
    }
    // A link made on another machine keeps that machine's path; the files usually travel
    // together, so its file name is looked for beside the linking database.
    const size_t cut = database.find_last_of(u"\\/");
    const std::u16string name = cut == std::u16string::npos ? database : database.substr(cut + 1);
    if (name.empty() || name == u"." || name == u"..") {
        return {};
    }
    const fs::path beside = fs::path(linkingPath).parent_path() / fs::path(name);
    return Exists(beside) ? beside.u16string() : std::u16string();
}

Status OpenLinkedTable(const BackendRegistry& registry, const std::u16string& linkingPath,
                       const TableEntry& entry, std::shared_ptr<Table>* out) {
    out->reset();
    OpenRequest request;
    request.connect = ConnectString::Parse(entry.connect);
    if (!request.connect.IsOdbc()) {
        const std::u16string database = request.connect.Value(u"DATABASE").value_or(u"");
        request.name = ResolveLinkedDatabase(database, linkingPath);
        if (request.name.empty()) {
            return Status::Error(kErrFileNotFound,
                                 "Could not find file '" + Utf8FromUtf16(database) + "'.");
        }
    }
    const fs::path where = Canonical(fs::path(request.name));
    if (InChain(where, entry.sourceTableName)) {
        return Status::Error(kErrNoSuchTable, "The link of table '" + Utf8FromUtf16(entry.name) +
                                                  "' leads back to itself through other links.");
    }
    const ChainGuard guard({where, entry.sourceTableName});

    std::shared_ptr<Database> source;
    QVX_RETURN_IF_ERROR(registry.Open(request, &source));
    const std::vector<TableEntry>& tables = source->Tables();
    for (size_t i = 0; i < tables.size(); ++i) {
        if (!EqualsIgnoreAsciiCase(tables[i].name, entry.sourceTableName)) {
            continue;
        }
        std::shared_ptr<Table> table;
        QVX_RETURN_IF_ERROR(source->OpenTable(i, &table));
        *out = std::make_shared<LinkedTable>(std::move(source), std::move(table));
        return Status::Ok();
    }
    return Status::Error(kErrNoSuchTable,
                         "The engine cannot find the input table or query '" +
                             Utf8FromUtf16(entry.sourceTableName) + "' that table '" +
                             Utf8FromUtf16(entry.name) + "' links to.");
}

}  // namespace qvx::dao
