#include "engine_columns.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "attachment_data.h"
#include "engine_values.h"
#include "exit_codes.h"
#include "key_values.h"
#include "qvx/dao_types.h"
#include "stored_settings.h"
#include "tools/value_text.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

bool IsComplex(uint16_t engineType) {
    return engineType > dbAttachment && engineType <= dbComplexText;
}

bool IsWholeNumber(uint16_t engineType) {
    return engineType == dbLong || engineType == dbInteger || engineType == dbByte;
}

// The whole number of a delivered cell as the engine's value spells it.
std::optional<std::string> WholeNumberText(const VARIANT& value) {
    switch (value.vt) {
        case VT_UI1:
            return std::to_string(value.bVal);
        case VT_I2:
            return std::to_string(value.iVal);
        case VT_I4:
            return std::to_string(value.lVal);
        default:
            return std::nullopt;
    }
}

// The files of attachment field `column` of `table`: the file keeps them in a table of its own,
// named "f_<id>_<column>", whose field "<table>_<column>" holds the key the table's record
// holds and FileName each file's name. With `withData`, each file's row keeps its bookmark and
// the rows stay open in *rows with their FileData field in *data. False when no such table is
// found.
bool ReadAttachedFiles(const DriverExports& driver, const EngineDatabase& database,
                       const std::string& table, const std::string& column, bool withData,
                       std::map<long, std::vector<AttachedFile>>* files, ComPtr<Recordset>* rows,
                       ComPtr<Field>* data) {
    OriginalText originals(driver);
    std::vector<TableEntry> entries;
    if (FAILED(ListTableDefs(database, &originals, &entries))) {
        return false;
    }
    const std::string suffix = "_" + column;
    const std::optional<std::string> keyName = AnsiFromUtf8(table + "_" + column);
    if (!keyName) {
        return false;
    }
    for (TableEntry& entry : entries) {
        if (entry.name.rfind("f_", 0) != 0 || entry.name.size() <= suffix.size() ||
            entry.name.compare(entry.name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        ComPtr<Fields> fields;
        ComPtr<Field> key;
        ComPtr<Field> name;
        const Bstr keyText(*keyName);
        const Bstr nameText("FileName");
        const Bstr dataText("FileData");
        if (FAILED(entry.tableDef->OpenRecordset(PositionArgument(dbOpenSnapshot),
                                                 PositionArgument(dbReadOnly), rows->Put())) ||
            FAILED((*rows)->get_Fields(fields.Put())) ||
            FAILED(fields->get_Item(TextArgument(keyText), key.Put())) ||
            FAILED(fields->get_Item(TextArgument(nameText), name.Put())) ||
            (withData && FAILED(fields->get_Item(TextArgument(dataText), data->Put())))) {
            continue;
        }
        for (;;) {
            VARIANT_BOOL eof = VARIANT_TRUE;
            if (FAILED((*rows)->get_EOF(&eof)) || eof != VARIANT_FALSE) {
                break;
            }
            OwnedVariant keyValue;
            OwnedVariant nameValue;
            if (SUCCEEDED(key->get_Value(keyValue.Put())) && keyValue.get().vt == VT_I4 &&
                SUCCEEDED(name->get_Value(nameValue.Put())) && nameValue.get().vt == VT_BSTR) {
                AttachedFile file;
                file.name = Utf8FromAnsi({reinterpret_cast<const char*>(nameValue.get().bstrVal),
                                          SysStringByteLen(nameValue.get().bstrVal)});
                originals.Restore(&file.name);
                SAFEARRAY* bookmark = nullptr;
                if (withData && SUCCEEDED((*rows)->get_Bookmark(&bookmark))) {
                    file.bookmark.reset(bookmark, [](SAFEARRAY* array) { SafeArrayDestroy(array); });
                }
                (*files)[keyValue.get().lVal].push_back(std::move(file));
            }
            if (FAILED((*rows)->MoveNext())) {
                break;
            }
        }
        if (!withData) {
            (*rows)->Close();
            rows->Reset();
        }
        return true;
    }
    return false;
}

void WarnOfEmptyFields(const std::vector<std::string>& names, const char* why) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    std::fprintf(stderr, "qvx: warning: %s %s: %s\n", names.size() == 1 ? "field" : "fields",
                 list.c_str(), why);
}

}  // namespace

