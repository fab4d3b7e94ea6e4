// The registration file of in-process servers: lines "{CLSID}=path-to-library".
// Its location and format are documented in qvxwin/com.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qvxwin/com.h"

namespace qvx::com {

// The registration file's path from the environment; empty when there is none
// (no QVX_COM_SERVERS, XDG_CONFIG_HOME or HOME).
std::string ServerRegistrationFile();

// The server path of one line of the file when it registers the class, as written.
std::optional<std::string> ServerOnLine(std::string_view line, REFCLSID clsid);

// A path of the file made absolute: relative ones are relative to the file's folder. `path`
// is not empty.
std::string ResolvedServerPath(const std::string& file, const std::string& path);

// The library registered for the class, as an absolute path when the file gives
// a relative one; nothing when the file is missing or does not name the class.
std::optional<std::string> RegisteredServerPath(REFCLSID clsid);

}  // namespace qvx::com
