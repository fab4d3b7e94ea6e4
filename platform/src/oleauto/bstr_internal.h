// BSTR helpers shared by the variant, conversion and array code.
#pragma once

#include <cstddef>
#include <string_view>

#include "qvxwin/oleauto.h"

namespace qvxwin::oleauto {

// A BSTR of `byteLength` bytes copied from `bytes` (zeroed when `bytes` is null); null when
// memory runs out or the length cannot be represented.
BSTR AllocateByteString(const void* bytes, size_t byteLength) noexcept;
// A copy of `source` with the same byte length; a null source gives null, which is then no
// failure: `ok` tells the two apart.
BSTR CopyByteString(BSTR source, bool* ok) noexcept;
// The 8-bit text a BSTR carries: its bytes up to the first NUL or its byte length.
std::string_view ByteStringText(BSTR value) noexcept;
// A BSTR holding the bytes of `text`.
inline BSTR AllocateText(std::string_view text) noexcept {
    return AllocateByteString(text.data(), text.size());
}

}  // namespace qvxwin::oleauto