bool ReadFromEngine(uint16_t engineType) {
    return engineType == dbBigInt || engineType == dbDecimal ||
           engineType == dbDateTimeExtended || engineType == dbGUID || engineType == dbBinary ||
           engineType == dbAttachment;
}

EngineColumns::~EngineColumns() {
    if (recordset_) {
        recordset_->Close();
    }
    for (Column& column : columns_) {
        column.files.clear();  // the bookmarks go before their rows
        if (column.fileRows) {
            column.fileRows->Close();
        }
    }
}

bool EngineColumns::WriteFiles(const Column& column, const std::vector<AttachedFile>& files,
                               const BlobFolder& blobs, uint64_t number, Cell* cell,
                               std::string* error) {
    std::string paths;
    for (const AttachedFile& file : files) {
        const std::string what = "attached file " + file.name + " of record " +
                                 std::to_string(number);
        SAFEARRAY* bookmark = file.bookmark.get();
        OwnedVariant data;
        std::string stored;
        if (bookmark == nullptr || !column.fileData ||
            FAILED(column.fileRows->put_Bookmark(&bookmark)) ||
            FAILED(column.fileData->get_Value(data.Put())) ||
            data.get().vt != (VT_ARRAY | VT_UI1) ||
            !qvx::tools::ArrayBytes(data.get().parray, &stored)) {
            *error = "the engine cannot give the data of " + what;
            return false;
        }
        std::string bytes;
        std::string why;
        if (!DecodeAttachmentData(stored, &bytes, &why)) {
            *error = "cannot decode " + what + ": " + why;
            return false;
        }
        const std::optional<std::string> path =
            blobs.WriteAttached(number, column.fieldNumber, file.name, bytes, error);
        if (!path) {
            return false;
        }
        paths += (paths.empty() ? "" : "|") + *path;
    }
    cell->SetText(paths);
    return true;
}

std::unique_ptr<EngineColumns> EngineColumns::Open(const DriverExports& driver,
                                                   const CommandLine& line,
                                                   const Credentials& credentials,
                                                   const RecordLayout& layout, size_t shown,
                                                   const Start& start) {
    std::vector<size_t> wanted;
    std::vector<std::string> complex;
    for (size_t i = 0; i < shown; ++i) {
        const ColumnLayout& column = layout.columns()[i];
        if (ReadFromEngine(column.engineType)) {
            wanted.push_back(i);
        } else if (IsComplex(column.engineType)) {
            complex.push_back(column.name);
        }
    }
    if (!complex.empty()) {
        WarnOfEmptyFields(complex, "qvx does not fetch the values of multi-valued fields; "
                                   "they are shown as null");
    }
    if (wanted.empty()) {
        return nullptr;
    }
    std::vector<std::string> names;
    for (const size_t i : wanted) {
        names.push_back(layout.columns()[i].name);
    }
    std::unique_ptr<EngineColumns> columns(new EngineColumns());
    std::string complaint;
    const std::optional<std::string> table = AnsiFromUtf8(line.table);
    ComPtr<TableDefs> tableDefs;
    ComPtr<TableDef> tableDef;
    ComPtr<Fields> fields;
    const auto fail = [&](const std::string& why) {
        WarnOfEmptyFields(names, ("the engine beside the driver cannot give their values (" +
                                  why + "); shown as null")
                                     .c_str());
        return nullptr;
    };
    if (columns->database_.Open(driver, line, credentials, &complaint) != kExitSuccess) {
        return fail(complaint);
    }
    if (!table) {
        return fail("the table's name");
    }
    const Bstr tableText(*table);
    if (FAILED(columns->database_.get()->get_TableDefs(tableDefs.Put())) ||
        FAILED(tableDefs->get_Item(TextArgument(tableText), tableDef.Put()))) {
        return fail("no such table");
    }
    // Table-type, as the driver reads a table; a table that has none (ODBC) as a snapshot.
    HRESULT hr = tableDef->OpenRecordset(PositionArgument(dbOpenTable),
                                         PositionArgument(dbReadOnly), columns->recordset_.Put());
    if (FAILED(hr)) {
        hr = tableDef->OpenRecordset(PositionArgument(dbOpenSnapshot),
                                     PositionArgument(dbReadOnly), columns->recordset_.Put());
    }
    if (FAILED(hr)) {
        return fail(EngineErrorText(columns->database_.engine(), hr));
    }
    if (line.index) {
        const std::optional<std::string> index = AnsiFromUtf8(*line.index);
        if (!index) {
            return fail("the index's name");
        }
        const Bstr indexText(*index);
        if (FAILED(hr = columns->recordset_->put_Index(indexText.get()))) {
            return fail(EngineErrorText(columns->database_.engine(), hr));
        }
    }
    if (FAILED(hr = columns->recordset_->get_Fields(fields.Put()))) {
        return fail(EngineErrorText(columns->database_.engine(), hr));
    }
    // The driver describes the fields in the engine's order: its field number is the position.
    const auto fieldAt = [&](uint16_t number, ComPtr<Field>* field) {
        return SUCCEEDED(fields->get_Item(PositionArgument(static_cast<short>(number)),
                                          field->Put()));
    };
    for (const size_t i : wanted) {
        Column column{i, layout.columns()[i].engineType, layout.columns()[i].fieldNumber,
                      {}, {}, {}, {}};
        if (!fieldAt(layout.columns()[i].fieldNumber, &column.field)) {
            return fail("field " + layout.columns()[i].name);
        }
        if (column.engineType == dbAttachment &&
            !ReadAttachedFiles(driver, columns->database_, line.table, layout.columns()[i].name,
                               line.blobsDirectory.has_value(), &column.files, &column.fileRows,
                               &column.fileData)) {
            return fail("the files of " + layout.columns()[i].name);
        }
        columns->columns_.push_back(std::move(column));
    }
    for (size_t i = 0; i < shown; ++i) {
        const ColumnLayout& column = layout.columns()[i];
        if (column.delivered && IsWholeNumber(column.engineType) &&
            fieldAt(column.fieldNumber, &columns->checkField_)) {
            columns->checkCell_ = i;
            break;
        }
    }
    columns->originals_ = std::make_unique<OriginalText>(driver);
    columns->names_ = names;
    if (!columns->SeekStart(line.table, start)) {
        return fail("the start of the read");
    }
    return columns;
}

