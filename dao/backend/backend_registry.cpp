#include "backend/backend_registry.h"

#include "backend/unicode.h"

namespace qvx::dao {
namespace {

bool IsAccessType(const std::u16string& type) {
    return type.empty() || EqualsIgnoreAsciiCase(type, u"MS Access");
}

bool SameType(const std::u16string& a, const std::u16string& b) {
    if (IsAccessType(a) || IsAccessType(b)) {
        return IsAccessType(a) && IsAccessType(b);
    }
    return EqualsIgnoreAsciiCase(a, b);
}

}  // namespace

void BackendRegistry::Register(std::u16string type, std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : byType_) {
        if (SameType(entry.first, type)) {
            entry.second = std::move(backend);
            return;
        }
    }
    byType_.emplace_back(std::move(type), std::move(backend));
}

void BackendRegistry::RegisterClaiming(std::shared_ptr<ClaimingBackend> backend) {
    std::lock_guard<std::mutex> lock(mutex_);
    claiming_.push_back(std::move(backend));
}

std::shared_ptr<Backend> BackendRegistry::Find(const OpenRequest& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& backend : claiming_) {
        if (backend->Claims(request)) {
            return backend;
        }
    }
    for (const auto& entry : byType_) {
        if (SameType(entry.first, request.connect.type())) {
            return entry.second;
        }
    }
    return nullptr;
}

Status BackendRegistry::Open(const OpenRequest& request, std::shared_ptr<Database>* out) const {
    out->reset();
    std::shared_ptr<Backend> backend = Find(request);
    if (!backend) {
        return Status::Error(kErrIsamNotFound,
                             "No installable ISAM is available for the connect type '" +
                                 Utf8FromUtf16(request.connect.type()) + "'.");
    }
    return backend->Open(request, out);
}

}  // namespace qvx::dao
