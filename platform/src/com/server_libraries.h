// The in-process server libraries COM has loaded: each loaded once, kept until the
// process's last CoUninitialize or until CoFreeUnusedLibraries may free it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qvxwin/com.h"

namespace qvx::com {

enum class ServerLoad {
    kLoaded,
    kMissing,       // no file at the path
    kNotLoadable,   // the file is there, the loader refused it
    kNoEntryPoint,  // loaded, but it exports no DllGetClassObject
};

class ServerLibraries {
  public:
    // Loads the library at path (an absolute path) unless it is loaded already and
    // gives its DllGetClassObject.
    ServerLoad Load(const std::string& path, LPFNGETCLASSOBJECT* getClassObject);
    // Frees every library (the process's last CoUninitialize).
    void FreeAll();
    // Frees the libraries whose DllCanUnloadNow says S_OK.
    void FreeUnused();

  private:
    struct Server {
        std::string path;
        HMODULE module = nullptr;  // one LoadLibraryA load
        LPFNGETCLASSOBJECT getClassObject = nullptr;
    };

    std::mutex mutex_;
    std::vector<Server> servers_;
};

ServerLibraries& Servers();

}  // namespace qvx::com
