// qvx count, qvx sql, qvx version and qvx properties: what a shell user asks of a database besides its
// records. count asks the engine (a table-type recordset's RecordCount, exact for the files it
// reads), sql the engine's QueryDef (the SQL it rebuilds from the file); version
// reads the file's first page with the format's own header reader, since neither the driver
// nor the engine's objects tell a file's format or encryption.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "commands.h"
#include "engine_database.h"
#include "engine_values.h"
#include "error_report.h"
#include "exit_codes.h"
#include "host_dates.h"
#include "jet/format/header.h"
#include "original_text.h"
#include "record_writer.h"
#include "stored_settings.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

namespace format = qvx::jet::format;

// Each version's name as the format's readers call it and the Access that writes it.
struct VersionNames {
    format::Version version;
    const char* format;
    const char* access;
};
constexpr VersionNames kVersionNames[] = {
    {format::Version::kJet3, "Jet 3", "Access 97"},
    {format::Version::kJet4, "Jet 4", "Access 2000-2003"},
    {format::Version::kAce12, "ACE 12", "Access 2007"},
    {format::Version::kAce14, "ACE 14", "Access 2010"},
    {format::Version::kAce15, "ACE 15", "Access 2013"},
    {format::Version::kAce16, "ACE 16", "Access 2016"},
    {format::Version::kAce17, "ACE 17", "Access 2019 or later"},
};

const VersionNames* NamesOf(format::Version version) {
    for (const VersionNames& names : kVersionNames) {
        if (names.version == version) {
            return &names;
        }
    }
    return nullptr;
}

const char* FormatName(format::Version version) {
    const VersionNames* names = NamesOf(version);
    return names != nullptr ? names->format : "unknown";
}

const char* AccessName(format::Version version) {
    const VersionNames* names = NamesOf(version);
    return names != nullptr ? names->access : "unknown";
}

// The QueryDef named `query` (UTF-8) as the file holds the name; nothing when there is none or
// a call failed (*hr says which: S_OK for none).
ComPtr<QueryDef> FindQueryDef(const EngineDatabase& database, OriginalText* originals,
                              const std::string& query, HRESULT* hr) {
    ComPtr<QueryDefs> queryDefs;
    short count = 0;
    *hr = database.get()->get_QueryDefs(queryDefs.Put());
    if (SUCCEEDED(*hr)) {
        *hr = queryDefs->get_Count(&count);
    }
    for (short i = 0; SUCCEEDED(*hr) && i < count; ++i) {
        ComPtr<QueryDef> queryDef;
        Bstr name;
        originals->Mark();
        *hr = queryDefs->get_Item(PositionArgument(i), queryDef.Put());
        if (SUCCEEDED(*hr)) {
            *hr = queryDef->get_Name(name.Put());
        }
        if (FAILED(*hr)) {
            break;
        }
        std::string utf8 = Utf8FromAnsi(name.bytes());
        originals->Restore(&utf8);
        if (FindName({utf8}, query)) {
            return queryDef;
        }
    }
    return {};
}

// The records of a saved query: its rows as a snapshot, counted to the last.
HRESULT CountQueryRecords(QueryDef* queryDef, long* count) {
    ComPtr<Recordset> recordset;
    HRESULT hr = queryDef->OpenRecordset(PositionArgument(dbOpenSnapshot),
                                         PositionArgument(dbReadOnly), recordset.Put());
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (SUCCEEDED(hr)) {
        hr = recordset->get_EOF(&eof);
    }
    if (SUCCEEDED(hr) && eof == VARIANT_FALSE) {
        hr = recordset->MoveLast();
    }
    if (SUCCEEDED(hr)) {
        hr = recordset->get_RecordCount(count);
    }
    if (recordset) {
        recordset->Close();
    }
    return hr;
}

}  // namespace

