// qvx tables: the catalog as the engine shows it to a host through GetDAODBEngine (the driver
// has no export that lists tables).
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_database.h"
#include "original_text.h"
#include "engine_values.h"
#include "error_report.h"
#include "exit_codes.h"
#include "qvxwin/comptr.h"
#include "record_writer.h"
#include "table_target.h"
#include "utf8_text.h"

namespace qvx::host {

std::string EngineErrorText(DBEngine* engine, HRESULT hr) {
    ComPtr<Errors> errors;
    short count = 0;
    ComPtr<Error> error;
    Bstr text;
    if (engine != nullptr && SUCCEEDED(engine->get_Errors(errors.Put())) &&
        SUCCEEDED(errors->get_Count(&count)) && count > 0 &&
        SUCCEEDED(errors->get_Item(PositionArgument(0), error.Put())) &&
        SUCCEEDED(error->get_Description(text.Put())) && !text.bytes().empty()) {
        return Utf8FromAnsi(text.bytes());
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(
                                                  static_cast<uint32_t>(hr)));
    return std::string("failed with ") + hex;
}

namespace {

// A failed engine call: the engine's text, with the exit status of an engine failure.
int EngineFailure(DBEngine* engine, const std::string& what, HRESULT hr) {
    return ReportFailure(what + ": " + EngineErrorText(engine, hr), ExitCodeOfEngineCall(hr));
}

const char* KindOfTable(long attributes) {
    if ((attributes & (dbAttachedTable | dbAttachedODBC)) != 0) {
        return "linked table";
    }
    return "table";
}

}  // namespace

int RunTables(const CommandLine& line, const DriverExports& driver,
              const Credentials& credentials) {
    EngineDatabase opened;
    if (const int status = opened.OpenOrReport(driver, line, credentials);
        status != kExitSuccess) {
        return status;
    }
    DBEngine* engine = opened.engine();
    ::Database* database = opened.get();
    OriginalText originals(driver);

    struct Entry {
        std::string name;
        const char* kind;
    };
    std::vector<Entry> entries;
    std::vector<TableEntry> tables;
    HRESULT hr = ListTableDefs(opened, &originals, &tables);
    for (const TableEntry& table : tables) {
        if ((table.attributes & dbSystemObject) != dbSystemObject) {
            entries.push_back({table.name, KindOfTable(table.attributes)});
        }
    }
    if (FAILED(hr)) {
        return EngineFailure(engine, "the tables of " + line.database, hr);
    }
    ComPtr<QueryDefs> queryDefs;
    short count = 0;
    hr = database->get_QueryDefs(queryDefs.Put());
    if (SUCCEEDED(hr)) {
        hr = queryDefs->get_Count(&count);
    }
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<QueryDef> queryDef;
        Bstr queryName;
        originals.Mark();
        hr = queryDefs->get_Item(PositionArgument(i), queryDef.Put());
        if (SUCCEEDED(hr)) {
            hr = queryDef->get_Name(queryName.Put());
        }
        if (SUCCEEDED(hr)) {
            std::string name = Utf8FromAnsi(queryName.bytes());
            originals.Restore(&name);
            entries.push_back({name, "query"});
        }
    }
    // A source without saved queries (an ISAM folder, ODBC) answers that it has none.
    if (FAILED(hr) && hr != kDaoError(kErrNotSupported)) {
        return EngineFailure(engine, "the saved queries of " + line.database, hr);
    }

    if (line.namesOnly) {
        std::string text;
        for (const Entry& entry : entries) {
            // A line end inside a name would make two names of one.
            if (entry.name.find_first_of("\r\n") != std::string::npos) {
                return ReportFailure("a name holds a line end; use qvx tables --json",
                                     kExitFailure);
            }
            text += entry.name + "\n";
        }
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            return ReportFailure("writing the output failed", kExitFailure);
        }
        return kExitSuccess;
    }
    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    writer->Begin({"name", "kind"});
    std::vector<Cell> record(2);
    for (const Entry& entry : entries) {
        record[0].SetText(entry.name);
        record[1].SetText(entry.kind);
        writer->Write(record);
    }
    if (!writer->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace qvx::host
