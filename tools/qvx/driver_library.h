// The driver as qvx reaches it: libqvxdao.so loaded by its path with LoadLibraryA, and its
// exports found with GetProcAddress, each with its stdcall signature. Nothing else of the
// driver is known here but the host records (driver/host_records.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/host_records.h"
#include "qvx/dao.h"
#include "qvxwin/base.h"

struct DataFile;  // the driver's handle of one open table; opaque

namespace qvx::host {

// The exports qvx calls. Every argument takes a 32-bit slot.
struct DriverExports {
    int32_t(WINAPI* InitPhysicalDatabase)(int32_t) = nullptr;
    int32_t(WINAPI* TermPhysicalDatabase)(int32_t) = nullptr;
    int32_t(WINAPI* OpenSession)(char* errorText) = nullptr;
    int32_t(WINAPI* TermSession)(int32_t) = nullptr;
    DBEngine*(WINAPI* GetDAODBEngine)() = nullptr;
    int32_t(WINAPI* OpenDataFileIfRecognizedVer113)(const char* name, int32_t,
                                                    uint16_t* recognized, DataFile** slot,
                                                    int32_t, int32_t* reservedOut,
                                                    uint32_t noPrompt, TableLocation* location,
                                                    const char* btrieveDictionary,
                                                    SessionLogon* logon,
                                                    const char* tablePassword,
                                                    char* errorText) = nullptr;
    int32_t(WINAPI* OpenDataFileAndIndexChoiceVer113)(const char* name, int32_t,
                                                      DataFileIndexInfo* indexInfo,
                                                      DataFile** slot, uint32_t noPrompt,
                                                      TableLocation* location,
                                                      const char* btrieveDictionary,
                                                      SessionLogon* logon,
                                                      const char* tablePassword,
                                                      char* errorText) = nullptr;
    int32_t(WINAPI* CloseDataFile)(DataFile** slot, int32_t) = nullptr;
    int32_t(WINAPI* FetchDataFileInfo)(DataFile*, int32_t, DataFileInfo**, char*) = nullptr;
    int32_t(WINAPI* FreeDataFileInfo)(DataFileInfo**, int32_t) = nullptr;
    int32_t(WINAPI* FetchDataFileIndexInfo)(DataFile*, DataFileInfo*, DataFileIndexInfo**,
                                            char*) = nullptr;
    int32_t(WINAPI* FreeDataFileIndexInfo)(DataFileIndexInfo**, int32_t) = nullptr;
    int32_t(WINAPI* InitDataFileForReadingVer17)(DataFile*, DataFileInfo*, DataFileIndexInfo*,
                                                 RangeList**, uint32_t rangeListCount,
                                                 uint16_t* appliedFlag, char*) = nullptr;
    int32_t(WINAPI* InitDataFileAndIndexForReadV115)(DataFile*, DataFileInfo*,
                                                     DataFileIndexInfo*,
                                                     LookupKeyDescription* lookupKey,
                                                     char*) = nullptr;
    int32_t(WINAPI* LookupMatchingRecurringRecVer15)(DataFile*, const uint8_t* matchKey,
                                                     const uint16_t* keyNull, int32_t,
                                                     uint32_t firstCall, uint8_t* record,
                                                     uint16_t* recordNulls,
                                                     uint8_t* engineRecord,
                                                     uint16_t* engineRecordNulls,
                                                     uint16_t* gotRecord, char*) = nullptr;
    int32_t(WINAPI* TermDataFileForReading)(DataFile*, char*) = nullptr;
    int32_t(WINAPI* NRecurringRecordsToRead)(DataFile*, int32_t* count, char*) = nullptr;
    int32_t(WINAPI* ReadNextRecurringRecordVer15)(DataFile*, uint8_t* record,
                                                  uint16_t* recordNulls, uint8_t* engineRecord,
                                                  uint16_t* engineRecordNulls,
                                                  uint16_t* gotRecord, int32_t* reserved,
                                                  char*) = nullptr;
    int32_t(WINAPI* FetchPersistentMemoField)(DataFile*, const MemoReference*, void** result,
                                              char*) = nullptr;
    int32_t(WINAPI* FreePersistentMemoField)(int32_t, void** result, int32_t) = nullptr;
};

// The loaded driver; unloads it when destroyed.
class DriverLibrary {
  public:
    // Null, with the reason in *error, when the library cannot be loaded or lacks an export.
    static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string* error);
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;
    ~DriverLibrary();

    const DriverExports& exports() const { return exports_; }

  private:
    explicit DriverLibrary(HMODULE module) : module_(module) {}
    HMODULE module_;
    DriverExports exports_;
};

// The path of libqvxdao.so in the folder of the running program.
std::string DriverPathBesideProgram();

// The driver started for the run: InitPhysicalDatabase and OpenSession, and at the end
// TermSession and TermPhysicalDatabase, which the host calls once it holds no table.
class DriverSession {
  public:
    explicit DriverSession(const DriverExports& exports) : exports_(exports) {}
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;
    ~DriverSession();

    // The result of OpenSession; errorText holds its message.
    int32_t Start(char* errorText);

  private:
    const DriverExports& exports_;
    bool initialised_ = false;
    bool sessionOpen_ = false;
};

}  // namespace qvx::host
