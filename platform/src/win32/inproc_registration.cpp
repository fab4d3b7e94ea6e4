// Per-user registration of an in-process server in the Windows registry. Only keys under
// HKEY_CURRENT_USER are written: HKEY_CLASSES_ROOT shows them over the machine's, so the user's
// registration wins for that user and a machine-wide server stays untouched for everyone else.
#include <string>

#include "qvxwin/qvxext.h"

namespace {

constexpr char kClasses[] = "Software\\Classes\\CLSID\\";

std::string ClassKey(REFCLSID clsid) {
    OLECHAR wide[39] = {};
    StringFromGUID2(clsid, wide, 39);
    std::string key = kClasses;
    for (const OLECHAR* c = wide; *c != 0; ++c) {
        key += static_cast<char>(*c);  // a GUID's text is ASCII
    }
    return key;
}

bool ModulePath(HMODULE module, std::string* path) {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    path->assign(buffer, length);
    return true;
}

HRESULT SetText(HKEY key, const char* name, const std::string& value) {
    const LONG status =
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    HKEY* Put() { return &key_; }
    HKEY Get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

HRESULT WINAPI QvxRegisterInprocServer(HMODULE module, REFCLSID clsid, LPCSTR description) {
    std::string path;
    if (!ModulePath(module, &path)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    const std::string classKey = ClassKey(clsid);
    Key key;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, classKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, key.Put(), nullptr);
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(status);
    }
    if (HRESULT hr = SetText(key.Get(), nullptr, description != nullptr ? description : "");
        FAILED(hr)) {
        return hr;
    }
    Key server;
    status = RegCreateKeyExA(key.Get(), "InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                             server.Put(), nullptr);
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(status);
    }
    if (HRESULT hr = SetText(server.Get(), nullptr, path); FAILED(hr)) {
        return hr;
    }
    return SetText(server.Get(), "ThreadingModel", "Apartment");
}

HRESULT WINAPI QvxUnregisterInprocServer(HMODULE module, REFCLSID clsid) {
    std::string path;
    if (!ModulePath(module, &path)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    const std::string classKey = ClassKey(clsid);
    const std::string serverKey = classKey + "\\InprocServer32";
    char registered[MAX_PATH + 1] = {};
    DWORD size = sizeof registered - 1;
    LONG status = RegGetValueA(HKEY_CURRENT_USER, serverKey.c_str(), nullptr, RRF_RT_REG_SZ,
                               nullptr, registered, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return S_OK;  // nothing registered for this user
    }
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(status);
    }
    if (lstrcmpiA(registered, path.c_str()) != 0) {
        return S_OK;  // another library's registration stays
    }
    status = RegDeleteTreeA(HKEY_CURRENT_USER, classKey.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK
                                                                     : HRESULT_FROM_WIN32(status);
}
