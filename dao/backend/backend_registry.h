// Which backend opens a database: backends register by connect type, and a few backends (the
// memory backend of the tests) are asked first whether they hold the database named, whatever
// its connect type. A connect type nobody registered gives 3170.
//
// Thread safety: registration and lookup lock; backends themselves are shared.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"

namespace qvx::dao {

// A backend asked before the connect type decides.
class ClaimingBackend : public Backend {
  public:
    // Whether this backend holds the database the request names.
    virtual bool Claims(const OpenRequest& request) const = 0;
};

class BackendRegistry {
  public:
    // `type` as it appears first in a connect string ("Paradox 4.X", "ODBC"); "" and
    // "MS Access" both name Access files. A later registration of a type replaces the earlier.
    void Register(std::u16string type, std::shared_ptr<Backend> backend);
    void RegisterClaiming(std::shared_ptr<ClaimingBackend> backend);

    // Opens the database of the request with the backend that answers for it.
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) const;

  private:
    std::shared_ptr<Backend> Find(const OpenRequest& request) const;

    mutable std::mutex mutex_;
    std::vector<std::pair<std::u16string, std::shared_ptr<Backend>>> byType_;
    std::vector<std::shared_ptr<ClaimingBackend>> claiming_;
};

// The process's registry, with the backends this engine is built with.
BackendRegistry& Backends();

}  // namespace qvx::dao