int RunCount(const CommandLine& line, const DriverExports& driver,
             const Credentials& credentials) {
    EngineDatabase opened;
    if (const int status = opened.OpenOrReport(driver, line, credentials);
        status != kExitSuccess) {
        return status;
    }
    OriginalText originals(driver);
    HRESULT hr = S_OK;
    std::optional<TableEntry> table = FindTableDef(opened, &originals, line.table, &hr);
    long count = 0;
    if (SUCCEEDED(hr) && !table) {
        // As the driver does: a saved query when no table has the name.
        ComPtr<QueryDef> queryDef = FindQueryDef(opened, &originals, line.table, &hr);
        if (SUCCEEDED(hr) && !queryDef) {
            return ReportFailure("no table or saved query " + line.table + " in " + line.database,
                                 ExitCodeOfResult(kDriverNoSuchTable));
        }
        if (SUCCEEDED(hr)) {
            hr = CountQueryRecords(queryDef.Get(), &count);
        }
    }
    ComPtr<TableDef> tableDef = table ? std::move(table->tableDef) : ComPtr<TableDef>();
    ComPtr<Recordset> recordset;
    if (SUCCEEDED(hr) && tableDef) {
        hr = tableDef->OpenRecordset(PositionArgument(dbOpenTable), PositionArgument(dbReadOnly),
                                     recordset.Put());
    }
    if (SUCCEEDED(hr) && recordset) {
        hr = recordset->get_RecordCount(&count);
        recordset->Close();
    }
    if (FAILED(hr)) {
        return ReportFailure("cannot count " + line.table + " in " + line.database + ": " +
                                 EngineErrorText(opened.engine(), hr),
                             ExitCodeOfEngineCall(hr));
    }
    std::printf("%ld\n", count);
    if (std::fflush(stdout) != 0) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

int RunSql(const CommandLine& line, const DriverExports& driver, const Credentials& credentials) {
    EngineDatabase opened;
    if (const int status = opened.OpenOrReport(driver, line, credentials);
        status != kExitSuccess) {
        return status;
    }
    OriginalText originals(driver);
    HRESULT hr = S_OK;
    ComPtr<QueryDef> queryDef = FindQueryDef(opened, &originals, line.table, &hr);
    Bstr sql;
    if (SUCCEEDED(hr) && queryDef) {
        originals.Mark();
        hr = queryDef->get_SQL(sql.Put());
    }
    if (SUCCEEDED(hr) && queryDef) {
        std::string text = Utf8FromAnsi(sql.bytes());
        originals.Restore(&text);
        if (text.empty()) {
            return ReportFailure("the engine does not give the SQL of " + line.table + " yet",
                                 ExitCodeOfResult(kDriverNotSupported));
        }
        std::printf("%s\n", text.c_str());
        return std::fflush(stdout) == 0
                   ? kExitSuccess
                   : ReportFailure("writing the output failed", kExitFailure);
    }
    if (FAILED(hr)) {
        return ReportFailure("the saved queries of " + line.database + ": " +
                                 EngineErrorText(opened.engine(), hr),
                             ExitCodeOfEngineCall(hr));
    }
    return ReportFailure("no saved query " + line.table + " in " + line.database,
                         ExitCodeOfResult(kDriverNoSuchTable));
}

namespace {

// The facts of an Access file's first page; kExitSuccess, or the status after an error line.
int ReadFileFacts(const CommandLine& line, format::HeaderFacts* facts) {
    if (line.connect || line.database.rfind("ODBC;", 0) == 0) {
        return ReportFailure("only an Access file has a format to tell", kExitUsage);
    }
    std::ifstream in(line.database, std::ios::binary);
    if (!in) {
        return ReportFailure("cannot read " + line.database, kExitFileNotFound);
    }
    std::vector<uint8_t> page(format::kJet4PageSize, 0);
    in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size()));
    if (in.bad()) {
        return ReportFailure("cannot read " + line.database, kExitFileUnreadable);
    }
    page.resize(static_cast<size_t>(in.gcount()));
    if (page.size() < format::kJet3PageSize) {
        return ReportFailure(line.database + " is too small to be an Access database",
                             kExitNotADatabase);
    }
    switch (format::ReadHeader(page, facts)) {
        case format::HeaderStatus::kOk:
            return kExitSuccess;
        case format::HeaderStatus::kUnknownVersion:
            return ReportFailure(line.database + " is an Access database of a version qvx does "
                                                 "not know",
                                 kExitNotADatabase);
        case format::HeaderStatus::kNotAccess:
        case format::HeaderStatus::kTooShort:
            break;
    }
    return ReportFailure(line.database + " is not an Access database", kExitNotADatabase);
}

