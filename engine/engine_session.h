// The process-wide engine session: one DAO engine object per process, created through COM on
// first need and kept until TermSession, or until the driver's last TermPhysicalDatabase, whose
// CoUninitialize may unload the engine; and the services every other part builds on: interface
// conversion, engine error text, the default workspace.
//
// Single-threaded: the session pointers are plain statics used from the host's thread, which
// must have initialised COM (InitPhysicalDatabase).
#pragma once

#include "driver/result_code.h"
#include "qvx/dao.h"

// The operations behind the exports OpenSession, TermSession and GetDAODBEngine.
//
// Creates the session if there is none: 0, or 1 with string 100 (the engine class is not
// available) or 101 (no DBEngine interface) in errorText. A new session resets the remembered
// logon.
ResultCode OpenEngineSession(char* errorText) noexcept;
// Releases the session's references and wipes the remembered passwords; 0. COM stays
// initialised.
ResultCode CloseEngineSession() noexcept;
// The session's DBEngine, creating the session when there is none; null when it cannot be
// created. Lent: the caller adds no reference and releases none; valid while the session lasts.
DBEngine* SessionEngine() noexcept;
// Whether a session exists (for tests and for callers that must not create one).
bool HasEngineSession() noexcept;

// Queries `object` for `iid` and releases the caller's reference to `object` in every case.
// Null when `object` is null or does not answer to `iid`.
void* ConvertInterface(IUnknown* object, REFIID iid) noexcept;
template <typename T>
T* ConvertInterface(IUnknown* object, REFIID iid) noexcept {
    return static_cast<T*>(ConvertInterface(object, iid));
}

// The object an engine getter answered `hr` with (one reference, or null) as `iid`: null when
// the call failed or the object does not answer to `iid`. The reference is released in every
// case but the converted one.
template <typename T>
T* ConvertFetched(HRESULT hr, IUnknown* fetched, REFIID iid) noexcept {
    if (FAILED(hr)) {
        if (fetched != nullptr) {
            fetched->Release();
        }
        return nullptr;
    }
    return ConvertInterface<T>(fetched, iid);
}

// Fills errorText with the descriptions of the engine's current errors, joined with nothing
// between them and cut at a character boundary to at most 255 characters; always 1.
ResultCode ReportEngineError(char* errorText) noexcept;

// The engine's default workspace (item 0 of Workspaces), logging on with the engine's current
// default user and password: 0 with one reference for the caller; 11 when the logon is refused
// (engine errors 3029, 3030, 3031) or no Workspaces collection comes back, errorText untouched;
// 1 with the engine's descriptions for any other failure.
ResultCode FetchDefaultWorkspace(Workspace** workspace, char* errorText) noexcept;

// Loads string-table entry `id` of the resource module into errorText (at most 255 bytes with
// the terminator).
void LoadResourceText(unsigned id, char* errorText) noexcept;

inline constexpr unsigned kStringCannotInitializeOle = 100;
inline constexpr unsigned kStringCannotCreateEngine = 101;
