#include "open/open_table.h"

#include <cstring>

#include "engine/engine_error_map.h"
#include "engine/engine_session.h"
#include "engine/remembered_logon.h"
#include "engine/text.h"
#include "engine/variant_holder.h"
#include "open/connect_string.h"
#include "open/password_prompts.h"
#include "open/table_names.h"
#include "qvxwin/modules.h"

namespace {

// The host's buffer a rewritten ODBC name goes into holds 255 characters and the terminator.
constexpr size_t kRewrittenNameLength = 255;

const char* TextOf(BSTR text) noexcept {
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

template <typename Item>
bool NameMatches(Item* item, const char* name) noexcept {
    BSTR itemName = nullptr;
    const bool matches = SUCCEEDED(item->get_Name(&itemName)) && itemName != nullptr &&
                         CompareTextNoCase(TextOf(itemName), name) == 0;
    SysFreeString(itemName);
    return matches;
}

void Discard(TableDef* tableDef) noexcept {
    tableDef->Release();
}
void Discard(QueryDef* queryDef) noexcept {
    (void)queryDef->Close();
    queryDef->Release();
}

// Walks a TableDefs or QueryDefs collection for the first item named `name` (without regard to
// case) and gives it to *found (left empty when none matches). Items that cannot be fetched or
// converted, or whose name cannot be read, are passed over; every other item is discarded.
template <typename Collection, typename Item>
ResultCode FindByName(HRESULT fetchedHr, IDispatch* fetched, REFIID collectionIid, REFIID itemIid,
                      const char* name, ComPtr<Item>* found, char* errorText) noexcept {
    if (FAILED(fetchedHr)) {
        if (fetched != nullptr) {
            fetched->Release();
        }
        return EngineFailure(fetchedHr, errorText);
    }
    auto collection =
        ComPtr<Collection>::Adopt(ConvertInterface<Collection>(fetched, collectionIid));
    if (!collection) {
        return ReportEngineError(errorText);
    }
    short count = 0;
    if (const HRESULT hr = collection->get_Count(&count); FAILED(hr)) {
        return EngineFailure(hr, errorText);
    }
    VariantHolder index;
    for (short i = 0; i < count; ++i) {
        index.SetShort(i);
        Item* raw = nullptr;
        if (FAILED(collection->get_Item(index.Value(), &raw))) {
            if (raw != nullptr) {
                raw->Release();
            }
            continue;
        }
        Item* item = ConvertInterface<Item>(raw, itemIid);
        if (item == nullptr) {
            continue;
        }
        if (NameMatches(item, name)) {
            found->Attach(item);
            return kResultSuccess;
        }
        Discard(item);
    }
    return kResultSuccess;
}

// A collection's Count, 0 when any call fails.
template <typename Collection>
short CountOrNone(HRESULT fetchedHr, IDispatch* fetched, REFIID iid) noexcept {
    if (FAILED(fetchedHr)) {
        if (fetched != nullptr) {
            fetched->Release();
        }
        return 0;
    }
    auto collection = ComPtr<Collection>::Adopt(ConvertInterface<Collection>(fetched, iid));
    short count = 0;
    if (!collection || FAILED(collection->get_Count(&count))) {
        return 0;
    }
    return count;
}

bool HasFieldsAndIndexes(TableDef* tableDef) noexcept {
    Fields* fields = nullptr;
    HRESULT hr = tableDef->get_Fields(&fields);
    if (CountOrNone<Fields>(hr, fields, IID_Fields) <= 0) {
        return false;
    }
    Indexes* indexes = nullptr;
    hr = tableDef->get_Indexes(&indexes);
    return CountOrNone<Indexes>(hr, indexes, IID_Indexes) > 0;
}

// Counting an attached table's fields opens it: this is where a table password is refused.
ResultCode CountAttachedFields(TableDef* tableDef, char* errorText) noexcept {
    Fields* fetched = nullptr;
    HRESULT hr = tableDef->get_Fields(&fetched);
    if (FAILED(hr)) {
        if (fetched != nullptr) {
            fetched->Release();
        }
        return EngineFailure(hr, errorText, EngineStep::kCountTableFields);
    }
    auto fields = ComPtr<Fields>::Adopt(ConvertInterface<Fields>(fetched, IID_Fields));
    if (!fields) {
        return ReportEngineError(errorText);
    }
    short count = 0;
    hr = fields->get_Count(&count);
    return FAILED(hr) ? EngineFailure(hr, errorText, EngineStep::kCountTableFields)
                      : kResultSuccess;
}

ResultCode MakeDataFile(OpenWorkspace& workspace, ComPtr<Database>& database, const char* name,
                        TableSource* source, DataFile** dataFileSlot, uint16_t isOdbc) noexcept {
    const ResultCode result = CreateDataFile(name, dataFileSlot, workspace.get(), database.Detach(),
                                             source, isOdbc, workspace.shared());
    if (result == kResultSuccess) {
        workspace.HandedOver();
    }
    return result;
}

// A driver's completed connection string often runs past the 255 characters ParseLogOn reads;
// only its DSN, UID and DATABASE (or DBS) items matter to the rewrite, found in the whole text
// as ParseLogOn finds them. False when there is no copy to search or the items do not fit.
bool ReduceToLogOnItems(const char* connectText, WorkingText* reduced) noexcept {
    DriverHeapPtr<char> copy(DuplicateText(connectText));
    if (!copy || !reduced->Assign(kOdbcMarker)) {
        return false;
    }
    const auto take = [&](const char* key, const char* alternativeKey) {
        char item[kWorkingTextCapacity];
        if (!ExtractConnectItem(copy.get(), key, alternativeKey, item, sizeof item, true,
                                false)) {
            return true;
        }
        return reduced->Append(";") && reduced->Append(item);
    };
    return take("DSN", nullptr) && take("UID", nullptr) && take("DATABASE", "DBS");
}

// Brings an ODBC qualified name up to date with what the engine connected with. Optional: when
// the record cannot be allocated or the Connect text cannot be read, the name stays as it was.
void RewriteOdbcName(Database* database, TableLocation* tableLocation) noexcept {
    DriverHeapPtr<LogOnInfo> logOnInfo(
        static_cast<LogOnInfo*>(DriverAllocZeroed(sizeof(LogOnInfo))));
    if (!logOnInfo) {
        return;
    }
    logOnInfo->processHandle = GetCurrentProcess();
    BSTR connect = nullptr;
    if (FAILED(database->get_Connect(&connect))) {
        SysFreeString(connect);
        connect = nullptr;
    }
    const char* connectText = connect != nullptr ? TextOf(connect) : nullptr;
    WorkingText reduced;
    if (connectText != nullptr && std::strlen(connectText) > kRewrittenNameLength &&
        ReduceToLogOnItems(connectText, &reduced)) {
        connectText = reduced.c_str();
    }
    (void)ParseLogOn(connectText, logOnInfo.get());
    (void)RebuildConnect(logOnInfo.get(), tableLocation->qualifiedName, kRewrittenNameLength);
    SysFreeString(connect);
}

void SetRecognized(uint16_t* recognized) noexcept {
    if (recognized != nullptr) {
        *recognized = 1;
    }
}

// The file name, with its extension, of a path.
const char* FileNameOf(const char* path) noexcept {
    return SplitPath(path).baseName;
}

}  // namespace

ResultCode OpenTableDatabase(Workspace* workspace, TableLocation* tableLocation,
                             const char* btrieveDictionary, bool noPrompt, const char* password,
                             ComPtr<Database>* database, DriverHeapPtr<char>* alternativeName,
                             char* errorText, bool typedAtPrompt) noexcept {
    database->Reset();
    alternativeName->reset();
    if (workspace == nullptr || (tableLocation == nullptr && btrieveDictionary == nullptr)) {
        return kResultMalformedArgument;
    }
    VariantHolder exclusive;
    VariantHolder readOnly;
    VariantHolder connect;
    VariantHolder name;
    exclusive.SetBool(0);
    readOnly.SetBool(1);

    bool odbc = false;
    if (tableLocation != nullptr &&
        (BoundedTextLength(tableLocation->databasePath, sizeof tableLocation->databasePath) >
             kMaxDatabasePath ||
         BoundedTextLength(tableLocation->qualifiedName, sizeof tableLocation->qualifiedName) >
             kMaxQualifiedName)) {
        return kResultMalformedArgument;
    }
    if (btrieveDictionary != nullptr) {
        WorkingText dictionary;  // read no further than a path of 255 characters
        if (!dictionary.Assign(btrieveDictionary)) {
            return kResultMalformedArgument;
        }
        connect.SetText(kBtrieveConnect);
        name.SetText(dictionary.c_str());
        odbc = IsOdbcName(tableLocation != nullptr ? tableLocation->qualifiedName : nullptr);
    } else if (tableLocation->qualifiedName[0] == '\0') {
        connect.SetText(tableLocation->qualifiedName);
        name.SetText(tableLocation->databasePath);
    } else {
        odbc = IsOdbcName(tableLocation->qualifiedName);
        WorkingText connectPart;
        if (!connectPart.Assign(tableLocation->qualifiedName)) {
            return kResultMalformedArgument;
        }
        const char* first = FindText(connectPart.c_str(), kNameSeparator);
        if (first == nullptr) {
            return kResultMalformedArgument;
        }
        const char* afterFirst = first + kNameSeparatorLength;
        WorkingText databaseName;
        const char* tableName = afterFirst;
        if (!odbc) {
            const char* second = FindText(afterFirst, kNameSeparator);
            if (second == nullptr ||
                !databaseName.AssignRange(afterFirst, static_cast<size_t>(second - afterFirst))) {
                return kResultMalformedArgument;
            }
            tableName = second + kNameSeparatorLength;
        }
        alternativeName->reset(DuplicateText(tableName));
        if (!*alternativeName) {
            return kResultOutOfMemory;
        }
        connectPart.CutAt(first);
        // An attached ISAM takes the caller's password, else the one typed at the last prompt;
        // an ODBC source gets one only when its driver may not prompt for it, or when the
        // person typed it at our prompt: no driver manager here prompts for its drivers.
        const char* given = password != nullptr ? password : "";
        const char* appended = nullptr;
        if (odbc) {
            appended = noPrompt || typedAtPrompt ? given : nullptr;
        } else if (*given != '\0') {
            appended = given;
        } else if (*RememberedTablePassword() != '\0') {
            appended = RememberedTablePassword();
        }
        if (appended != nullptr && !AppendPasswordItem(&connectPart, appended)) {
            alternativeName->reset();
            return kResultMalformedArgument;
        }
        connect.SetText(connectPart.c_str());
        name.SetText(odbc ? "" : databaseName.c_str());
    }

    Database* opened = nullptr;
    const HRESULT hr = workspace->OpenDatabase(name.TextOrEmpty(), exclusive.Value(),
                                               readOnly.Value(), connect.Value(), &opened);
    if (FAILED(hr)) {
        if (opened != nullptr) {
            opened->Release();
        }
        alternativeName->reset();
        return EngineFailure(hr, errorText,
                             odbc ? EngineStep::kOpenOdbcSource : EngineStep::kAny);
    }
    database->Attach(ConvertInterface<Database>(opened, IID_Database));
    if (!*database) {
        alternativeName->reset();
        return ReportEngineError(errorText);
    }
    if (odbc) {
        RewriteOdbcName(database->Get(), tableLocation);
    }
    return kResultSuccess;
}

ResultCode FindTableSource(OpenWorkspace& workspace, ComPtr<Database>& database,
                           const char* lookupName, const char* alternativeName,
                           DataFile** dataFileSlot, uint16_t isOdbc, bool requireIndexes,
                           char* errorText) noexcept {
    const char* searched = alternativeName != nullptr ? alternativeName : lookupName;
    if (!database) {
        return kResultMalformedArgument;
    }
    ComPtr<TableDef> tableDef;
    TableDefs* tableDefs = nullptr;
    HRESULT hr = database->get_TableDefs(&tableDefs);
    ResultCode result = FindByName<TableDefs, TableDef>(hr, tableDefs, IID_TableDefs, IID_TableDef,
                                                        searched, &tableDef, errorText);
    if (result != kResultSuccess) {
        return result;
    }
    if (tableDef) {
        if (requireIndexes && !HasFieldsAndIndexes(tableDef.Get())) {
            return kResultNoUsableIndex;
        }
        if (alternativeName != nullptr) {
            result = CountAttachedFields(tableDef.Get(), errorText);
            if (result != kResultSuccess) {
                return result;
            }
        }
        return MakeDataFile(workspace, database, searched, TableSource::New(tableDef.Detach()),
                            dataFileSlot, isOdbc);
    }

    ComPtr<QueryDef> queryDef;
    QueryDefs* queryDefs = nullptr;
    hr = database->get_QueryDefs(&queryDefs);
    result = FindByName<QueryDefs, QueryDef>(hr, queryDefs, IID_QueryDefs, IID_QueryDef, searched,
                                             &queryDef, errorText);
    if (result != kResultSuccess) {
        return result;
    }
    if (!queryDef) {
        return kResultNoSuchTable;
    }
    return MakeDataFile(workspace, database, searched, TableSource::New(queryDef.Detach()),
                        dataFileSlot, isOdbc);
}

ResultCode OpenFoxProOrDBase(OpenWorkspace& workspace, TableLocation* tableLocation,
                             const char* localName, bool noPrompt, const char* password,
                             uint16_t* recognized, DataFile** dataFileSlot,
                             char* errorText) noexcept {
    // One attempt with the connect type tableLocation names now.
    const auto attempt = [&](bool requireIndexes) {
        ComPtr<Database> database;
        DriverHeapPtr<char> alternativeName;
        ResultCode result = OpenTableDatabase(workspace.get(), tableLocation, nullptr, noPrompt,
                                              password, &database, &alternativeName, errorText);
        if (result == kResultSuccess) {
            result = FindTableSource(workspace, database, localName, alternativeName.get(),
                                     dataFileSlot, 0, requireIndexes, errorText);
        }
        if (result == kResultSuccess) {
            SetRecognized(recognized);
        }
        return result;
    };
    const ResultCode result = attempt(true);
    // Running out of memory says nothing about the file: no second attempt as another kind.
    if (result == kResultSuccess || result == kResultOutOfMemory) {
        return result;
    }
    // Not a FoxPro table with an index: the same file as dBASE IV, whose tables need none.
    if (!WriteQualifiedName(tableLocation, kDBaseConnect, tableLocation->databasePath, localName)) {
        return kResultMalformedArgument;
    }
    return attempt(false);
}

ResultCode OpenWithTablePassword(OpenWorkspace& workspace, TableLocation* tableLocation,
                                 const char* btrieveDictionary, const char* dataFileName,
                                 const char* localName, bool noPrompt, WorkingText* password,
                                 uint16_t* recognized, DataFile** dataFileSlot,
                                 char* errorText) noexcept {
    bool typedAtPrompt = false;
    for (;;) {
        ComPtr<Database> database;
        DriverHeapPtr<char> alternativeName;
        ResultCode result =
            OpenTableDatabase(workspace.get(), tableLocation, btrieveDictionary, noPrompt,
                              password->c_str(), &database, &alternativeName, errorText,
                              typedAtPrompt);
        if (result == kResultSuccess && btrieveDictionary != nullptr) {
            alternativeName.reset(DuplicateText(FileNameOf(dataFileName)));
            if (!alternativeName) {
                return kResultOutOfMemory;
            }
        }
        if (result == kResultSuccess) {
            const uint16_t isOdbc =
                tableLocation != nullptr && IsOdbcName(tableLocation->qualifiedName) ? 1 : 0;
            result = FindTableSource(workspace, database, localName, alternativeName.get(),
                                     dataFileSlot, isOdbc, false, errorText);
        }
        if (result == kResultSuccess) {
            SetRecognized(recognized);
            return kResultSuccess;
        }
        if (result != kResultTablePassword || noPrompt) {
            return result;
        }
        CopyTextBounded(PromptedTableName(), dataFileName, kRememberedCapacity);
        if (PromptTablePassword() == PromptAnswer::kCancel) {
            return kResultCancelled;
        }
        // The remembered buffer holds at most 127 characters: it always fits.
        (void)password->Assign(RememberedTablePassword());
        typedAtPrompt = true;
    }
}
