// The backends this engine is built with. The memory backend (tests) is asked first for every
// name; Access files ("" and "MS Access") go to the Access backend. Connect types nobody
// registers here (the ISAMs, ODBC) give 3170 until their backends exist.
#include <filesystem>
#include <system_error>

#include "backend/backend_registry.h"
#include "backend/unicode.h"
#include "memory/memory_backend.h"

namespace qvx::dao {
namespace {

// Stands in for the Access file backend until the Jet reader is wired in: it tells a missing
// file and a path that is no file apart, and says plainly that it cannot read the file.
class AccessUnavailable final : public Backend {
  public:
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) override {
        out->reset();
        const std::string path = Utf8FromUtf16(request.name);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (path.empty() || !std::filesystem::exists(status)) {
            return Status::Error(kErrFileNotFound,
                                 "The database file '" + path + "' does not exist.");
        }
        if (!std::filesystem::is_regular_file(status)) {
            return Status::Error(kErrNotValidPath, "'" + path + "' is not a database file.");
        }
        return Status::Error(kErrIsamNotFound,
                             "This engine has no Access file backend to read '" + path + "'.");
    }
};

}  // namespace

BackendRegistry& Backends() {
    // Never destroyed: engine objects may be released during other modules' static teardown.
    static BackendRegistry* registry = [] {
        auto* made = new BackendRegistry();
        made->RegisterClaiming(std::make_shared<memory::MemoryBackend>());
        made->Register(u"MS Access", std::make_shared<AccessUnavailable>());
        return made;
    }();
    return *registry;
}

}  // namespace qvx::dao
