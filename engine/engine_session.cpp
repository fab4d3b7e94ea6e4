#include "engine/engine_session.h"

#include <cstring>

#include "driver/driver_module.h"
#include "driver/host_records.h"
#include "engine/engine_error_map.h"
#include "engine/remembered_logon.h"
#include "engine/text.h"
#include "engine/variant_holder.h"
#include "qvxwin/comptr.h"
#include "qvxwin/user.h"

namespace {

IUnknown* instance = nullptr;  // the engine object as created; a session exists when set
DBEngine* engine = nullptr;    // the same object's DBEngine interface

// Appends `text` behind what errorText holds, whole characters only, within its 256 bytes.
void AppendErrorText(char* errorText, const char* text) noexcept {
    const size_t used = std::strlen(errorText);
    CopyTextBounded(errorText + used, text, kErrorTextCapacity - used);
}

}  // namespace

void LoadResourceText(unsigned id, char* errorText) noexcept {
    if (errorText == nullptr) {
        return;
    }
    // Before InitPhysicalDatabase there is no resource module yet; the driver's own module
    // carries the same strings.
    HMODULE module = ResourceModule() != nullptr ? ResourceModule() : DriverModule();
    if (LoadStringA(module, id, errorText, 255) <= 0) {
        errorText[0] = '\0';
    }
}

ResultCode OpenEngineSession(char* errorText) noexcept {
    if (instance != nullptr) {
        return kResultSuccess;
    }
    ResetRememberedLogon();

    ComPtr<IClassFactory> factory;
    ComPtr<IUnknown> created;
    if (FAILED(CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                factory.PutVoid())) ||
        !factory ||
        FAILED(factory->CreateInstance(nullptr, IID_IUnknown,
                                       created.PutVoid())) ||
        !created) {
        LoadResourceText(kStringCannotInitializeOle, errorText);
        return kResultEngineFailure;
    }
    factory.Reset();

    DBEngine* dbEngine = nullptr;
    if (FAILED(created->QueryInterface(IID_DBEngine, reinterpret_cast<void**>(&dbEngine))) ||
        dbEngine == nullptr) {
        LoadResourceText(kStringCannotCreateEngine, errorText);
        return kResultEngineFailure;
    }
    instance = created.Detach();
    engine = dbEngine;
    return kResultSuccess;
}

ResultCode CloseEngineSession() noexcept {
    if (instance != nullptr) {
        instance->Release();
        instance = nullptr;
    }
    if (engine != nullptr) {
        engine->Release();
        engine = nullptr;
    }
    return kResultSuccess;
}

DBEngine* SessionEngine() noexcept {
    if (engine == nullptr) {
        char scratch[kErrorTextCapacity] = "";
        (void)OpenEngineSession(scratch);
    }
    return engine;
}

bool HasEngineSession() noexcept { return instance != nullptr; }

void* ConvertInterface(IUnknown* object, REFIID iid) noexcept {
    if (object == nullptr) {
        return nullptr;
    }
    void* answer = nullptr;
    if (FAILED(object->QueryInterface(iid, &answer))) {
        answer = nullptr;
    }
    object->Release();
    return answer;
}

ResultCode ReportEngineError(char* errorText) noexcept {
    if (errorText == nullptr) {
        return kResultEngineFailure;
    }
    errorText[0] = '\0';
    DBEngine* dbEngine = SessionEngine();
    if (dbEngine == nullptr) {
        LoadResourceText(kStringCannotCreateEngine, errorText);
        return kResultEngineFailure;
    }
    Errors* fetched = nullptr;
    if (FAILED(dbEngine->get_Errors(&fetched))) {
        return kResultEngineFailure;
    }
    ComPtr<Errors> errors;
    errors.Attach(ConvertInterface<Errors>(fetched, IID_Errors));
    if (!errors) {
        return kResultEngineFailure;
    }
    short count = 0;
    (void)errors->get_Count(&count);
    VariantHolder index;
    for (short i = 0; i < count; ++i) {
        index.SetShort(i);
        Error* item = nullptr;
        if (FAILED(errors->get_Item(index.Value(), &item))) {
            continue;
        }
        ComPtr<Error> error;
        error.Attach(ConvertInterface<Error>(item, IID_Error));
        if (!error) {
            continue;
        }
        BSTR description = nullptr;
        if (SUCCEEDED(error->get_Description(&description)) && description != nullptr) {
            AppendErrorText(errorText, reinterpret_cast<const char*>(description));
        }
        SysFreeString(description);
    }
    return kResultEngineFailure;
}

ResultCode FetchDefaultWorkspace(Workspace** workspace, char* errorText) noexcept {
    if (workspace == nullptr) {
        return kResultEngineFailure;
    }
    *workspace = nullptr;
    DBEngine* dbEngine = SessionEngine();
    if (dbEngine == nullptr) {
        LoadResourceText(kStringCannotCreateEngine, errorText);
        return kResultEngineFailure;
    }
    Workspaces* fetched = nullptr;
    const HRESULT hr = dbEngine->get_Workspaces(&fetched);
    if (FAILED(hr)) {
        return EngineFailure(hr, errorText, EngineStep::kFetchWorkspaces);
    }
    ComPtr<Workspaces> workspaces;
    workspaces.Attach(ConvertInterface<Workspaces>(fetched, IID_Workspaces));
    if (!workspaces) {
        return kResultLogonFailed;
    }
    VariantHolder first;
    first.SetShort(0);
    Workspace* item = nullptr;
    const HRESULT itemResult = workspaces->get_Item(first.Value(), &item);
    if (FAILED(itemResult)) {
        return EngineFailure(itemResult, errorText);
    }
    Workspace* converted = ConvertInterface<Workspace>(item, IID_Workspace);
    if (converted == nullptr) {
        return ReportEngineError(errorText);
    }
    *workspace = converted;
    return kResultSuccess;
}
