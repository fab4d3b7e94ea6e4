#include "backend/folder_tables.h"

#include <algorithm>
#include <system_error>

#include "backend/connect_string.h"
#include "backend/unicode.h"
#include "qvx/dao_types.h"

namespace qvx::dao {

namespace fs = std::filesystem;

Status ListFolderTables(const std::u16string& folder,
                        const std::function<bool(const fs::path&)>& isTableFile,
                        std::vector<FolderTable>* out) {
    out->clear();
    const fs::path path(folder);
    std::error_code error;
    if (folder.empty() || !fs::is_directory(path, error)) {
        return Status::Error(kErrNotValidPath, "'" + Utf8FromUtf16(folder) +
                                                   "' is not a valid path: the database of this "
                                                   "connect type is a folder.");
    }
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::error_code fileError;
        if (isTableFile(it->path()) && it->is_regular_file(fileError)) {
            out->emplace_back(it->path().stem().u16string(), it->path());
        }
    }
    if (error) {
        out->clear();
        return Status::Error(kErrFileInUse,
                             "The folder '" + Utf8FromUtf16(folder) + "' cannot be read.");
    }
    std::sort(out->begin(), out->end(), [](const FolderTable& a, const FolderTable& b) {
        return NameBeforeIgnoringAsciiCase(a.first, b.first);
    });
    return Status::Ok();
}

}  // namespace qvx::dao
