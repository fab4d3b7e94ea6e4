// The encoding of the terminal, from the locale variables, as a code page.
#pragma once

#include "qvxwin/base.h"

namespace qvx::user {

// The code page of the charset named by the first non-empty of LC_ALL, LC_CTYPE and LANG
// (the part after '.', up to '@'), when the code pages know it; CP_UTF8 otherwise. Null
// arguments count as unset.
UINT TerminalCodePage(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace qvx::user
