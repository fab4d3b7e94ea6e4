// The Paradox backend: a database is a directory, its tables the .db files in it (named by
// their file names without the extension), read by our own reader (table_file.h). Registered
// for "Paradox 3.X", "Paradox 4.X", "Paradox 5.X" and "Paradox 7.X". A table with a primary
// index file (.px) reports its primary key over its first key fields, and each single-field
// secondary index file (.Xnn) an index on that field, each composite one (.XGn) an index on the
// fields its header names, in its order; they are ordered and sought by the object model. An
// encrypted table opens with the PWD item of the database's connect string (3031 without the
// right one). Everything is read-only.
#pragma once

#include <memory>

#include "backend/backend.h"
#include "jet/source.h"

namespace qvx::dao::paradox {

class ParadoxBackend final : public Backend {
  public:
    // `env`: how files are opened (null: the real files); not owned, it outlives the backend.
    explicit ParadoxBackend(::qvx::jet::Env* env = nullptr) : env_(env) {}

    // Errors: 3044 a name that is no directory.
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) override;

  private:
    ::qvx::jet::Env* env_;
};

}  // namespace qvx::dao::paradox
