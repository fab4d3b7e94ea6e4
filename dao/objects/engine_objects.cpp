// DBEngine, its Errors, and the Workspaces it logs on to.
#include <string>

#include "backend/backend_registry.h"
#include "backend/unicode.h"
#include "base/wipe.h"
#include "objects/ansi_text.h"
#include "objects/arguments.h"
#include "objects/com_object.h"
#include "objects/error_text.h"
#include "objects/objects.h"
#include "objects/workgroup.h"

namespace qvx::dao {
namespace {

constexpr char kDefaultWorkspaceName[] = "#Default Workspace#";

class ErrorObject final
    : public ComObject<ErrorObject, Error, IID_Error, Call::Error_QueryInterface> {
  public:
    ErrorObject(std::shared_ptr<EngineContext> context, ErrorEntry entry)
        : ComObject(std::move(context)), entry_(std::move(entry)) {}

    HRESULT STDMETHODCALLTYPE get_Number(long* number) override {
        ClearOut(number);
        return Run(Call::Error_get_Number, [&] {
            if (number == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *number = entry_.number;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) override {
        ClearOut(description);
        return Run(Call::Error_get_Description,
                   [&] { return ReturnText(entry_.description, description); });
    }
    HRESULT STDMETHODCALLTYPE get_Source(BSTR* source) override {
        ClearOut(source);
        return Run(Call::Error_get_Source, [&] { return ReturnText(entry_.source, source); });
    }

  private:
    ErrorEntry entry_;
};

// A live view of the engine's errors: what the last failed call left.
class ErrorsObject final
    : public ComObject<ErrorsObject, Errors, IID_Errors, Call::Errors_QueryInterface> {
  public:
    explicit ErrorsObject(std::shared_ptr<EngineContext> context) : ComObject(std::move(context)) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return Run(Call::Errors_get_Count, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *count = CountOf(context_->Errors().size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Error** item) override {
        ClearOut(item);
        return Run(Call::Errors_get_Item, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            size_t position = 0;
            QVX_RETURN_IF_ERROR(
                ResolveItem(index, context_->Errors().size(), nullptr, &position));
            *item = NewError(context_, context_->Errors()[position]);
            return Status::Ok();
        });
    }
};

class WorkspaceObject final
    : public ComObject<WorkspaceObject, Workspace, IID_Workspace, Call::Workspace_QueryInterface> {
  public:
    WorkspaceObject(std::shared_ptr<EngineContext> context,
                    std::shared_ptr<WorkspaceState> workspace)
        : ComObject(std::move(context)), workspace_(std::move(workspace)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Workspace_get_Name, [&] {
            QVX_RETURN_IF_ERROR(workspace_->CheckOpen());
            return ReturnText(kDefaultWorkspaceName, name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_UserName(BSTR* user) override {
        ClearOut(user);
        return Run(Call::Workspace_get_UserName, [&] {
            QVX_RETURN_IF_ERROR(workspace_->CheckOpen());
            return ReturnText(workspace_->user(), user);
        });
    }
    HRESULT STDMETHODCALLTYPE OpenDatabase(BSTR name, VARIANT exclusive, VARIANT readOnly,
                                           VARIANT connect, ::Database** database) override {
        ClearOut(database);
        return Run(Call::Workspace_OpenDatabase, [&] {
            if (database == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(workspace_->CheckOpen());
            OpenRequest request;
            std::string connectText;
            // The connect string may carry the database password: zeroed on every way out.
            struct WipeOnExit {
                OpenRequest& request;
                std::string& text;
                ~WipeOnExit() {
                    request.connect.Wipe();
                    WipeString(text);
                }
            } wipe{request, connectText};
            QVX_RETURN_IF_ERROR(OptionalBool(exclusive, false, &request.exclusive));
            QVX_RETURN_IF_ERROR(OptionalBool(readOnly, false, &request.readOnly));
            QVX_RETURN_IF_ERROR(OptionalText(connect, &connectText));
            request.name = Utf16FromAnsi(BstrBytes(name));
            request.connect = ConnectString::Parse(Utf16FromAnsi(connectText));
            WipeString(connectText);  // its PWD item is the request's now
            std::shared_ptr<dao::Database> opened;
            QVX_RETURN_IF_ERROR(Backends().Open(request, &opened));
            auto state =
                std::make_shared<DatabaseState>(std::string(BstrBytes(name)), std::move(opened));
            workspace_->Adopt(state);
            *database = NewDatabase(context_, std::move(state));
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        return Run(Call::Workspace_Close, [&] {
            QVX_RETURN_IF_ERROR(workspace_->CheckOpen());
            workspace_->Close();
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<WorkspaceState> workspace_;
};

class WorkspacesObject final : public ComObject<WorkspacesObject, Workspaces, IID_Workspaces,
                                                Call::Workspaces_QueryInterface> {
  public:
    WorkspacesObject(std::shared_ptr<EngineContext> context,
                     std::shared_ptr<WorkspaceState> workspace)
        : ComObject(std::move(context)), workspace_(std::move(workspace)) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return Run(Call::Workspaces_get_Count, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *count = 1;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Workspace** item) override {
        ClearOut(item);
        return Run(Call::Workspaces_get_Item, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            size_t position = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(
                index, 1, [](size_t) { return std::string(kDefaultWorkspaceName); }, &position));
            *item = NewWorkspace(context_, workspace_);
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<WorkspaceState> workspace_;
};

// The DBEngine also answers TextConversion, which shares its reference count and identity.
class DBEngineObject final
    : public ComObject<DBEngineObject, DBEngine, IID_DBEngine, Call::DBEngine_QueryInterface>,
      public TextConversion {
    using Base = ComObject<DBEngineObject, DBEngine, IID_DBEngine, Call::DBEngine_QueryInterface>;

  public:
    DBEngineObject() : ComObject(std::make_shared<EngineContext>()) {}

    // One set for both interfaces' IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_TextConversion) {
            *ppv = nullptr;
            return Run(Call::DBEngine_QueryInterface, [&] {
                AddRef();
                *ppv = static_cast<TextConversion*>(this);
                return Status::Ok();
            });
        }
        return Base::QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

    HRESULT STDMETHODCALLTYPE get_LostCharacters(VARIANT_BOOL* lost) override {
        ClearOut(lost);
        return Run(Call::TextConversion_get_LostCharacters, [&] {
            if (lost == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *lost = LostCharacters() ? VARIANT_TRUE : VARIANT_FALSE;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_LostCount(long* count) override {
        ClearOut(count);
        return Run(Call::TextConversion_get_LostCount, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *count = static_cast<long>(LostCount());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE TakeOriginal(long since, BSTR ansi, BSTR* original) override {
        ClearOut(original);
        bool kept = false;
        const HRESULT hr = Run(Call::TextConversion_TakeOriginal, [&] {
            if (original == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            bool outOfMemory = false;
            *original = TakeLostOriginal(static_cast<uint32_t>(since), BstrBytes(ansi),
                                         &outOfMemory);
            if (outOfMemory) {
                return Status::Hresult(E_OUTOFMEMORY);
            }
            if (*original == nullptr) {
                return Status::Ok();
            }
            kept = true;
            return Status::Ok();
        });
        return SUCCEEDED(hr) && !kept ? S_FALSE : hr;
    }
    HRESULT STDMETHODCALLTYPE TakeOriginalInto(long since, const char* ansi, long ansiLength,
                                               OLECHAR* original, long capacity,
                                               long* units) override {
        ClearOut(units);
        bool kept = false;
        const HRESULT hr = Run(Call::TextConversion_TakeOriginalInto, [&] {
            if (units == nullptr || (ansi == nullptr && ansiLength != 0) ||
                (original == nullptr && capacity != 0)) {
                return Status::Hresult(E_POINTER);
            }
            if (ansiLength < 0 || capacity < 0) {
                return Status::Hresult(E_INVALIDARG);
            }
            const std::optional<size_t> length = TakeLostOriginalInto(
                static_cast<uint32_t>(since),
                std::string_view(ansi == nullptr ? "" : ansi, static_cast<size_t>(ansiLength)),
                reinterpret_cast<char16_t*>(original), static_cast<size_t>(capacity));
            if (length) {
                kept = true;
                *units = static_cast<long>(*length);
            }
            return Status::Ok();
        });
        return SUCCEEDED(hr) && !kept ? S_FALSE : hr;
    }

    HRESULT STDMETHODCALLTYPE get_Version(BSTR* version) override {
        ClearOut(version);
        return Run(Call::DBEngine_get_Version, [&] { return ReturnText("3.0", version); });
    }
    HRESULT STDMETHODCALLTYPE get_DefaultUser(BSTR* user) override {
        ClearOut(user);
        return Run(Call::DBEngine_get_DefaultUser,
                   [&] { return ReturnText(context_->defaultUser, user); });
    }
    HRESULT STDMETHODCALLTYPE put_DefaultUser(BSTR user) override {
        return Run(Call::DBEngine_put_DefaultUser, [&] {
            context_->defaultUser.assign(BstrBytes(user));
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE put_DefaultPassword(BSTR password) override {
        return Run(Call::DBEngine_put_DefaultPassword, [&] {
            context_->defaultPassword.Assign(BstrBytes(password));
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Workspaces(Workspaces** workspaces) override {
        ClearOut(workspaces);
        return Run(Call::DBEngine_get_Workspaces, [&] {
            if (workspaces == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            // Fetching the workspaces logs on with the default account.
            QVX_RETURN_IF_ERROR(
                Workgroup::CheckLogon(context_->defaultUser, context_->defaultPassword.Get()));
            std::shared_ptr<WorkspaceState>& current = context_->defaultWorkspace;
            if (!current || current->closed() || current->user() != context_->defaultUser) {
                current = std::make_shared<WorkspaceState>(context_->defaultUser);
            }
            *workspaces = NewWorkspaces(context_, current);
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Errors(Errors** errors) override {
        ClearOut(errors);
        return Run(Call::DBEngine_get_Errors, [&] {
            if (errors == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *errors = NewErrors(context_);
            return Status::Ok();
        });
    }
};

}  // namespace

DBEngine* NewDBEngine() {
    return NewObject<DBEngineObject>();
}

Errors* NewErrors(std::shared_ptr<EngineContext> context) {
    return NewObject<ErrorsObject>(std::move(context));
}

Error* NewError(std::shared_ptr<EngineContext> context, ErrorEntry entry) {
    return NewObject<ErrorObject>(std::move(context), std::move(entry));
}

Workspaces* NewWorkspaces(std::shared_ptr<EngineContext> context,
                          std::shared_ptr<WorkspaceState> workspace) {
    return NewObject<WorkspacesObject>(std::move(context), std::move(workspace));
}

Workspace* NewWorkspace(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<WorkspaceState> workspace) {
    return NewObject<WorkspaceObject>(std::move(context), std::move(workspace));
}

}  // namespace qvx::dao
