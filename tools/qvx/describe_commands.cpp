// qvx fields and qvx indexes: the descriptions the driver hands a host, as records.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_database.h"
#include "error_report.h"
#include "exit_codes.h"
#include "field_types.h"
#include "opened_table.h"
#include "original_text.h"
#include "qvx/dao_types.h"
#include "record_writer.h"
#include "stored_settings.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

// A described name as UTF-8, with every character the file holds.
std::string Name(const char* ansi, OriginalText* originals) {
    std::string name = ansi == nullptr ? std::string() : Utf8FromAnsi(ansi);
    originals->Restore(&name);
    return name;
}

void SetTextOrNull(const std::string& text, Cell* cell) {
    if (text.empty()) {
        cell->SetNull();
    } else {
        cell->SetText(text);
    }
}

int Finish(RecordWriter* writer) {
    if (!writer->Finish()) {
        return ReportFailure("writing the output failed", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace

int RunFields(const CommandLine& line, const DriverExports& driver,
              const Credentials& credentials) {
    OpenedTable table(driver);
    FieldDescription fields(driver);
    if (const int status = OpenAndDescribe(line, credentials, &table, &fields);
        status != kExitSuccess) {
        return status;
    }
    // What the driver does not describe comes from the engine beside it, when it can tell.
    OriginalText originals(driver);
    EngineDatabase database;
    std::string ignored;
    std::optional<std::vector<FieldSettings>> settings;
    if (database.Open(driver, line, credentials, &ignored) == kExitSuccess) {
        settings = FieldSettingsOf(database, &originals, line.table);
    }
    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    writer->Begin({"number", "name", "type", "size", "host_type", "host_length", "autonumber",
                   "required", "default", "description"});
    std::vector<Cell> record(10);
    const DataFileInfo* info = fields.get();
    const uint16_t count = info->fieldCount;
    const FieldInfo* entries = info->fields;
    for (uint16_t i = 0; i < count && entries != nullptr; ++i) {
        FieldInfo field;
        std::memcpy(&field, &entries[i], sizeof field);
        record[0].SetNumber(std::to_string(i));
        record[1].SetText(Name(field.name, &originals));
        record[2].SetText(EngineTypeName(field.engineType));
        record[3].SetNumber(std::to_string(field.engineSize));
        record[4].SetText(HostTypeName(field.hostType));
        record[5].SetNumber(std::to_string(field.hostLength));
        if (settings && i < settings->size()) {
            const FieldSettings& stored = (*settings)[i];
            record[6].SetBoolean((stored.attributes & dbAutoIncrField) != 0);
            record[7].SetBoolean(stored.required);
            // No stored text is null: "" would claim a default of the empty text.
            SetTextOrNull(stored.defaultValue, &record[8]);
            SetTextOrNull(stored.description, &record[9]);
        } else {
            for (size_t k = 6; k < record.size(); ++k) {
                record[k].SetNull();
            }
        }
        writer->Write(record);
    }
    return Finish(writer.get());
}

int RunIndexes(const CommandLine& line, const DriverExports& driver,
               const Credentials& credentials) {
    OpenedTable table(driver);
    FieldDescription fields(driver);
    IndexDescription indexes(driver);
    if (const int status = OpenAndDescribe(line, credentials, &table, &fields);
        status != kExitSuccess) {
        return status;
    }
    if (const int status = indexes.Fetch(table, fields); status != kExitSuccess) {
        return status;
    }
    OriginalText originals(driver);
    // The driver tells the first key field's direction; the engine tells each one's.
    EngineDatabase database;
    std::string ignored;
    const bool engineOpen = database.Open(driver, line, credentials, &ignored) == kExitSuccess;
    std::unique_ptr<RecordWriter> writer = MakeRecordWriter(line.format, stdout);
    writer->Begin({"number", "name", "unique", "ascending", "fields", "directions"});
    std::vector<Cell> record(6);
    const DataFileInfo* info = fields.get();
    const DataFileIndexInfo* indexInfo = indexes.get();
    const uint16_t count = indexInfo->indexCount;
    const IndexInfo* entries = indexInfo->indexes;
    for (uint16_t i = 0; i < count && entries != nullptr; ++i) {
        IndexInfo index;
        std::memcpy(&index, &entries[i], sizeof index);
        std::string keys;
        for (uint16_t k = 0; k < index.keyFieldCount && index.keyFields != nullptr; ++k) {
            uint16_t number = 0;
            std::memcpy(&number, &index.keyFields[k], sizeof number);
            if (k > 0) {
                keys.push_back(',');
            }
            const FieldInfo* fieldEntries = info->fields;
            if (number < info->fieldCount && fieldEntries != nullptr) {
                char* fieldName = nullptr;
                std::memcpy(&fieldName, &fieldEntries[number].name, sizeof fieldName);
                keys += Name(fieldName, &originals);
            } else {
                keys += "#" + std::to_string(number);
            }
        }
        record[0].SetNumber(std::to_string(i));
        record[1].SetText(Name(index.name, &originals));
        record[2].SetBoolean(index.isUnique != 0);
        record[3].SetBoolean(index.ascending != 0);
        record[4].SetText(keys);
        record[5].SetNull();
        if (engineOpen) {
            if (const std::optional<std::vector<bool>> descending =
                    DescendingKeyFields(database, line.table, record[1].text)) {
                std::string directions;
                for (const bool down : *descending) {
                    directions += (directions.empty() ? "" : ",") +
                                  std::string(down ? "descending" : "ascending");
                }
                record[5].SetText(directions);
            }
        }
        writer->Write(record);
    }
    return Finish(writer.get());
}

}  // namespace qvx::host
