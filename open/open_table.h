// Opening the database behind a table name and finding the table or saved query in it, and the
// two strategies the open export runs: the FoxPro-then-dBASE IV open of a table file, and the
// open that asks for a table password and tries again (every other open). The naming forms are
// in table_names.h.
//
// Every engine object obtained is converted with ConvertInterface before use and released on
// every path; a failed engine call is result 1 with the engine's descriptions, except a refused
// table password while the fields of an attached table are counted (3031, 3161, 3244), which is
// 10. Single-threaded, on the host's thread.
#pragma once

#include <cstdint>

#include "driver/heap.h"
#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"
#include "open/fixed_text.h"
#include "qvx/dao.h"
#include "qvxwin/comptr.h"

// The workspace an open works in: the logon step's default workspace (one reference, owned) or
// the host's (SessionLogon.workspace, lent and never released). A DataFile created in it takes
// the reference over.
class OpenWorkspace {
  public:
    OpenWorkspace(Workspace* workspace, bool shared) noexcept
        : workspace_(workspace), shared_(shared) {}
    ~OpenWorkspace() {
        if (workspace_ != nullptr && !shared_) {
            workspace_->Release();
        }
    }
    OpenWorkspace(const OpenWorkspace&) = delete;
    OpenWorkspace& operator=(const OpenWorkspace&) = delete;

    Workspace* get() const noexcept { return workspace_; }
    uint16_t shared() const noexcept { return shared_ ? 1 : 0; }
    // A DataFile now holds the reference (an owned workspace is no longer this owner's; the
    // host's stays lent).
    void HandedOver() noexcept {
        if (!shared_) {
            workspace_ = nullptr;
        }
    }

  private:
    Workspace* workspace_;
    bool shared_;
};

// Opens, read-only and not exclusive, the database behind a name: with `btrieveDictionary`
// that path as "Btrieve"; else by the form of tableLocation's qualifiedName (table_names.h).
// *alternativeName receives the table name the qualified name holds (null for a native name).
// `password` is appended to the connect string of an attached ISAM name (else the remembered
// table password, when one was typed) and of an ODBC name when `noPrompt` is set or when it is
// what the person typed at the table-password prompt (`typedAtPrompt`). After an ODBC open,
// qualifiedName is rewritten from the engine's Connect text (RebuildConnect: the user and data
// source as connected, no password). 0; 1 (engine failure); 2; 10 when the ODBC source refused
// the logon (3029); 7 when the name lacks a separator its form needs, when a text of
// tableLocation is not terminated within its field, or when the connect string with the
// password would be longer than 255 characters.
ResultCode OpenTableDatabase(Workspace* workspace, TableLocation* tableLocation,
                             const char* btrieveDictionary, bool noPrompt, const char* password,
                             ComPtr<Database>* database, DriverHeapPtr<char>* alternativeName,
                             char* errorText, bool typedAtPrompt = false) noexcept;

// Finds the table (TableDefs first) or else the saved query named `alternativeName` (when given)
// or `lookupName`, without regard to case, and creates the DataFile in *dataFileSlot, which
// then holds the database and the workspace. With `requireIndexes` a table without fields or
// without indexes gives 5. With an `alternativeName` the table's fields are counted, which opens
// the attached table: a refused password gives 10. 0, 1, 2, 3 (neither a table nor a query of
// that name), 5 or 10; on failure `database` stays with the caller unless CreateDataFile had
// taken it.
ResultCode FindTableSource(OpenWorkspace& workspace, ComPtr<Database>& database,
                           const char* lookupName, const char* alternativeName,
                           DataFile** dataFileSlot, uint16_t isOdbc, bool requireIndexes,
                           char* errorText) noexcept;

// A table file outside the Paradox family, whose TableLocation the driver built: opened as
// FoxPro 2.5 with the index requirement, and on any failure but 2 (out of memory) as dBASE IV
// without it (qualifiedName rewritten so). Sets *recognized on success; otherwise the last
// attempt's result.
ResultCode OpenFoxProOrDBase(OpenWorkspace& workspace, TableLocation* tableLocation,
                             const char* localName, bool noPrompt, const char* password,
                             uint16_t* recognized, DataFile** dataFileSlot,
                             char* errorText) noexcept;

// Every other open. When the table refuses its password, or an ODBC source the logon (10), and
// prompting is allowed, asks for it with TABLE_PASSWORD_DLG (showing dataFileName), puts what
// was typed into *password and tries again (an ODBC name with ";PWD=" and it), until the open succeeds, fails otherwise, or the person cancels (6). With a
// `btrieveDictionary` the table looked up is the file name of dataFileName, extension included.
ResultCode OpenWithTablePassword(OpenWorkspace& workspace, TableLocation* tableLocation,
                                 const char* btrieveDictionary, const char* dataFileName,
                                 const char* localName, bool noPrompt, WorkingText* password,
                                 uint16_t* recognized, DataFile** dataFileSlot,
                                 char* errorText) noexcept;
