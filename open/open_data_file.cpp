/*
 * Opens the table a host names and puts the outcome in the host's terms. OpenDataFileIfRecognized
 * clears the outputs, checks the texts, fills in a location and a logon the host left out, gets a
 * workspace from the host or from LogOnToEngine, and hands all of it to one of two opening
 * strategies. One result runs through these steps: once it is a failure the later ones are
 * skipped, and at the end it may become a success without a DataFile. Memory running out during
 * preparation and a failed logon return at once, past that change.
 */
#include "open/open_data_file.h"

#include <cstring>

#include "driver/heap.h"
#include "engine/engine_session.h"
#include "engine/remembered_logon.h"
#include "engine/text.h"
#include "engine/variant_holder.h"
#include "open/fixed_text.h"
#include "open/open_table.h"
#include "open/password_prompts.h"
#include "open/table_names.h"

namespace {

constexpr uint16_t kDatesAsText = 2;
// Measured on userId but applied to the password as well, so the two fields must stay the same
// size.
constexpr size_t kLogonField = sizeof(SessionLogon::userId);

// A SessionLogon the open allocated itself; its password is wiped before the block goes.
struct WipingLogonDeleter {
    void operator()(SessionLogon* logon) const noexcept {
        WipeBytes(logon, sizeof *logon);
        DriverFree(logon);
    }
};
using OwnedSessionLogon = std::unique_ptr<SessionLogon, WipingLogonDeleter>;

// The setters' results are dropped; callers judge the logon by the FetchDefaultWorkspace that
// follows.
void SetDefaultLogon(DBEngine* engine, const char* userId, const char* password) noexcept {
    VariantHolder user;
    VariantHolder secret;
    user.SetText(userId);
    secret.SetText(password);
    (void)engine->put_DefaultUser(user.TextOrEmpty());
    (void)engine->put_DefaultPassword(secret.TextOrEmpty());
}

bool IsTerminatedWithin(const char* field, size_t size) noexcept {
    // Without a terminator the length equals the field size, so in a 128-byte field a text of 127
    // passes and one of 128 fails.
    return BoundedTextLength(field, size) < size;
}

}  // namespace

ResultCode LogOnToEngine(Workspace** workspace, char* userId, char* password, bool noPrompt,
                         char* errorText) noexcept {
    *workspace = nullptr;
    DBEngine* engine = SessionEngine();
    if (engine == nullptr) {
        LoadResourceText(kStringCannotCreateEngine, errorText);
        return kResultEngineFailure;
    }
    // The first attempt leaves the engine's defaults as they are, so an earlier accepted logon is
    // used again even when this call's password is wrong.
    if (FetchDefaultWorkspace(workspace, errorText) == kResultSuccess) {
        return kResultSuccess;
    }
    SetDefaultLogon(engine, userId, password);
    if (FetchDefaultWorkspace(workspace, errorText) == kResultSuccess) {
        return kResultSuccess;
    }
    if (noPrompt) {
        return kResultLogonFailed;
    }
    if (*password == '\0' && CompareText(userId, RememberedUserId()) == 0) {
        CopyText(password, RememberedPassword());
    }
    // The prompt starts from the remembered user ID, so the one just tried goes there. It stays
    // remembered even after a cancel.
    CopyTextBounded(RememberedUserId(), userId, kRememberedCapacity);
    for (;;) {
        if (PromptLogon() == PromptAnswer::kCancel) {
            return kResultCancelled;
        }
        SetDefaultLogon(engine, RememberedUserId(), RememberedPassword());
        if (FetchDefaultWorkspace(workspace, errorText) == kResultSuccess) {
            // Copied only after the engine has accepted the logon, so refused entries never reach
            // the caller's buffers.
            CopyTextBounded(userId, RememberedUserId(), kLogonField);
            CopyTextBounded(password, RememberedPassword(), kLogonField);
            return kResultSuccess;
        }
    }
}

