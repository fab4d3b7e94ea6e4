#include "memo/memo_results.h"

#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>

#include "driver/heap.h"
#include "qvxwin/kernel.h"

namespace {

// The bitmap file header that precedes a packed bitmap in an OLE object's bytes.
constexpr size_t kBitmapFileHeaderSize = 14;
constexpr size_t kSignatureSearchPositions = 100;
// Moveable, zero-filled and shareable, as the host's clipboard and OLE code expect.
constexpr UINT kLongBinaryBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

using TextSet =
    std::unordered_set<void*, std::hash<void*>, std::equal_to<void*>, DriverAllocator<void*>>;

// The driver's memo texts handed out and not yet given back. A host mostly gives each back
// before it asks for the next, so the first few are kept in place, with no heap work for a
// text handed out and back; the rest go into a set on the driver's heap, released when it
// empties, so that nothing of the driver's stays allocated.
class HandedOutTexts {
  public:
    static HandedOutTexts& Instance() noexcept {
        static HandedOutTexts texts;
        return texts;
    }

    // Throws std::bad_alloc when the set has no room.
    void Insert(void* text) {
        if (nearCount_ < near_.size()) {
            near_[nearCount_++] = text;
            return;
        }
        more_.insert(text);
    }
    // False when `text` was not handed out (or was given back already).
    bool Erase(void* text) noexcept {
        for (size_t i = nearCount_; i-- > 0;) {
            if (near_[i] == text) {
                near_[i] = near_[--nearCount_];
                return true;
            }
        }
        if (more_.erase(text) == 0) {
            return false;
        }
        if (more_.empty()) {
            more_ = TextSet();  // gives the buckets back
        }
        return true;
    }
    size_t size() const noexcept { return nearCount_ + more_.size(); }

  private:
    std::array<void*, 16> near_{};
    size_t nearCount_ = 0;
    TextSet more_;
};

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
    try {
        HandedOutTexts::Instance().Insert(copy.get());
    } catch (const std::bad_alloc&) {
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
    if (*result != nullptr && HandedOutTexts::Instance().Erase(*result)) {
        DriverFree(*result);
    }
    *result = nullptr;
}

size_t MemoTextsHandedOut() noexcept {
    return HandedOutTexts::Instance().size();
}