bool EngineColumns::SeekStart(const std::string& table, const Start& start) {
    if (start.index == nullptr) {
        return true;
    }
    if (!start.key.empty()) {
        // A prefix's first match is the first key at or above it.
        return Seek(*start.index, start.prefix ? ">=" : "=", start.key);
    }
    const std::optional<std::vector<bool>> descending =
        DescendingKeyFields(database_, table, start.index->name);
    const bool down = descending && !descending->empty() && (*descending)[0];
    const std::optional<RangeEnd>& end = down ? start.upper : start.lower;
    if (!end) {
        return true;  // the index's first record, where setting the index left the recordset
    }
    // The leading values up to the first open one.
    std::vector<std::string> values;
    for (const std::string& value : end->values) {
        if (value.empty()) {
            break;
        }
        values.push_back(value);
    }
    if (values.empty()) {
        return true;
    }
    const char* comparison = down ? (end->inclusive ? "<=" : "<") : (end->inclusive ? ">=" : ">");
    return Seek(*start.index, comparison, values);
}

bool EngineColumns::Seek(const ChosenIndex& index, const std::string& comparison,
                         const std::vector<std::string>& values) {
    // The key values as the engine compares them: each in its key field's type, from the same
    // engine form the lookup hands the driver.
    std::deque<Bstr> texts;
    std::vector<OwnedVariant> keys(13);
    for (OwnedVariant& key : keys) {
        *key.Put() = qvx::dao::OmittedArgument();
    }
    for (size_t i = 0; i < values.size() && i < keys.size(); ++i) {
        if (i >= index.keys.size()) {
            return false;
        }
        const KeyField& field = index.keys[i];
        std::string ignored;
        const std::optional<KeyBytes> bytes = EngineKeyPart(field, values[i], &ignored);
        if (!bytes) {
            return false;
        }
        VARIANT* key = keys[i].Put();
        const auto load = [&](auto* value) { std::memcpy(value, bytes->data(), sizeof *value); };
        switch (field.engineType) {
            case dbBoolean: {
                int16_t flag = 0;
                load(&flag);
                key->vt = VT_BOOL;
                key->boolVal = flag != 0 ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            }
            case dbByte:
                key->vt = VT_UI1;
                load(&key->bVal);
                break;
            case dbInteger:
                key->vt = VT_I2;
                load(&key->iVal);
                break;
            case dbLong:
                key->vt = VT_I4;
                load(&key->lVal);
                break;
            case dbCurrency:
                key->vt = VT_CY;
                load(&key->cyVal.int64);
                break;
            case dbSingle:
                key->vt = VT_R4;
                load(&key->fltVal);
                break;
            case dbDouble:
                key->vt = VT_R8;
                load(&key->dblVal);
                break;
            case dbDate:
                key->vt = VT_DATE;
                load(&key->date);
                break;
            case dbText: {
                std::string ansi(bytes->begin(), bytes->end());
                ansi.erase(ansi.find_last_not_of('\0') + 1);
                texts.emplace_back(ansi);
                key->vt = VT_BSTR;
                key->bstrVal = SysAllocStringByteLen(ansi.data(), static_cast<UINT>(ansi.size()));
                break;
            }
            default:
                return false;
        }
    }
    const Bstr comparisonText(comparison);
    return SUCCEEDED(recordset_->Seek(comparisonText.get(), keys[0].get(), keys[1].get(),
                                      keys[2].get(), keys[3].get(), keys[4].get(), keys[5].get(),
                                      keys[6].get(), keys[7].get(), keys[8].get(), keys[9].get(),
                                      keys[10].get(), keys[11].get(), keys[12].get()));
}

