/*
 * Creates, indexes, copies, resizes and destroys SAFEARRAYs, and converts byte vectors to and from
 * BSTRs. An array made here is two blocks: a descriptor with a hidden prefix, and a data block of
 * equal-sized cells. The feature bits select an element kind, which decides how a cell is copied
 * and released: strings, VARIANTs and interfaces own something, plain cells are raw bytes. Reading
 * or writing an element turns the caller's indices into a flat cell number, then holds the lock
 * count up while the value is copied. Destroying and resizing are refused while that count is not
 * zero.
 */
#include <cstdint>
#include <cstring>

#include "allocation.h"
#include "bstr_internal.h"
#include "interface_slots.h"
#include "variant_internal.h"

namespace qvxwin::oleauto {
namespace {

// Bytes kept before each descriptor, as Windows does; the element type sits in the last four.
constexpr size_t kDescriptorPrefix = 16;
// SafeArrayLock refuses to count past this, so 65535 nested locks succeed and the next one gets
// E_UNEXPECTED.
constexpr ULONG kMaxLocks = 0xFFFF;
// Features that say the creator, not this library, owns the memory.
constexpr USHORT kForeignMemory = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// The four ways a cell is handled. A string cell holds a BSTR and an interface cell a counted
// pointer, a VARIANT cell is cleared and copied as a VARIANT, and a plain cell is copied by its
// bytes.
enum class ElementKind { kPlain, kString, kVariant, kInterface };

// Decides from the feature bits rather than the recorded element type, so it also works on an
// array that lacks FADF_HAVEVARTYPE. The order of the tests settles a descriptor with several bits
// set: string wins over VARIANT, and VARIANT over interface.
ElementKind KindOf(const SAFEARRAY& array) noexcept {
    if ((array.fFeatures & FADF_BSTR) != 0) {
        return ElementKind::kString;
    }
    if ((array.fFeatures & FADF_VARIANT) != 0) {
        return ElementKind::kVariant;
    }
    if ((array.fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
        return ElementKind::kInterface;
    }
    return ElementKind::kPlain;
}

// Only the four types whose cells own something get a kind bit; the rest, VT_DECIMAL among them,
// become plain. FADF_HAVEVARTYPE goes with every type because CreateArray also stores the type in
// the prefix, and the flag is what allows reading it back.
USHORT FeaturesFor(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        case VT_UNKNOWN:
            return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_HAVEVARTYPE | FADF_DISPATCH;
        default:
            return FADF_HAVEVARTYPE;
    }
}

// VT_EMPTY and VT_NULL are refused by name, whatever size the lookup gives for them. For other
// types a size of 0 means they cannot be an element.
bool IsElementType(VARTYPE vt) noexcept {
    return vt != VT_EMPTY && vt != VT_NULL && ValueSize(vt) != 0;
}

// Elements over all dimensions; false when the product overflows 32 bits.
bool CountElements(const SAFEARRAY& array, uint32_t* count) noexcept {
    // Before each step the total fits 32 bits and a bound has 32 bits, so the 64-bit product
    // cannot wrap before it is tested. Bounds of 0x10000 and 0x10000 give 0x100000000 and are
    // refused.
    uint64_t total = 1;
    for (USHORT i = 0; i < array.cDims; ++i) {
        total *= array.rgsabound[i].cElements;
        if (total > UINT32_MAX) {
            return false;
        }
    }
    *count = static_cast<uint32_t>(total);
    return true;
}

// Bytes of data for `count` elements of `elementSize`; false when not addressable.
bool DataBytes(uint32_t count, ULONG elementSize, size_t* bytes) noexcept {
    // Two 32-bit factors fit in 64 bits. The limit is half the address range: with a 32-bit
    // size_t, 0x40000000 elements of 8 bytes make 0x200000000, over the limit of 0x7FFFFFFF.
    const uint64_t total = static_cast<uint64_t>(count) * elementSize;
    if (total > SIZE_MAX / 2) {
        return false;
    }
    *bytes = static_cast<size_t>(total);
    return true;
}

// The address that was allocated, and so the one to free. The array pointer itself lies 16 bytes
// into the block.
unsigned char* DescriptorBlock(SAFEARRAY* array) noexcept {
    return reinterpret_cast<unsigned char*>(array) - kDescriptorPrefix;
}

// Writes the type as four bytes directly before the descriptor, so the array must have come from
// AllocateDescriptor or carry an equal prefix. KindOf does not look at this value.
void StoreVartype(SAFEARRAY* array, VARTYPE vt) noexcept {
    const DWORD stored = vt;
    std::memcpy(reinterpret_cast<unsigned char*>(array) - sizeof(stored), &stored, sizeof(stored));
}

// Meaningful only when FADF_HAVEVARTYPE is set; callers test the flag first, because otherwise
// nothing vouches for the bytes before the descriptor.
VARTYPE LoadVartype(SAFEARRAY* array) noexcept {
    DWORD stored = 0;
    std::memcpy(&stored, reinterpret_cast<unsigned char*>(array) - sizeof(stored), sizeof(stored));
    return static_cast<VARTYPE>(stored);
}

// A zeroed descriptor for `dims` dimensions, or null.
SAFEARRAY* AllocateDescriptor(UINT dims) noexcept {
    // SAFEARRAY already contains one bound, so only dims - 1 more are added: two dimensions need 8
    // bytes beyond the structure. dims must be at least 1, since the unsigned subtraction would
    // wrap at 0.
    const size_t bytes =
        kDescriptorPrefix + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<unsigned char*>(Allocate(bytes));
    if (block == nullptr) {
        return nullptr;
    }
    // Zeroing makes a new array unlocked, without features and with null data, so
    // ReleaseDescriptor can be called on it at any point of a failed creation.
    std::memset(block, 0, bytes);
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kDescriptorPrefix);
    array->cDims = static_cast<USHORT>(dims);
    return array;
}

void ReleaseDescriptor(SAFEARRAY* array) noexcept {
    // An automatic or embedded descriptor lives inside its creator's storage and has no block of
    // its own to free.
    if ((array->fFeatures & (FADF_AUTO | FADF_EMBEDDED)) == 0) {
        Release(DescriptorBlock(array));
    }
}

// Does no range check, so the index must come from CellOf or stay below the element count. The
// product is formed in size_t, because a byte offset can exceed 32 bits where size_t is wider.
unsigned char* ElementAt(const SAFEARRAY& array, uint32_t index) noexcept {
    return static_cast<unsigned char*>(array.pvData) +
           static_cast<size_t>(index) * array.cbElements;
}

// Releases what elements [first, last) own, leaving them zeroed.
void ReleaseElements(SAFEARRAY* array, uint32_t first, uint32_t last) noexcept {
    const ElementKind kind = KindOf(*array);
    if (array->pvData == nullptr || first >= last) {
        return;
    }
    if (kind == ElementKind::kPlain) {
        // Nothing to release: the elements are contiguous, one clearing does.
        std::memset(ElementAt(*array, first), 0,
                    static_cast<size_t>(last - first) * array->cbElements);
        return;
    }
    // The cells are released one at a time and zeroed afterwards, so no stale pointer remains in
    // data that outlives this call, as memory owned by the creator does.
    for (uint32_t i = first; i < last; ++i) {
        unsigned char* element = ElementAt(*array, i);
        switch (kind) {
            case ElementKind::kString: {
                BSTR value = nullptr;
                // The pointer is copied out of the raw bytes instead of being read through a cast,
                // so nothing is assumed about the cell's alignment or type.
                std::memcpy(&value, element, sizeof(value));
                SysFreeString(value);
                break;
            }
            case ElementKind::kVariant: {
                // A nested locked array cannot be freed; the element is dropped regardless.
                (void)VariantClear(reinterpret_cast<VARIANT*>(element));
                break;
            }
            case ElementKind::kInterface: {
                void* object = nullptr;
                std::memcpy(&object, element, sizeof(object));
                ReleaseInterface(object);
                break;
            }
            case ElementKind::kPlain:
                break;
        }
        std::memset(element, 0, array->cbElements);
    }
}

// Copies one element the way its kind needs into a zeroed target element.
HRESULT CopyElement(ElementKind kind, const unsigned char* source, unsigned char* target,
                    ULONG size) noexcept {
    switch (kind) {
        case ElementKind::kString: {
            BSTR value = nullptr;
            std::memcpy(&value, source, sizeof(value));
            // A null result has two meanings, a null source or a failed allocation, and this flag
            // tells them apart.
            bool ok = false;
            BSTR copy = CopyByteString(value, &ok);
            if (!ok) {
                return E_OUTOFMEMORY;
            }
            std::memcpy(target, &copy, sizeof(copy));
            return S_OK;
        }
        case ElementKind::kVariant:
            return VariantCopy(reinterpret_cast<VARIANT*>(target),
                               reinterpret_cast<const VARIANT*>(source));
        case ElementKind::kInterface: {
            void* object = nullptr;
            std::memcpy(&object, source, sizeof(object));
            // Both cells now refer to the same object, so the target's reference has to be
            // counted.
            AddRefInterface(object);
            std::memcpy(target, &object, sizeof(object));
            return S_OK;
        }
        case ElementKind::kPlain:
            std::memcpy(target, source, size);
            return S_OK;
    }
    return E_UNEXPECTED;
}

// The flat element number of rgIndices. Index 0 belongs to the last bound of the descriptor
// and varies fastest.
HRESULT CellOf(const SAFEARRAY& array, const LONG* indices, uint32_t* cell) noexcept {
    // Builds the cell number from the first index up, multiplying the stride by each dimension's
    // size. With dimension 1 as 1..3 and dimension 2 as -1..0, indices (3, 0) give 2 * 1 + 1 * 3 =
    // 5. Each index is tested against its own bound, so one that is too large cannot slip into the
    // next row.
    uint64_t offset = 0;
    uint64_t stride = 1;
    for (USHORT i = 0; i < array.cDims; ++i) {
        const SAFEARRAYBOUND& bound = array.rgsabound[array.cDims - 1 - i];
        // Subtracting in 64 bits keeps extreme values right: index -2147483648 with lower bound 5
        // gives a negative position instead of wrapping to a large positive one.
        const int64_t position = static_cast<int64_t>(indices[i]) - bound.lLbound;
        if (position < 0 || position >= static_cast<int64_t>(bound.cElements)) {
            return DISP_E_BADINDEX;
        }
        offset += static_cast<uint64_t>(position) * stride;
        stride *= bound.cElements;
    }
    *cell = static_cast<uint32_t>(offset);
    return S_OK;
}

// A descriptor and zeroed data for `vt` with the caller's bounds (first dimension first), or
// null.
SAFEARRAY* CreateArray(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) noexcept {
    // cDims is a 16-bit field, hence the upper limit. Rejecting 0 here also protects the size
    // calculation in AllocateDescriptor.
    if (!IsElementType(vt) || dims == 0 || dims > 0xFFFF) {
        return nullptr;
    }
    SAFEARRAY* array = AllocateDescriptor(dims);
    if (array == nullptr) {
        return nullptr;
    }
    // The features, cell size and type are set before the data exists, because the size check
    // below reads cbElements from the descriptor.
    array->fFeatures = FeaturesFor(vt);
    array->cbElements = static_cast<ULONG>(ValueSize(vt));
    StoreVartype(array, vt);
    // The descriptor keeps the bounds in reverse order.
    for (UINT i = 0; i < dims; ++i) {
        // For bounds {3, 1}, {2, -1} the descriptor holds {2, -1} first, which puts the
        // slowest-varying dimension at index 0, where SafeArrayRedim changes it.
        array->rgsabound[i] = bounds[dims - 1 - i];
    }
    uint32_t count = 0;
    size_t bytes = 0;
    // Reached before any data is allocated, so there is just the descriptor to give back.
    if (!CountElements(*array, &count) || !DataBytes(count, array->cbElements, &bytes)) {
        ReleaseDescriptor(array);
        return nullptr;
    }
    // A driver sizes a list by a table's rows and may use a few: pages it never touches stay
    // unwritten.
    array->pvData = AllocateZeroed(bytes);
    if (array->pvData == nullptr) {
        ReleaseDescriptor(array);
        return nullptr;
    }
    return array;
}

}  // namespace
}  // namespace qvxwin::oleauto

