// The open export: the host names a table and gets a DataFile, after the driver has logged on
// to the engine (asking for a user ID and password when the engine refuses and prompting is
// allowed) and opened the table by the strategies of open_table.h.
//
// Texts from the host are refused with 7, never cut, when they do not fit the open's buffers:
// the table name and table password (255 characters), the SessionLogon's user ID and password
// and a TableLocation's texts (terminated within their fields). Single-threaded.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// The operation behind OpenDataFileIfRecognizedVer113, with the export's arguments (the unused
// ones left out; noPrompt is the argument's low 16 bits). On entry bit value 2 of the value in
// *dataFileSlot asks for dates as text; on return *dataFileSlot holds the new DataFile or null,
// *recognized is 1 exactly when it is a DataFile, and *reservedOut is 0 (null outputs are
// skipped; a null dataFileSlot is refused). With prompting allowed (noPrompt 0) a table that
// cannot be opened is reported as not recognized (0), and only 2 (out of memory), 6
// (cancelled), 10 (table password), 11 (logon), 12 and the logon step's 1 (no engine) come back
// as failures; with noPrompt every failure comes back.
ResultCode OpenDataFileIfRecognized(const char* dataFileName, uint16_t* recognized,
                                    DataFile** dataFileSlot, int32_t* reservedOut,
                                    uint16_t noPrompt, TableLocation* tableLocation,
                                    const char* btrieveDictionary, SessionLogon* sessionLogon,
                                    const char* tablePassword, char* errorText) noexcept;

// The logon step: the engine's default workspace (one reference in *workspace), logging on
// first as the engine's current default user, then as `userId` / `password`, and then, unless
// `noPrompt`, as what the person types into OPEN_SESSION_DLG, shown again after every refusal.
// On a logon through the dialog the accepted user ID and password are copied into the two
// buffers (128 bytes each). 0; 1 when there is no engine ("Can not create DAO DBEngine."); 6
// when the dialog is cancelled; 11 when both silent attempts are refused and noPrompt is set.
ResultCode LogOnToEngine(Workspace** workspace, char* userId, char* password, bool noPrompt,
                         char* errorText) noexcept;
