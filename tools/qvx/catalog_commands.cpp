// qvx count, qvx sql and qvx version: what a shell user asks of a database besides its
// records. count asks the engine (a table-type recordset's RecordCount, exact for the files it
// reads), sql the engine's QueryDef (the SQL it rebuilds from the file); version
// reads the file's first page with the format's own header reader, since neither the driver
// nor the engine's objects tell a file's format or encryption.
#include <cstdio>
#include <fstream>
#include <vector>

#include "commands.h"
#include "engine_database.h"
#include "engine_values.h"
#include "error_report.h"
#include "exit_codes.h"
#include "jet/format/header.h"
#include "original_text.h"
#include "record_writer.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

namespace format = qvx::jet::format;

const char* FormatName(format::Version version) {
    switch (version) {
        case format::Version::kJet3:
            return "Jet 3";
        case format::Version::kJet4:
            return "Jet 4";
        case format::Version::kAce12:
            return "ACE 12";
        case format::Version::kAce14:
            return "ACE 14";
        case format::Version::kAce15:
            return "ACE 15";
        case format::Version::kAce16:
            return "ACE 16";
        case format::Version::kAce17:
            return "ACE 17";
    }
    return "unknown";
}

const char* AccessName(format::Version version) {
    switch (version) {
        case format::Version::kJet3:
            return "Access 97";
        case format::Version::kJet4:
            return "Access 2000-2003";
        case format::Version::kAce12:
            return "Access 2007";
        case format::Version::kAce14:
            return "Access 2010";
        case format::Version::kAce15:
            return "Access 2013";
        case format::Version::kAce16:
            return "Access 2016";
        case format::Version::kAce17:
            return "Access 2019 or later";
    }
    return "unknown";
}

}  // namespace

int RunCount(const CommandLine& line, const DriverExports& driver,
             const Credentials& credentials) {
    EngineDatabase opened;
    if (const int status = opened.OpenOrReport(driver, line, credentials);
        status != kExitSuccess) {
        return status;
    }
    // Found by its name as the file holds it, so that a name the ANSI code page cannot hold
    // is found too: an exact match first, else one that differs in ASCII case only.
    OriginalText originals(driver);
    std::vector<TableEntry> entries;
    HRESULT hr = ListTableDefs(opened, &originals, &entries);
    ComPtr<TableDef> tableDef;
    ComPtr<Recordset> recordset;
    long count = 0;
    if (SUCCEEDED(hr)) {
        std::vector<std::string> names;
        for (const TableEntry& entry : entries) {
            names.push_back(entry.name);
        }
        const std::optional<size_t> found = FindName(names, line.table);
        if (!found) {
            return ReportFailure("no table " + line.table + " in " + line.database,
                                 ExitCodeOfResult(kDriverNoSuchTable));
        }
        tableDef = std::move(entries[*found].tableDef);
    }
    if (SUCCEEDED(hr)) {
        hr = tableDef->OpenRecordset(PositionArgument(dbOpenTable), PositionArgument(dbReadOnly),
                                     recordset.Put());
    }
    if (SUCCEEDED(hr)) {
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
    ComPtr<QueryDefs> queryDefs;
    short count = 0;
    HRESULT hr = opened.get()->get_QueryDefs(queryDefs.Put());
    if (SUCCEEDED(hr)) {
        hr = queryDefs->get_Count(&count);
    }
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<QueryDef> queryDef;
        Bstr name;
        originals.Mark();
        hr = queryDefs->get_Item(PositionArgument(i), queryDef.Put());
        if (SUCCEEDED(hr)) {
            hr = queryDef->get_Name(name.Put());
        }
        if (FAILED(hr)) {
            break;
        }
        std::string utf8 = Utf8FromAnsi(name.bytes());
        originals.Restore(&utf8);
        if (!FindName({utf8}, line.table)) {
            continue;
        }
        Bstr sql;
        originals.Mark();
        if (FAILED(hr = queryDef->get_SQL(sql.Put()))) {
            break;
        }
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

int RunVersion(const CommandLine& line) {
    if (line.connect || line.database.rfind("ODBC;", 0) == 0) {
        return ReportFailure("qvx version tells the format of an Access file only", kExitUsage);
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
    format::HeaderFacts facts;
    switch (format::ReadHeader(page, &facts)) {
        case format::HeaderStatus::kOk:
            break;
        case format::HeaderStatus::kUnknownVersion:
            return ReportFailure(line.database + " is an Access database of a version qvx does "
                                                 "not know",
                                 kExitNotADatabase);
        case format::HeaderStatus::kNotAccess:
        case format::HeaderStatus::kTooShort:
            return ReportFailure(line.database + " is not an Access database", kExitNotADatabase);
    }
    const char* encryption = facts.officeEncrypted    ? "Office"
                             : facts.databaseKey != 0 ? "RC4 with the database key"
                                                      : "none";
    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    writer->Begin({"format", "access", "encryption", "password"});
    std::vector<Cell> record(4);
    record[0].SetText(FormatName(facts.version));
    record[1].SetText(AccessName(facts.version));
    record[2].SetText(encryption);
    record[3].SetBoolean(!facts.password.empty());
    writer->Write(record);
    if (!writer->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace qvx::host