void EngineColumns::GiveUp(const std::string& why, std::vector<Cell>* cells) {
    if (!given_up_) {
        WarnOfEmptyFields(names_, (why + "; shown as null from record " +
                                   std::to_string(record_) + " on")
                                      .c_str());
    }
    given_up_ = true;
    for (const Column& column : columns_) {
        (*cells)[column.cell].SetNull();
    }
}

void EngineColumns::Skip() {
    ++record_;
    if (!given_up_) {
        // A failed move shows at the next record: its check or its EOF.
        (void)recordset_->MoveNext();
    }
}

bool EngineColumns::Fill(std::vector<Cell>* cells, const BlobFolder* blobs, uint64_t number,
                         std::string* error) {
    ++record_;
    if (given_up_) {
        GiveUp("", cells);
        return true;
    }
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (FAILED(recordset_->get_EOF(&eof)) || eof != VARIANT_FALSE) {
        GiveUp("the engine has fewer records than the driver delivered", cells);
        return true;
    }
    if (checkCell_) {
        OwnedVariant value;
        const Cell& delivered = (*cells)[*checkCell_];
        if (FAILED(checkField_->get_Value(value.Put()))) {
            GiveUp("the engine cannot give the record's values", cells);
            return true;
        }
        const std::optional<std::string> text = WholeNumberText(value.get());
        const bool same = delivered.kind == Cell::Kind::kNull
                              ? (value.get().vt == VT_NULL || value.get().vt == VT_EMPTY)
                              : text && *text == delivered.text;
        if (!same) {
            GiveUp("the engine's record is not the one the driver delivered", cells);
            return true;
        }
    }
    originals_->Mark();
    for (Column& column : columns_) {
        OwnedVariant value;
        if (column.engineType == dbAttachment) {
            Cell& cell = (*cells)[column.cell];
            const bool read = SUCCEEDED(column.field->get_Value(value.Put()));
            const auto files = read && value.get().vt == VT_I4
                                   ? column.files.find(value.get().lVal)
                                   : column.files.end();
            if (files == column.files.end()) {
                cell.SetNull();  // a record without files
            } else if (blobs != nullptr) {
                if (!WriteFiles(column, files->second, *blobs, number, &cell, error)) {
                    return false;
                }
            } else {
                std::string names;
                for (const AttachedFile& file : files->second) {
                    names += (names.empty() ? "" : "|") + file.name;
                }
                cell.SetText(names);
            }
            continue;
        }
        if (FAILED(column.field->get_Value(value.Put())) ||
            !CellFromVariant(value.get(), column.engineType, originals_.get(),
                             &(*cells)[column.cell])) {
            GiveUp("the engine gives no value qvx can show for a field", cells);
            return true;
        }
    }
    (void)recordset_->MoveNext();  // a failed move shows at the next record
    return true;
}

}  // namespace qvx::host
