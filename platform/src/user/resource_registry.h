// The process-wide registry of module resource tables and the lookups in it. Tables are
// constant data of their modules; a lookup hands out pointers into them, valid while the
// module stays loaded.
#pragma once

#include "qvxwin/user.h"

namespace qvx::user {

// The module a resource function means: the executable for null.
HMODULE ResolveModule(HMODULE module) noexcept;

// String `id` of the module's table: the first entry with that identifier, in script
// order. Null (with the last error set) when there is none.
const QvxStringResource* FindStringResource(HMODULE module, UINT id) noexcept;

// The dialog template named by `name` as DialogBoxParamA takes it: MAKEINTRESOURCEA(n),
// "#n", or a name compared without regard to ASCII case. Null (with the last error set)
// when there is none.
const QvxDialogResource* FindDialogResource(HMODULE module, LPCSTR name) noexcept;

}  // namespace qvx::user
