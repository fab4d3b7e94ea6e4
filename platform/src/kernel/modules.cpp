// Modules: LoadLibraryA and friends over the dynamic loader.
//
// A module is named by its load address (dladdr's dli_fbase, the same value
// QvxModuleFromAddress gives). Modules are found through dl_iterate_phdr, so those
// the host loaded itself are seen as well as ours; the loads made through
// LoadLibraryA are counted in a table of their own, one dlopen reference per load.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvxwin/modules.h"
#include "qvxwin/qvxext.h"

namespace {

// One module of the process as the loader lists it.
struct ModuleEntry {
    HMODULE base = nullptr;
    std::string loaderName;  // as the loader keeps it; empty for the executable
    bool isExecutable = false;
};

struct PhdrVisit {
    const void* inside = nullptr;  // an address within the module's first segment
    std::string name;
};

int CollectModule(dl_phdr_info* info, size_t, void* data) {
    auto* visits = static_cast<std::vector<PhdrVisit>*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            visits->push_back({reinterpret_cast<const void*>(info->dlpi_addr + header.p_vaddr),
                               info->dlpi_name != nullptr ? info->dlpi_name : ""});
            return 0;
        }
    }
    return 0;
}

// Every module loaded now; the executable first, as the loader lists it.
std::vector<ModuleEntry> ListModules() {
    std::vector<PhdrVisit> visits;
    dl_iterate_phdr(CollectModule, &visits);
    std::vector<ModuleEntry> modules;
    modules.reserve(visits.size());
    // dladdr outside the iteration: it takes loader locks of its own. Going
    // through it makes the handle the very value QvxModuleFromAddress gives.
    for (size_t i = 0; i < visits.size(); ++i) {
        HMODULE base = QvxModuleFromAddress(visits[i].inside);
        if (base != nullptr) {
            modules.push_back({base, std::move(visits[i].name), i == 0});
        }
    }
    return modules;
}

std::optional<ModuleEntry> FindModule(HMODULE base) {
    for (ModuleEntry& module : ListModules()) {
        if (module.base == base) {
            return std::move(module);
        }
    }
    return std::nullopt;
}

std::string_view BaseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool HasSlash(std::string_view name) {
    return name.find('/') != std::string_view::npos;
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string ExecutablePath() {
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WorkingDirectory() {
    std::string folder(256, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::string folder = WorkingDirectory();
    if (folder.empty()) {
        return path;
    }
    // Windows makes a full path of it lexically: "." and ".." are resolved by name.
    return (std::filesystem::path(folder) / path).lexically_normal().string();
}

// The path of the file mapped at the module's load address, from the kernel's
// list of mappings: for modules the loader knows only by a relative name.
std::string MappedFilePath(HMODULE base) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return {};
    }
    std::string found;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%*x %*s %*x %*x:%*x %*u %n", &start, &pathAt) < 1 ||
            pathAt == 0 || reinterpret_cast<HMODULE>(start) != base) {
            continue;
        }
        found = line + pathAt;
        while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) {
            found.pop_back();
        }
        break;
    }
    std::fclose(maps);
    return found;
}

std::string ModulePath(const ModuleEntry& module) {
    if (module.isExecutable) {
        return ExecutablePath();
    }
    if (!module.loaderName.empty() && module.loaderName.front() == '/') {
        return module.loaderName;
    }
    std::string mapped = MappedFilePath(module.base);
    return mapped.empty() ? module.loaderName : mapped;
}

// A dlopen reference that is given back when it goes out of scope.
class DlReference {
  public:
    explicit DlReference(void* handle) : handle_(handle) {}
    DlReference(const DlReference&) = delete;
    DlReference& operator=(const DlReference&) = delete;
    ~DlReference() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    void* get() const { return handle_; }
    void* release() { return std::exchange(handle_, nullptr); }

  private:
    void* handle_;
};

// A reference to a module that is loaded already, without loading anything.
DlReference ReferenceLoaded(const ModuleEntry& module) {
    const char* name = module.isExecutable ? nullptr : module.loaderName.c_str();
    return DlReference(dlopen(name, RTLD_LAZY | RTLD_NOLOAD));
}

HMODULE BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return nullptr;
    }
    // The dynamic section lies inside the module's mapping, so dladdr names it.
    if (map->l_ld != nullptr) {
        return QvxModuleFromAddress(map->l_ld);
    }
    return reinterpret_cast<HMODULE>(map->l_addr);
}

// Windows appends its library extension to a plain name without one; here the
// extension is ".so". A trailing dot asks for no extension.
std::string WithDefaultExtension(std::string name) {
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
        return name;
    }
    if (name.find('.') == std::string::npos) {
        name += ".so";
    }
    return name;
}

// Maps a failed dlopen to the Windows error LoadLibraryA would report.
DWORD LoadErrorFor(const char* message, bool fileFound) {
    std::string_view text = message != nullptr ? message : "";
    if (text.find("undefined symbol") != std::string_view::npos) {
        return ERROR_PROC_NOT_FOUND;  // a missing import
    }
    if (!fileFound || text.find("cannot open shared object file") != std::string_view::npos) {
        return ERROR_MOD_NOT_FOUND;  // the file itself or one of its dependencies
    }
    return ERROR_BAD_EXE_FORMAT;
}

