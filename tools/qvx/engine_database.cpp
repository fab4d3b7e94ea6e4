#include "engine_database.h"

#include "engine_values.h"
#include "qvxwin/codepage.h"
#include "error_report.h"
#include "exit_codes.h"
#include "table_target.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

// Names as the engine matches them: in the ANSI code page, case aside.
bool SameAnsiName(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

}  // namespace

EngineDatabase::~EngineDatabase() {
    if (database_) {
        database_->Close();
    }
}

int EngineDatabase::Open(const DriverExports& driver, const CommandLine& line,
                         const Credentials& credentials, std::string* message) {
    std::optional<DatabaseTarget> target = EngineTarget(line, credentials, message);
    if (!target) {
        return kExitUsage;
    }
    engine_ = driver.GetDAODBEngine();
    if (engine_ == nullptr) {
        *message = "the driver could not create the engine";
        return ExitCodeOfResult(kDriverEngineFailure);
    }
    if (line.user) {
        std::optional<std::string> user = AnsiFromUtf8(*line.user);
        if (!user) {
            *message = "the user name has a character the ANSI code page cannot hold";
            return kExitUsage;
        }
        const Bstr userText(*user);
        const Bstr passwordText(credentials.logonPassword());
        engine_->put_DefaultUser(userText.get());
        engine_->put_DefaultPassword(passwordText.get());
    }
    ComPtr<Workspaces> workspaces;
    ComPtr<Workspace> workspace;
    HRESULT hr = engine_->get_Workspaces(workspaces.Put());
    if (SUCCEEDED(hr)) {
        hr = workspaces->get_Item(PositionArgument(0), workspace.Put());
    }
    if (FAILED(hr)) {
        *message = "logon: " + EngineErrorText(engine_, hr);
        const int status = ExitCodeOfEngineCall(hr);
        return status == ExitCodeOfResult(kDriverEngineFailure)
                   ? ExitCodeOfResult(kDriverLogonFailed)
                   : status;
    }
    const Bstr name(target->name);
    Bstr connect(target->connect);
    hr = workspace->OpenDatabase(name.get(), BoolArgument(false), BoolArgument(true),
                                 TextArgument(connect), database_.Put());
    if (FAILED(hr)) {
        *message = line.database + ": " + EngineErrorText(engine_, hr);
        return ExitCodeOfEngineCall(hr);
    }
    return kExitSuccess;
}

int EngineDatabase::OpenOrReport(const DriverExports& driver, const CommandLine& line,
                                 const Credentials& credentials) {
    std::string complaint;
    const int status = Open(driver, line, credentials, &complaint);
    return status == kExitSuccess ? status : ReportFailure(complaint, status);
}

HRESULT ListTableDefs(const EngineDatabase& database, OriginalText* originals,
                      std::vector<TableEntry>* entries) {
    ComPtr<TableDefs> tableDefs;
    short count = 0;
    HRESULT hr = database.get()->get_TableDefs(tableDefs.Put());
    if (SUCCEEDED(hr)) {
        hr = tableDefs->get_Count(&count);
    }
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        TableEntry entry;
        Bstr name;
        originals->Mark();
        hr = tableDefs->get_Item(PositionArgument(i), entry.tableDef.Put());
        if (SUCCEEDED(hr)) {
            hr = entry.tableDef->get_Name(name.Put());
        }
        if (SUCCEEDED(hr)) {
            hr = entry.tableDef->get_Attributes(&entry.attributes);
        }
        if (SUCCEEDED(hr)) {
            entry.ansiName.assign(name.bytes());
            entry.name = Utf8FromAnsi(entry.ansiName);
            originals->Restore(&entry.name, entry.ansiName);
            entries->push_back(std::move(entry));
        }
    }
    return hr;
}

std::optional<TableEntry> FindTableDef(const EngineDatabase& database, OriginalText* originals,
                                       const std::string& table, HRESULT* hr) {
    std::vector<TableEntry> entries;
    *hr = ListTableDefs(database, originals, &entries);
    if (FAILED(*hr)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const TableEntry& entry : entries) {
        names.push_back(entry.name);
    }
    const std::optional<size_t> found = FindName(names, table);
    if (!found) {
        return std::nullopt;
    }
    return std::move(entries[*found]);
}

std::optional<std::string> AnsiTableName(const DriverExports& driver, const CommandLine& line,
                                         const Credentials& credentials) {
    EngineDatabase database;
    std::string ignored;
    if (database.Open(driver, line, credentials, &ignored) != kExitSuccess) {
        return std::nullopt;
    }
    OriginalText originals(driver);
    std::vector<TableEntry> entries;
    if (FAILED(ListTableDefs(database, &originals, &entries))) {
        return std::nullopt;
    }
    const TableEntry* found = nullptr;
    for (const TableEntry& entry : entries) {
        if (entry.name == line.table) {
            found = &entry;
        }
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    for (const TableEntry& entry : entries) {
        if (&entry != found && SameAnsiName(entry.ansiName, found->ansiName)) {
            return std::nullopt;
        }
    }
    return found->ansiName;
}

std::optional<std::vector<bool>> DescendingKeyFields(const EngineDatabase& database,
                                                     const std::string& table,
                                                     const std::string& index) {
    const std::optional<std::string> tableName = AnsiFromUtf8(table);
    const std::optional<std::string> indexName = AnsiFromUtf8(index);
    if (database.get() == nullptr || !tableName || !indexName) {
        return std::nullopt;
    }
    const Bstr tableText(*tableName);
    const Bstr indexText(*indexName);
    ComPtr<TableDefs> tableDefs;
    ComPtr<TableDef> tableDef;
    ComPtr<Indexes> indexes;
    ComPtr<Index> found;
    OwnedVariant fieldsValue;
    if (FAILED(database.get()->get_TableDefs(tableDefs.Put())) ||
        FAILED(tableDefs->get_Item(TextArgument(tableText), tableDef.Put())) ||
        FAILED(tableDef->get_Indexes(indexes.Put())) ||
        FAILED(indexes->get_Item(TextArgument(indexText), found.Put())) ||
        FAILED(found->get_Fields(fieldsValue.Put())) || fieldsValue.get().vt != VT_DISPATCH ||
        fieldsValue.get().pdispVal == nullptr) {
        return std::nullopt;
    }
    ComPtr<IndexFields> keyFields;
    short count = 0;
    if (FAILED(fieldsValue.get().pdispVal->QueryInterface(IID_IndexFields,
                                                          keyFields.PutVoid())) ||
        FAILED(keyFields->get_Count(&count))) {
        return std::nullopt;
    }
    std::vector<bool> descending;
    for (short k = 0; k < count; ++k) {
        OwnedVariant item;
        ComPtr<Field> field;
        long attributes = 0;
        if (FAILED(keyFields->get_Item(PositionArgument(k), item.Put())) ||
            item.get().vt != VT_DISPATCH || item.get().pdispVal == nullptr ||
            FAILED(item.get().pdispVal->QueryInterface(IID_Field, field.PutVoid())) ||
            FAILED(field->get_Attributes(&attributes))) {
            return std::nullopt;
        }
        descending.push_back((attributes & dbDescending) != 0);
    }
    return descending;
}

}  // namespace qvx::host