using namespace qvxwin::oleauto;

QVXWIN_EXTERN_C QVXWIN_API SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims,
                                                             SAFEARRAYBOUND* rgsabound) {
    // CreateArray reads the bounds without a null check, so the test belongs here.
    if (rgsabound == nullptr) {
        return nullptr;
    }
    return CreateArray(vt, cDims, rgsabound);
}

QVXWIN_EXTERN_C QVXWIN_API SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound,
                                                                   ULONG cElements) {
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return CreateArray(vt, 1, &bound);
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return S_OK;
    }
    // Someone may still hold a pointer from SafeArrayAccessData. The refusal comes before anything
    // is released and leaves the array untouched.
    if (psa->cLocks != 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    uint32_t count = 0;
    // Plain elements own nothing, and data of ours about to be freed needs no clearing.
    const bool freed = (psa->fFeatures & kForeignMemory) == 0;
    // Owned contents are released whoever owns the data block. Plain cells are cleared only when
    // the block belongs to the creator and stays behind.
    if ((KindOf(*psa) != ElementKind::kPlain || !freed) && CountElements(*psa, &count)) {
        ReleaseElements(psa, 0, count);
    }
    if (freed) {
        Release(psa->pvData);
    }
    // Matters when the descriptor survives: it no longer points at data, and ReleaseElements does
    // nothing for null data. The descriptor goes last because its features are needed until then.
    psa->pvData = nullptr;
    ReleaseDescriptor(psa);
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) {
    return psa != nullptr ? psa->cDims : 0;
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa != nullptr ? psa->cbElements : 0;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim,
                                                             LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) {
        return E_INVALIDARG;
    }
    // Dimensions count from 1 and the bounds are stored in reverse, so in a two-dimensional array
    // dimension 1 is rgsabound[1] and dimension 2 is rgsabound[0].
    if (nDim == 0 || nDim > psa->cDims) {
        return DISP_E_BADINDEX;
    }
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim,
                                                             LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) {
        return E_INVALIDARG;
    }
    if (nDim == 0 || nDim > psa->cDims) {
        return DISP_E_BADINDEX;
    }
    // Lower bound 5 with 3 elements gives 5 + 3 - 1 = 7, and lower bound 0 with no elements gives
    // -1.
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    // Wraps like the 32-bit sum it is; an empty dimension has its upper bound below the lower.
    *plUbound = static_cast<LONG>(static_cast<ULONG>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

// Hands out the address of the cell itself, without copying or locking. It stays valid until the
// array is resized or destroyed, so a caller that keeps it should hold a lock.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices,
                                                              void** ppvData) {
    if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    uint32_t cell = 0;
    const HRESULT hr = CellOf(*psa, rgIndices, &cell);
    if (FAILED(hr)) {
        return hr;
    }
    *ppvData = ElementAt(*psa, cell);
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices,
                                                              void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    uint32_t cell = 0;
    HRESULT hr = CellOf(*psa, rgIndices, &cell);
    if (FAILED(hr)) {
        return hr;
    }
    // The lock is taken after the index checks, so those early returns have nothing to undo. While
    // it is held, SafeArrayDestroy and SafeArrayRedim refuse to take the cell away during the
    // copy.
    hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        return hr;
    }
    const unsigned char* element = ElementAt(*psa, cell);
    const ElementKind kind = KindOf(*psa);
    // A VARIANT destination must already be a valid VARIANT, because VariantCopy clears it first.
    // For strings and interfaces the pointer in the caller's storage is overwritten without being
    // released.
    if (kind == ElementKind::kVariant) {
        hr = VariantCopy(static_cast<VARIANT*>(pv), reinterpret_cast<const VARIANT*>(element));
    } else {
        // The caller's storage holds no value yet: copy straight into it.
        hr = CopyElement(kind, element, static_cast<unsigned char*>(pv), psa->cbElements);
    }
    (void)SafeArrayUnlock(psa);
    return hr;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices,
                                                              void* pv) {
    if (psa == nullptr || rgIndices == nullptr) {
        return E_INVALIDARG;
    }
    // The kind is needed before the argument check because it decides what pv means: the BSTR or
    // interface pointer itself, or the address of a VARIANT or plain value.
    const ElementKind kind = KindOf(*psa);
    // Strings and interfaces are passed as the pointer itself, which may be null.
    if (pv == nullptr && kind != ElementKind::kString && kind != ElementKind::kInterface) {
        return E_INVALIDARG;
    }
    uint32_t cell = 0;
    HRESULT hr = CellOf(*psa, rgIndices, &cell);
    if (FAILED(hr)) {
        return hr;
    }
    hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        return hr;
    }
    unsigned char* element = ElementAt(*psa, cell);
    switch (kind) {
        case ElementKind::kString: {
            BSTR copy = nullptr;
            bool ok = false;
            // The copy is made before the old string is freed. A failed allocation therefore
            // leaves the cell as it was, and pv may even be the string the cell holds now.
            copy = CopyByteString(static_cast<BSTR>(pv), &ok);
            if (!ok) {
                hr = E_OUTOFMEMORY;
                break;
            }
            BSTR old = nullptr;
            std::memcpy(&old, element, sizeof(old));
            std::memcpy(element, &copy, sizeof(copy));
            SysFreeString(old);
            break;
        }
        case ElementKind::kVariant:
            hr = VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<VARIANT*>(pv));
            break;
        case ElementKind::kInterface: {
            void* old = nullptr;
            std::memcpy(&old, element, sizeof(old));
            // Counting the new object before releasing the old one matters when both are the same,
            // since the count could otherwise reach zero in between.
            AddRefInterface(pv);
            std::memcpy(element, &pv, sizeof(pv));
            ReleaseInterface(old);
            break;
        }
        case ElementKind::kPlain:
            // memmove allows pv to point into the array's own data, even at this very cell.
            std::memmove(element, pv, psa->cbElements);
            break;
    }
    (void)SafeArrayUnlock(psa);
    return hr;
}

