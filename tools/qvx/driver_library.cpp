#include "driver_library.h"

#include <cstring>

#include "qvxwin/modules.h"
#include "qvxwin/qvxext.h"

namespace qvx::host {

namespace {

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* out, std::string* missing) {
    *out = QvxProcAs<Function>(GetProcAddress(module, name));
    if (*out == nullptr && missing->empty()) {
        *missing = name;
    }
    return *out != nullptr;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "cannot load the driver " + path + " (error " + std::to_string(GetLastError()) +
                 ")";
        return nullptr;
    }
    std::unique_ptr<DriverLibrary> library(new DriverLibrary(module));
    DriverExports& x = library->exports_;
    std::string missing;
    Resolve(module, "InitPhysicalDatabase", &x.InitPhysicalDatabase, &missing);
    Resolve(module, "TermPhysicalDatabase", &x.TermPhysicalDatabase, &missing);
    Resolve(module, "OpenSession", &x.OpenSession, &missing);
    Resolve(module, "TermSession", &x.TermSession, &missing);
    Resolve(module, "GetDAODBEngine", &x.GetDAODBEngine, &missing);
    Resolve(module, "OpenDataFileIfRecognizedVer113", &x.OpenDataFileIfRecognizedVer113,
            &missing);
    Resolve(module, "OpenDataFileAndIndexChoiceVer113", &x.OpenDataFileAndIndexChoiceVer113,
            &missing);
    Resolve(module, "CloseDataFile", &x.CloseDataFile, &missing);
    Resolve(module, "FetchDataFileInfo", &x.FetchDataFileInfo, &missing);
    Resolve(module, "FreeDataFileInfo", &x.FreeDataFileInfo, &missing);
    Resolve(module, "FetchDataFileIndexInfo", &x.FetchDataFileIndexInfo, &missing);
    Resolve(module, "FreeDataFileIndexInfo", &x.FreeDataFileIndexInfo, &missing);
    Resolve(module, "InitDataFileForReadingVer17", &x.InitDataFileForReadingVer17, &missing);
    Resolve(module, "InitDataFileAndIndexForReadV115", &x.InitDataFileAndIndexForReadV115,
            &missing);
    Resolve(module, "LookupMatchingRecurringRecVer15", &x.LookupMatchingRecurringRecVer15,
            &missing);
    Resolve(module, "TermDataFileForReading", &x.TermDataFileForReading, &missing);
    Resolve(module, "NRecurringRecordsToRead", &x.NRecurringRecordsToRead, &missing);
    Resolve(module, "ReadNextRecurringRecordVer15", &x.ReadNextRecurringRecordVer15, &missing);
    Resolve(module, "FetchPersistentMemoField", &x.FetchPersistentMemoField, &missing);
    Resolve(module, "FreePersistentMemoField", &x.FreePersistentMemoField, &missing);
    if (!missing.empty()) {
        *error = "the driver " + path + " has no export " + missing;
        return nullptr;
    }
    return library;
}

DriverLibrary::~DriverLibrary() { FreeLibrary(module_); }

std::string DriverPathBesideProgram() {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program(path, length < sizeof path ? length : 0);
    const size_t slash = program.find_last_of(QVX_PATH_SEPARATORS);
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    return folder + "/" QVX_MODULE_PREFIX "qvxdao" QVX_MODULE_SUFFIX;
}

int32_t DriverSession::Start(char* errorText) {
    exports_.InitPhysicalDatabase(0);
    initialised_ = true;
    const int32_t result = exports_.OpenSession(errorText);
    sessionOpen_ = result == 0;
    return result;
}

DriverSession::~DriverSession() {
    if (sessionOpen_) {
        exports_.TermSession(0);
    }
    if (initialised_) {
        exports_.TermPhysicalDatabase(0);
    }
}

}  // namespace qvx::host