const char* EncryptionName(const format::HeaderFacts& facts) {
    return facts.officeEncrypted    ? "Office"
           : facts.databaseKey != 0 ? "RC4 with the database key"
                                    : "none";
}

// Name and value rows through the command line's writer.
int WriteProperties(const CommandLine& line,
                    const std::vector<std::pair<std::string, Cell>>& properties) {
    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    writer->Begin({"property", "value"});
    std::vector<Cell> record(2);
    for (const auto& [name, value] : properties) {
        record[0].SetText(name);
        record[1] = value;
        writer->Write(record);
    }
    if (!writer->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

Cell TextCell(std::string_view text) {
    Cell cell;
    cell.SetText(text);
    return cell;
}

Cell NumberCell(long long number) {
    Cell cell;
    cell.SetNumber(std::to_string(number));
    return cell;
}

}  // namespace

int RunVersion(const CommandLine& line) {
    format::HeaderFacts facts;
    if (const int status = ReadFileFacts(line, &facts); status != kExitSuccess) {
        return status;
    }
    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    writer->Begin({"format", "access", "encryption", "password"});
    std::vector<Cell> record(4);
    record[0].SetText(FormatName(facts.version));
    record[1].SetText(AccessName(facts.version));
    record[2].SetText(EncryptionName(facts));
    record[3].SetBoolean(!facts.password.empty());
    writer->Write(record);
    if (!writer->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

HRESULT AppendStoredProperties(TableDef* tableDef, Fields* fields, short fieldCount,
                               OriginalText* originals,
                               std::vector<std::pair<std::string, Cell>>* out) {
    ComPtr<Properties> tableProperties;
    std::vector<StoredProperty> stored;
    HRESULT hr = tableDef->get_Properties(tableProperties.Put());
    if (SUCCEEDED(hr)) hr = ReadStoredProperties(tableProperties.Get(), originals, &stored);
    for (StoredProperty& property : stored) {
        out->emplace_back(std::move(property.name), std::move(property.value));
    }
    for (short i = 0; SUCCEEDED(hr) && i < fieldCount; ++i) {
        ComPtr<Field> field;
        ComPtr<Properties> fieldProperties;
        Bstr name;
        originals->Mark();
        hr = fields->get_Item(PositionArgument(i), field.Put());
        if (SUCCEEDED(hr)) hr = field->get_Name(name.Put());
        if (SUCCEEDED(hr)) hr = field->get_Properties(fieldProperties.Put());
        if (FAILED(hr)) {
            break;
        }
        std::string fieldName = Utf8FromAnsi(name.bytes());
        originals->Restore(&fieldName, name.bytes());
        hr = ReadStoredProperties(fieldProperties.Get(), originals, &stored);
        for (StoredProperty& property : stored) {
            out->emplace_back(fieldName + "." + property.name, std::move(property.value));
        }
    }
    return hr;
}

int RunProperties(const CommandLine& line, const DriverExports& driver,
                  const Credentials& credentials) {
    std::vector<std::pair<std::string, Cell>> properties;
    if (line.table.empty()) {
        format::HeaderFacts facts;
        if (const int status = ReadFileFacts(line, &facts); status != kExitSuccess) {
            return status;
        }
        Cell password;
        password.SetBoolean(!facts.password.empty());
        properties = {{"format", TextCell(FormatName(facts.version))},
                      {"access", TextCell(AccessName(facts.version))},
                      {"encryption", TextCell(EncryptionName(facts))},
                      {"password", password},
                      {"page size", NumberCell(facts.pageSize)},
                      {"code page", NumberCell(facts.codePage)},
                      {"sort order", NumberCell(facts.sortOrder)}};
        if (facts.creationDate) {
            const double date = *facts.creationDate;
            const auto days = static_cast<int32_t>(date < 0 ? -std::floor(-date) : std::floor(date));
            properties.emplace_back("created",
                                    TextCell(IsoDateTime(kDayNumberOfDateZero + days, date)));
        }
        return WriteProperties(line, properties);
    }
    EngineDatabase opened;
    if (const int status = opened.OpenOrReport(driver, line, credentials);
        status != kExitSuccess) {
        return status;
    }
    OriginalText originals(driver);
    HRESULT hr = S_OK;
    const std::optional<TableEntry> entry = FindTableDef(opened, &originals, line.table, &hr);
    if (SUCCEEDED(hr) && !entry) {
        return ReportFailure("no table " + line.table + " in " + line.database,
                             ExitCodeOfResult(kDriverNoSuchTable));
    }
    TableDef* tableDef = entry ? entry->tableDef.Get() : nullptr;
    const long attributes = entry ? entry->attributes : 0;
    long records = 0;
    ComPtr<Fields> fields;
    ComPtr<Indexes> indexes;
    short fieldCount = 0;
    short indexCount = 0;
    Bstr connect;
    Bstr source;
    if (SUCCEEDED(hr)) hr = tableDef->get_Connect(connect.Put());
    if (SUCCEEDED(hr)) hr = tableDef->get_SourceTableName(source.Put());
    const bool linked = (attributes & (dbAttachedTable | dbAttachedODBC)) != 0;
    // A linked table's fields, records and indexes are its database's.
    if (SUCCEEDED(hr) && !linked) hr = tableDef->get_Fields(fields.Put());
    if (SUCCEEDED(hr) && !linked) hr = fields->get_Count(&fieldCount);
    if (SUCCEEDED(hr) && !linked) hr = tableDef->get_RecordCount(&records);
    if (SUCCEEDED(hr) && !linked) hr = tableDef->get_Indexes(indexes.Put());
    if (SUCCEEDED(hr) && !linked) hr = indexes->get_Count(&indexCount);
    if (FAILED(hr)) {
        return ReportFailure("the properties of " + line.table + " in " + line.database + ": " +
                                 EngineErrorText(opened.engine(), hr),
                             ExitCodeOfEngineCall(hr));
    }
    const bool system = (attributes & dbSystemObject) == dbSystemObject;
    properties = {{"name", TextCell(entry->name)},
                  {"kind", TextCell(linked ? "linked table" : system ? "system table" : "table")}};
    if (!linked) {
        properties.emplace_back("fields", NumberCell(fieldCount));
        properties.emplace_back("records", NumberCell(records));
        properties.emplace_back("indexes", NumberCell(indexCount));
        // What the file stores beside: the table's own properties by their names, each
        // field's as "field.property".
        hr = AppendStoredProperties(tableDef, fields.Get(), fieldCount, &originals, &properties);
        if (FAILED(hr)) {
            return ReportFailure("the stored properties of " + line.table + " in " +
                                     line.database + ": " + EngineErrorText(opened.engine(), hr),
                                 ExitCodeOfEngineCall(hr));
        }
    } else {
        // The engine's connect string never holds the PWD item.
        properties.emplace_back("connect", TextCell(Utf8FromAnsi(connect.bytes())));
        properties.emplace_back("source table", TextCell(Utf8FromAnsi(source.bytes())));
    }
    return WriteProperties(line, properties);
}

}  // namespace qvx::host