ResultCode OpenDataFileIfRecognized(const char* dataFileName, uint16_t* recognized,
                                    DataFile** dataFileSlot, int32_t* reservedOut,
                                    uint16_t noPrompt, TableLocation* tableLocation,
                                    const char* btrieveDictionary, SessionLogon* sessionLogon,
                                    const char* tablePassword, char* errorText) noexcept {
    if (reservedOut != nullptr) {
        *reservedOut = 0;
    }
    if (recognized != nullptr) {
        *recognized = 0;
    }
    uint16_t datesAsText = 0;
    if (dataFileSlot != nullptr) {
        // The flag arrives in the slot itself, so it is read before the slot is cleared. Only bit
        // value 2 counts: 3 gives 2, 4 gives 0.
        datesAsText =
            static_cast<uint16_t>(reinterpret_cast<uintptr_t>(*dataFileSlot)) & kDatesAsText;
        *dataFileSlot = nullptr;
    }

    // Arguments that cannot be used unchanged are refused; the refusal is reported as any
    // other failure of the open.
    ResultCode result = kResultSuccess;
    WorkingText localName;
    WorkingText password;
    DriverHeapPtr<TableLocation> builtLocation;
    OwnedSessionLogon builtLogon;
    bool isFoxProKind = false;
    if (dataFileSlot == nullptr || !localName.Assign(dataFileName) ||
        !password.Assign(tablePassword)) {
        result = kResultMalformedArgument;
    }
    // A dictionary also says where the table is, so the name is taken apart only when both are
    // null. For "/data/ORDERS.DBF" localName becomes "ORDERS".
    if (result == kResultSuccess && tableLocation == nullptr && btrieveDictionary == nullptr) {
        result = BuildTableLocation(dataFileName, &builtLocation, &localName, &isFoxProKind);
        if (result == kResultOutOfMemory) {
            return result;
        }
        tableLocation = builtLocation.get();
    }
    if (result == kResultSuccess && sessionLogon == nullptr) {
        // Zeroed memory means empty texts and no workspace, so this record is filled from the
        // remembered logon below.
        builtLogon.reset(static_cast<SessionLogon*>(DriverAllocZeroed(sizeof(SessionLogon))));
        if (!builtLogon) {
            return kResultOutOfMemory;
        }
        sessionLogon = builtLogon.get();
    }
    // After an earlier failure sessionLogon may still be null; the test of result in front keeps
    // it from being followed.
    if (result == kResultSuccess && (!IsTerminatedWithin(sessionLogon->userId, kLogonField) ||
                                     !IsTerminatedWithin(sessionLogon->password, kLogonField))) {
        result = kResultMalformedArgument;
    }

    if (result == kResultSuccess) {
        Workspace* hostWorkspace = sessionLogon->workspace;
        // One non-empty text is enough to leave the record alone, so a user ID with a blank
        // password is tried just so.
        if (hostWorkspace == nullptr && sessionLogon->userId[0] == '\0' &&
            sessionLogon->password[0] == '\0') {
            CopyTextBounded(sessionLogon->userId, RememberedUserId(), kLogonField);
            CopyTextBounded(sessionLogon->password, RememberedPassword(), kLogonField);
        }
        Workspace* loggedOn = nullptr;
        if (hostWorkspace == nullptr) {
            result = LogOnToEngine(&loggedOn, sessionLogon->userId, sessionLogon->password,
                                   noPrompt != 0, errorText);
            // Returning here keeps a missing engine a failure; the same code from opening the
            // table would become "not recognized" below.
            if (result != kResultSuccess) {
                return result;
            }
        }
        // The flag ends up as sharedWorkspace in the DataFile and decides whether closing releases
        // the workspace.
        OpenWorkspace workspace(hostWorkspace != nullptr ? hostWorkspace : loggedOn,
                                hostWorkspace != nullptr);
        // Only BuildTableLocation can set isFoxProKind, so a location from the host takes the
        // second way.
        result = isFoxProKind
                     ? OpenFoxProOrDBase(workspace, tableLocation, localName.c_str(), noPrompt != 0,
                                         password.c_str(), recognized, dataFileSlot, errorText)
                     : OpenWithTablePassword(workspace, tableLocation, btrieveDictionary,
                                             dataFileName, localName.c_str(), noPrompt != 0,
                                             &password, recognized, dataFileSlot, errorText);
    }

    // With prompting allowed, a table that cannot be opened is one this driver does not
    // recognize. Running out of memory and a cancelled prompt are no answer about the table.
    if (noPrompt == 0 && result != kResultTablePassword && result != kResultLogonFailed &&
        result != kResultPassedThrough && result != kResultOutOfMemory &&
        result != kResultCancelled) {
        result = kResultSuccess;
    }
    if (dataFileSlot != nullptr && *dataFileSlot != nullptr) {
        (*dataFileSlot)->datesAsText = datesAsText;
    }
    return result;
}