// Counts the loads made through LoadLibraryA, each backed by one dlopen reference.
class LoadTable {
  public:
    // Takes over one dlopen reference.
    HMODULE Add(void* handle) {
        HMODULE base = BaseOfHandle(handle);
        if (base == nullptr) {
            dlclose(handle);
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        Load& load = loads_[base];
        load.handle = handle;
        ++load.count;
        return base;
    }

    // The dlopen reference of one load of the module, which the caller gives back
    // outside the lock (the module's destructors may call in here); null when
    // this table holds no load of it.
    void* Remove(HMODULE base) {
        std::lock_guard lock(mutex_);
        auto found = loads_.find(base);
        if (found == loads_.end()) {
            return nullptr;
        }
        void* handle = found->second.handle;
        if (--found->second.count == 0) {
            loads_.erase(found);
        }
        return handle;
    }

    void* HandleOf(HMODULE base) {
        std::lock_guard lock(mutex_);
        auto found = loads_.find(base);
        return found == loads_.end() ? nullptr : found->second.handle;
    }

  private:
    struct Load {
        void* handle = nullptr;
        ULONG count = 0;
    };
    std::mutex mutex_;
    std::map<HMODULE, Load> loads_;
};

LoadTable& Loads() {
    // Never destroyed: modules may be freed from other modules' destructors at exit.
    static auto* table = new LoadTable;
    return *table;
}

// A loaded module of that plain name: soname or file name, as Windows matches a
// module by its base name.
std::optional<ModuleEntry> FindLoadedByName(const std::string& name) {
    if (DlReference known(dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)); known.get() != nullptr) {
        HMODULE base = BaseOfHandle(known.get());
        if (base != nullptr) {
            return FindModule(base);
        }
    }
    for (ModuleEntry& module : ListModules()) {
        if (!module.isExecutable && BaseName(module.loaderName) == name) {
            return std::move(module);
        }
    }
    return std::nullopt;
}

// One dlopen reference for the name as LoadLibraryA looks it up, or null with the
// last error set.
void* OpenForLoad(const std::string& requested) {
    if (HasSlash(requested)) {
        std::string path = Absolute(requested);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(LoadErrorFor(dlerror(), FileExists(path)));
        }
        return handle;
    }
    std::string name = WithDefaultExtension(requested);
    if (std::optional<ModuleEntry> loaded = FindLoadedByName(name)) {
        if (loaded->isExecutable) {
            return dlopen(nullptr, RTLD_NOW);
        }
        // By the loader's own name, so that this reference is to that very module.
        if (void* handle = dlopen(loaded->loaderName.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            return handle;
        }
    }
    std::string beside = FolderOf(ExecutablePath()) + name;
    if (FileExists(beside)) {
        void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(LoadErrorFor(dlerror(), true));
        }
        return handle;
    }
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(LoadErrorFor(dlerror(), false));
    }
    return handle;
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (*fileName == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    try {
        void* handle = OpenForLoad(fileName);
        if (handle == nullptr) {
            return nullptr;
        }
        HMODULE module = Loads().Add(handle);
        if (module == nullptr) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
        }
        return module;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI FreeLibrary(HMODULE module) {
    if (void* handle = Loads().Remove(module)) {
        dlclose(handle);
        return TRUE;
    }
    try {
        if (module != nullptr && FindModule(module)) {
            return TRUE;  // loaded by someone else: not ours to unload
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}

QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    try {
        if (moduleName == nullptr) {
            std::vector<ModuleEntry> modules = ListModules();
            if (!modules.empty() && modules.front().isExecutable) {
                return modules.front().base;
            }
        } else if (*moduleName != '\0') {
            std::string name = moduleName;
            if (HasSlash(name)) {
                DlReference known(dlopen(Absolute(name).c_str(), RTLD_LAZY | RTLD_NOLOAD));
                if (HMODULE base = known.get() ? BaseOfHandle(known.get()) : nullptr) {
                    return base;
                }
            } else if (std::optional<ModuleEntry> loaded =
                           FindLoadedByName(WithDefaultExtension(name))) {
                return loaded->base;
            }
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

QVXWIN_EXTERN_C QVXWIN_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    // Windows takes a value below 0x10000 as an ordinal; there are no ordinals here.
    if (reinterpret_cast<UINT_PTR>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    try {
        std::optional<ModuleEntry> found =
            module == nullptr ? FindModule(GetModuleHandleA(nullptr)) : FindModule(module);
        if (!found) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        void* symbol = nullptr;
        if (void* ours = Loads().HandleOf(found->base)) {
            symbol = dlsym(ours, procName);
        } else {
            DlReference reference = ReferenceLoaded(*found);
            if (reference.get() != nullptr) {
                symbol = dlsym(reference.get(), procName);
            }
        }
        // dlsym also searches the module's dependencies; Windows gives only the
        // module's own exports.
        if (symbol == nullptr || QvxModuleFromAddress(symbol) != found->base) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(symbol);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

QVXWIN_EXTERN_C QVXWIN_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName,
                                                           DWORD size) {
    try {
        std::optional<ModuleEntry> found =
            module == nullptr ? FindModule(GetModuleHandleA(nullptr)) : FindModule(module);
        std::string path = found ? ModulePath(*found) : std::string();
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (size == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        if (fileName == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (path.size() < size) {
            std::memcpy(fileName, path.c_str(), path.size() + 1);
            return static_cast<DWORD>(path.size());
        }
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
