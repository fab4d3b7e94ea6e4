#include <cstdint>
#include <cstring>

#include "allocation.h"
#include "bstr_internal.h"

namespace qvxwin::oleauto {
namespace {

// The length prefix before the data and the NUL OLECHAR after it, plus one NUL byte after odd
// lengths so that an aligned NUL OLECHAR also follows the data.
constexpr size_t kPrefixBytes = sizeof(DWORD);
constexpr size_t kTerminatorBytes = sizeof(OLECHAR) + 1;
// The prefix is a DWORD, and the whole block must fit the address space.
constexpr size_t kMaxByteLength =
    (SIZE_MAX < UINT32_MAX ? SIZE_MAX : UINT32_MAX) - kPrefixBytes - kTerminatorBytes;

unsigned char* BlockOf(BSTR value) noexcept {
    return reinterpret_cast<unsigned char*>(value) - kPrefixBytes;
}

// The bytes of the block of a string of `byteLength` bytes: what it was made with, so that a
// freed block goes back to the size class it came from.
size_t BlockBytes(size_t byteLength) noexcept {
    return kPrefixBytes + byteLength + sizeof(OLECHAR) + (byteLength & 1);
}

size_t WideLength(const OLECHAR* text) noexcept {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// Replaces *target by a new string of `count` characters; the old one is freed only after the
// copy, so `source` may point into it.
INT ReplaceWide(BSTR* target, const OLECHAR* source, size_t count) noexcept {
    if (target == nullptr || count > kMaxByteLength / sizeof(OLECHAR)) {
        return FALSE;
    }
    BSTR fresh = AllocateByteString(source, count * sizeof(OLECHAR));
    if (fresh == nullptr) {
        return FALSE;
    }
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

}  // namespace

BSTR AllocateByteString(const void* bytes, size_t byteLength) noexcept {
    if (byteLength > kMaxByteLength) {
        return nullptr;
    }
    const size_t terminator = sizeof(OLECHAR) + (byteLength & 1);
    auto* block = static_cast<unsigned char*>(AllocateBstrBlock(BlockBytes(byteLength)));
    if (block == nullptr) {
        return nullptr;
    }
    const auto prefix = static_cast<DWORD>(byteLength);
    std::memcpy(block, &prefix, sizeof(prefix));
    unsigned char* data = block + kPrefixBytes;
    if (bytes != nullptr) {
        std::memcpy(data, bytes, byteLength);
    } else {
        std::memset(data, 0, byteLength);
    }
    // Two or three zero bytes: stored, not a call of memset.
    data[byteLength] = 0;
    data[byteLength + 1] = 0;
    if (terminator == 3) {
        data[byteLength + 2] = 0;
    }
    return reinterpret_cast<BSTR>(data);
}

BSTR CopyByteString(BSTR source, bool* ok) noexcept {
    if (source == nullptr) {
        *ok = true;
        return nullptr;
    }
    BSTR copy = AllocateByteString(source, SysStringByteLen(source));
    *ok = copy != nullptr;
    return copy;
}

std::string_view ByteStringText(BSTR value) noexcept {
    if (value == nullptr) {
        return {};
    }
    const char* bytes = reinterpret_cast<const char*>(value);
    const size_t length = SysStringByteLen(value);
    const void* nul = std::memchr(bytes, 0, length);
    return {bytes,
            nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length};
}

}  // namespace qvxwin::oleauto

using qvxwin::oleauto::AllocateByteString;

QVXWIN_EXTERN_C QVXWIN_API BSTR WINAPI SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(qvxwin::oleauto::WideLength(psz)));
}

QVXWIN_EXTERN_C QVXWIN_API BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > qvxwin::oleauto::kMaxByteLength / sizeof(OLECHAR)) {
        return nullptr;
    }
    return AllocateByteString(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

QVXWIN_EXTERN_C QVXWIN_API BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) {
    return AllocateByteString(psz, len);
}

QVXWIN_EXTERN_C QVXWIN_API INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (pbstr == nullptr) {
        return FALSE;
    }
    if (psz == nullptr) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    return qvxwin::oleauto::ReplaceWide(pbstr, psz, qvxwin::oleauto::WideLength(psz));
}

QVXWIN_EXTERN_C QVXWIN_API INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz,
                                                          unsigned int len) {
    return qvxwin::oleauto::ReplaceWide(pbstr, psz, len);
}

QVXWIN_EXTERN_C QVXWIN_API void WINAPI SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) {
        qvxwin::oleauto::ReleaseBstrBlock(
            qvxwin::oleauto::BlockOf(bstrString),
            qvxwin::oleauto::BlockBytes(SysStringByteLen(bstrString)));
    }
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) {
        return 0;
    }
    DWORD length = 0;
    std::memcpy(&length, qvxwin::oleauto::BlockOf(bstr), sizeof(length));
    return length;
}
