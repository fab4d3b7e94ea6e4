// The tables of a database that is a folder (the ISAMs: dBASE, FoxPro, Paradox): its files that
// a backend takes for table files, named by their base name, in name order ignoring ASCII case.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace qvx::dao {

using FolderTable = std::pair<std::u16string, std::filesystem::path>;  // name, path

// The regular files of `folder` that `isTableFile` accepts. 3044 when `folder` is empty or no
// folder, 3051 when it cannot be read.
Status ListFolderTables(const std::u16string& folder,
                        const std::function<bool(const std::filesystem::path&)>& isTableFile,
                        std::vector<FolderTable>* out);

}  // namespace qvx::dao
