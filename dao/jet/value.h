// A column value as the reader returns it: exact, with no text formatting. It is the engine's
// backend value (backend/value.h), so the Access backend hands it on without converting it.
// Text is UTF-16 (Jet 3 text converted from the file's code page); Memo text and OLE bytes are
// read completely.
#pragma once

#include "backend/value.h"

namespace qvx::jet {

using dao::BigInt;
using dao::Binary;
using dao::ComplexKey;
using dao::Currency;
using dao::Date;
using dao::Decimal;
using dao::ExtendedDateTime;
using dao::Guid;
using dao::IsNull;
using dao::Value;

}  // namespace qvx::jet
