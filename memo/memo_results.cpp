#include "memo/memo_results.h"

#include <cstring>

#include "driver/handed_out.h"
#include "driver/heap.h"
#include "qvxwin/kernel.h"

namespace {

// The bitmap file header that precedes a packed bitmap in an OLE object's bytes.
constexpr size_t kBitmapFileHeaderSize = 14;
constexpr size_t kSignatureSearchPositions = 100;
// Moveable, zero-filled and shareable, as the host's clipboard and OLE code expect.
constexpr UINT kLongBinaryBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

// Where the packed bitmap starts when a bitmap file header is found, else 0.
size_t UnwrappedStart(const uint8_t* data, size_t size) noexcept {
    for (size_t p = 0; p < kSignatureSearchPositions && p + 1 < size; ++p) {
        if (data[p] == 'B' && data[p + 1] == 'M') {
            return p + kBitmapFileHeaderSize;
        }
    }
    return 0;
}

}  // namespace

ResultCode HandOutMemoText(const char* text, size_t length, void** result) noexcept {
    *result = nullptr;
    DriverHeapPtr<char> copy(static_cast<char*>(DriverAlloc(length + 1)));
    if (!copy) {
        return kResultOutOfMemory;
    }
    if (length != 0) {
        std::memcpy(copy.get(), text, length);
    }
    copy.get()[length] = '\0';
    if (!HandedOutMemoTexts().Insert(copy.get())) {
        return kResultOutOfMemory;
    }
    *result = copy.release();
    return kResultSuccess;
}

ResultCode HandOutLongBinary(const uint8_t* data, size_t available, size_t fieldSize,
                             void** result) noexcept {
    *result = nullptr;
    // The engine's size may differ from the bytes it gave: the copy stays within both.
    const size_t size = fieldSize < available ? fieldSize : available;
    if (fieldSize == 0) {
        return kResultSuccess;  // a moveable block of no bytes cannot be locked: nothing to give
    }
    HGLOBAL block = GlobalAlloc(kLongBinaryBlockFlags, fieldSize);
    if (block == nullptr) {
        return kResultOutOfMemory;
    }
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    if (bytes == nullptr) {
        GlobalFree(block);
        return kResultOutOfMemory;
    }
    const size_t start = UnwrappedStart(data, size);
    if (start < size) {
        std::memcpy(bytes, data + start, size - start);
    }
    GlobalUnlock(block);
    *result = block;
    return kResultSuccess;
}

void ReleaseMemoResult(void** result) noexcept {
    if (result == nullptr) {
        return;
    }
    if (*result != nullptr && HandedOutMemoTexts().Erase(*result)) {
        DriverFree(*result);
    }
    *result = nullptr;
}

size_t MemoTextsHandedOut() noexcept {
    return HandedOutMemoTexts().size();
}
