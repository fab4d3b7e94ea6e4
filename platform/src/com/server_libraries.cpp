// Loading, finding and freeing in-process server libraries.
#include "server_libraries.h"

#include <unistd.h>

#include <algorithm>

#include "qvxwin/modules.h"

namespace qvx::com {

ServerLoad ServerLibraries::Load(const std::string& path, LPFNGETCLASSOBJECT* getClassObject) {
    {
        std::lock_guard lock(mutex_);
        for (const Server& server : servers_) {
            if (server.path == path) {
                *getClassObject = server.getClassObject;
                return ServerLoad::kLoaded;
            }
        }
    }
    // Loaded outside the lock: the library's constructors may use COM.
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        return access(path.c_str(), F_OK) == 0 ? ServerLoad::kNotLoadable : ServerLoad::kMissing;
    }
    auto entry = QvxProcAs<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (entry == nullptr) {
        FreeLibrary(module);
        return ServerLoad::kNoEntryPoint;
    }
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        // Another path to the same file, or another thread's load of this one:
        // keep one load per library.
        known = std::any_of(servers_.begin(), servers_.end(),
                            [module](const Server& s) { return s.module == module; });
        if (!known) {
            servers_.push_back({path, module, entry});
        }
    }
    if (known) {
        FreeLibrary(module);
    }
    *getClassObject = entry;
    return ServerLoad::kLoaded;
}

void ServerLibraries::FreeAll() {
    std::vector<Server> loaded;
    {
        std::lock_guard lock(mutex_);
        loaded.swap(servers_);
    }
    for (const Server& server : loaded) {
        FreeLibrary(server.module);
    }
}

void ServerLibraries::FreeUnused() {
    std::vector<Server> candidates;
    {
        std::lock_guard lock(mutex_);
        candidates = servers_;
    }
    for (const Server& server : candidates) {
        auto canUnload =
            QvxProcAs<LPFNCANUNLOADNOW>(GetProcAddress(server.module, "DllCanUnloadNow"));
        if (canUnload == nullptr || canUnload() != S_OK) {
            continue;
        }
        bool removed = false;
        {
            std::lock_guard lock(mutex_);
            auto found = std::find_if(servers_.begin(), servers_.end(),
                                      [&](const Server& s) { return s.module == server.module; });
            if (found != servers_.end()) {
                servers_.erase(found);
                removed = true;
            }
        }
        if (removed) {
            FreeLibrary(server.module);
        }
    }
}

ServerLibraries& Servers() {
    // Never destroyed: COM may shut down from other modules' destructors.
    static auto* libraries = new ServerLibraries;
    return *libraries;
}

}  // namespace qvx::com
