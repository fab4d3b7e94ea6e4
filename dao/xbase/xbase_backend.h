// The dBASE and FoxPro backend: a database is a directory, its tables the .dbf files in it
// (named by their file names without the extension), read by our own reader (table_file.h),
// with the indexes their index files declare (index_files.h). One backend object serves the
// dBASE connect types ("dBASE III", "dBASE IV", "dBASE 5.0"), another the FoxPro ones
// ("FoxPro 2.0" to "FoxPro 3.0"): they differ in the index files they see (.mdx and .ndx,
// .cdx and .idx), as the engine's two drivers do.
//
// Indexes are reported, and ordered and sought by the object model from the rows' key values
// (no stored order is walked). Everything is read-only.
#pragma once

#include <memory>

#include "backend/backend.h"
#include "jet/source.h"

namespace qvx::dao::xbase {

class XbaseBackend final : public Backend {
  public:
    // `env`: how files are opened (null: the real files); not owned, it outlives the backend.
    explicit XbaseBackend(bool foxPro, ::qvx::jet::Env* env = nullptr)
        : foxPro_(foxPro), env_(env) {}

    // Errors: 3044 a name that is no directory.
    Status Open(const OpenRequest& request, std::shared_ptr<Database>* out) override;

  private:
    bool foxPro_;
    ::qvx::jet::Env* env_;
};

}  // namespace qvx::dao::xbase