// A plain counter in the descriptor, not a mutex: it makes no one wait, and its effect is that
// destroying and resizing fail until each lock has been matched by an unlock.
QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->cLocks >= kMaxLocks) {
        return E_UNEXPECTED;
    }
    ++psa->cLocks;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    // An unmatched unlock is reported and changes nothing; decrementing 0 would wrap and leave the
    // array locked.
    if (psa->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --psa->cLocks;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    // A successful call leaves one lock behind, which SafeArrayUnaccessData has to take back. The
    // pointer is valid for as long as the lock is held.
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        *ppvData = nullptr;
        return hr;
    }
    *ppvData = psa->pvData;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) {
        return E_INVALIDARG;
    }
    *ppsaOut = nullptr;
    // Copying no array succeeds and yields no array, so a null output alone does not mean failure.
    if (psa == nullptr) {
        return S_OK;
    }
    if (psa->cDims == 0) {
        return E_INVALIDARG;
    }
    uint32_t count = 0;
    size_t bytes = 0;
    if (!CountElements(*psa, &count) || !DataBytes(count, psa->cbElements, &bytes)) {
        return E_INVALIDARG;
    }
    SAFEARRAY* copy = AllocateDescriptor(psa->cDims);
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The copy's memory is ours whoever owned the original's.
    copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(kForeignMemory | FADF_FIXEDSIZE));
    copy->cbElements = psa->cbElements;
    // Both descriptors keep the bounds in the same reversed order, so they are copied as they
    // stand.
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    if ((psa->fFeatures & FADF_HAVEVARTYPE) != 0) {
        StoreVartype(copy, LoadVartype(psa));
    }
    copy->pvData = Allocate(bytes);
    if (copy->pvData == nullptr) {
        ReleaseDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    // Zeroed cells are what CopyElement expects as targets. They also let a half-finished copy be
    // destroyed, since the cells not reached yet own nothing.
    std::memset(copy->pvData, 0, bytes);
    const ElementKind kind = KindOf(*psa);
    // An array with bounds but no data gives a copy whose cells are all zero.
    if (psa->pvData != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            const HRESULT hr =
                CopyElement(kind, ElementAt(*psa, i), ElementAt(*copy, i), psa->cbElements);
            if (FAILED(hr)) {
                (void)SafeArrayDestroy(copy);
                return hr;
            }
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayRedim(SAFEARRAY* psa,
                                                         SAFEARRAYBOUND* psaboundNew) {
    if (psa == nullptr || psaboundNew == nullptr || psa->cDims == 0) {
        return E_INVALIDARG;
    }
    // Resizing replaces the data block, which would leave a pointer obtained under a lock
    // dangling.
    if (psa->cLocks != 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    if ((psa->fFeatures & (kForeignMemory | FADF_FIXEDSIZE)) != 0) {
        return E_INVALIDARG;
    }
    uint32_t oldCount = 0;
    if (!CountElements(*psa, &oldCount)) {
        return E_INVALIDARG;
    }
    // The last dimension is the slowest-varying one: changing it keeps every other element in
    // place, so the data is cut or extended at its end.
    uint64_t others = 1;
    // Multiplies the bounds that stay, skipping index 0, the last dimension. For a 2 by 2 array
    // widened to 3, others is 2 and the new total 6.
    for (USHORT i = 1; i < psa->cDims; ++i) {
        others *= psa->rgsabound[i].cElements;
    }
    const uint64_t newTotal = others * psaboundNew->cElements;
    size_t newBytes = 0;
    if (newTotal > UINT32_MAX ||
        !DataBytes(static_cast<uint32_t>(newTotal), psa->cbElements, &newBytes)) {
        return E_OUTOFMEMORY;
    }
    const auto newCount = static_cast<uint32_t>(newTotal);
    // The new block is obtained before anything is released, so running out of memory leaves the
    // array as it was.
    void* data = Allocate(newBytes);
    if (data == nullptr) {
        return E_OUTOFMEMORY;
    }
    const uint32_t kept = newCount < oldCount ? newCount : oldCount;
    if (newCount < oldCount) {
        // Releases what the dropped cells own while the old block still exists: going from 5
        // elements to 1 releases cells 1 to 4.
        ReleaseElements(psa, newCount, oldCount);
    }
    std::memset(data, 0, newBytes);
    if (psa->pvData != nullptr) {
        // The kept cells move as raw bytes and their ownership moves with them. That is why the
        // old block is freed next without releasing elements, and why no strings are copied or
        // references counted.
        std::memcpy(data, psa->pvData, static_cast<size_t>(kept) * psa->cbElements);
    }
    Release(psa->pvData);
    psa->pvData = data;
    // The lower bound is replaced too, so a kept cell can answer to a different index than before.
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) {
        return E_INVALIDARG;
    }
    if ((psa->fFeatures & FADF_HAVEVARTYPE) != 0) {
        *pvt = LoadVartype(psa);
        return S_OK;
    }
    switch (KindOf(*psa)) {
        case ElementKind::kString:
            *pvt = VT_BSTR;
            return S_OK;
        case ElementKind::kVariant:
            *pvt = VT_VARIANT;
            return S_OK;
        case ElementKind::kInterface:
            *pvt = (psa->fFeatures & FADF_DISPATCH) != 0 ? VT_DISPATCH : VT_UNKNOWN;
            return S_OK;
        // A plain array without a recorded type cannot be named: a cell size of 4 fits VT_I4 as
        // well as VT_R4.
        case ElementKind::kPlain:
            break;
    }
    return E_INVALIDARG;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI BstrFromVector(SAFEARRAY* psa, BSTR* pbstr) {
    if (pbstr == nullptr) {
        return E_INVALIDARG;
    }
    *pbstr = nullptr;
    // Judged by cell size and kind, not by the recorded type. The lower bound plays no part, as
    // the bytes are taken from the start of the data.
    if (psa == nullptr || psa->cDims != 1 || psa->cbElements != 1 ||
        KindOf(*psa) != ElementKind::kPlain) {
        return E_INVALIDARG;
    }
    BSTR text = AllocateByteString(psa->pvData, psa->rgsabound[0].cElements);
    if (text == nullptr) {
        return E_OUTOFMEMORY;
    }
    *pbstr = text;
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa) {
    if (ppsa == nullptr) {
        return E_INVALIDARG;
    }
    // A null BSTR has length 0 and becomes an empty vector, not an error.
    const UINT length = SysStringByteLen(bstr);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
    *ppsa = array;
    if (array == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Also keeps memcpy from being handed a null source when there was no string.
    if (length != 0) {
        std::memcpy(array->pvData, bstr, length);
    }
    return S_OK;
}
