// Helpers of the COM tests: temporary folders, the environment, a COM session
// and the test server's counters.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "qvxwin/com.h"
#include "qvxwin/modules.h"
#include "test_server.h"

namespace qvx::com::testing {

// Paths of the test libraries, given by the build.
inline const std::string kServerPath = QVX_TEST_SERVER;
inline const std::string kNoEntryPath = QVX_TEST_NO_ENTRY;
inline const std::string kCallerPath = QVX_TEST_CALLER;

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvxcom-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for the test's duration.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

inline std::string GuidText(REFGUID guid) {
    OLECHAR wide[39] = {};
    StringFromGUID2(guid, wide, 39);
    return std::string(wide, wide + 38);
}

// The test server's counter, when the server is loaded; -1 otherwise.
inline LONG ServerCount(const char* exportName) {
    HMODULE server = GetModuleHandleA(kServerPath.c_str());
    if (server == nullptr) {
        return -1;
    }
    auto count = QvxProcAs<QvxTestServerCount>(GetProcAddress(server, exportName));
    return count != nullptr ? count() : -1;
}

inline LONG ServerLiveObjects() {
    return ServerCount("QvxTestServerLiveObjects");
}

inline bool ServerLoaded() {
    return GetModuleHandleA(kServerPath.c_str()) != nullptr;
}

// A class object living in the test itself, which counts its references and
// is not deleted at zero, so that a test can read the count at any time.
class LocalFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    ULONG references() const { return references_; }

  private:
    ULONG references_ = 1;  // the test's own
};

}  // namespace qvx::com::testing
