// The choice of the module the driver's strings and dialogs come from: a localized resource
// library "QVXDAO" + language code + ".dll" beside the driver when the user's language can be
// told and such a library answers the version check, else the driver's own module.
//
// Process-wide state without locks: InitPhysicalDatabase and TermPhysicalDatabase are called
// from the host's one thread. The library is counted, so nested start/stop pairs load it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvxwin/base.h"

// The version a resource library's GetResDllVersion must answer.
inline constexpr DWORD kResourceLibraryVersion = 0x03000000;

// The module to take resources from: *library (loaded now, or counted once more) or, when no
// library can be used, `driverModule`. `library` is the address of the process's
// resourceLibrary slot. The library's file is found whatever the case of the code in its name,
// as Windows finds it.
HMODULE AcquireResourceModule(HMODULE driverModule, const char* baseName,
                              HMODULE* library) noexcept;
// Gives one use of *library back and frees it with the last one.
void ReleaseResourceModule(HMODULE* library) noexcept;

// The process's resourceLibrary slot and its use count (for InitPhysicalDatabase and tests).
HMODULE* ResourceLibrarySlot() noexcept;
uint16_t ResourceLibraryUses() noexcept;

// The two-letter language code chosen by the global atoms "ZKTLCID7" ... "ZKTLCID17" (table
// order decides) or by the profile's [intl] sLanguage; empty when neither gives one, or when the
// value is not made of letters (it becomes part of a file name).
std::string SelectLanguageCode();

// A module path split at characters of the process code page: drive ("C:"), directory (up to
// and including the last "/" or "\"), base name, extension (from the last "." after the
// directory). The path's bytes are taken as the file system gave them; a lead byte before a
// byte that cannot trail (below 0x40) is a character of its own.
struct ModulePathParts {
    std::string drive;
    std::string directory;
    std::string baseName;
    std::string extension;
};
ModulePathParts SplitModulePath(const char* path);

// The resource library's path beside `modulePath`: its drive and directory, then baseName +
// code + ".dll". Empty when a component of the module path is longer than 255 characters, since
// a cut directory could name another folder.
std::string BuildResourceLibraryPath(const char* modulePath, const char* baseName,
                                     const std::string& code);
