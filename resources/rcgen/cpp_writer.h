// The back of the resource generator: writes a script's resources as a C++ source that
// holds the module's resource table (qvxwin/user.h) and registers it for the module that
// contains it when the module is loaded.
#pragma once

#include <string>

#include "rc_model.h"

namespace qvx::rcgen {

// The C++ source for the resources; `scriptName` only goes into its heading.
std::string WriteResourceSource(const ResourceScript& script, const std::string& scriptName);

// A UTF-16 text as a C++ u"" literal that keeps ASCII readable.
std::string U16Literal(const std::u16string& text);

}  // namespace qvx::rcgen
