#include "bstr_cache.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "qvxwin/oleauto.h"

#if defined(__SANITIZE_ADDRESS__)
#define QVXWIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVXWIN_ASAN 1
#endif
#endif

#if defined(QVXWIN_ASAN)
#include <sanitizer/asan_interface.h>
#define QVXWIN_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define QVXWIN_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define QVXWIN_POISON(block, bytes) ((void)(block), (void)(bytes))
#define QVXWIN_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace qvxwin::oleauto {
namespace {

// Size classes of 16 bytes up to 512: every text column of a table (255 characters at most,
// 516 bytes as a BSTR, is the one size left to the heap) and the names and numbers as text.
constexpr size_t kClassBytes = 16;
constexpr size_t kClasses = 32;
constexpr size_t kMaxCachedBytes = kClassBytes * kClasses;
// A row's text values are freed before the next row's are made: a few blocks a class suffice.
constexpr unsigned char kBlocksPerClass = 6;

enum class State : unsigned char { kUnset, kOn, kOff };

// Trivially destructible, so that it stays usable after the thread's destructors have run
// (a BSTR freed by a later destructor then goes to the heap).
struct ThreadCache {
    State state;
    unsigned char counts[kClasses];
    void* blocks[kClasses][kBlocksPerClass];
};

thread_local ThreadCache tCache;

// Caches of threads that have not ended, for the test hook.
std::atomic<LONG> g_activeCaches{0};

// Its destructor, registered on a thread's first kept block, empties the cache at thread exit.
struct Drain {
    bool armed = false;
    ~Drain() {
        if (!armed) {
            return;
        }
        for (size_t index = 0; index < kClasses; ++index) {
            for (unsigned char slot = 0; slot < tCache.counts[index]; ++slot) {
                QVXWIN_UNPOISON(tCache.blocks[index][slot], (index + 1) * kClassBytes);
                Release(tCache.blocks[index][slot]);
            }
            tCache.counts[index] = 0;
        }
        tCache.state = State::kOff;
        g_activeCaches.fetch_sub(1, std::memory_order_relaxed);
    }
};

thread_local Drain tDrain;

size_t ClassOf(size_t bytes) noexcept {
    return (bytes + kClassBytes - 1) / kClassBytes - 1;
}

bool NoCacheRequested() noexcept {
    const char* value = std::getenv("OANOCACHE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Decided once a thread, on its first freed block.
bool Activate() noexcept {
    if (NoCacheRequested()) {
        tCache.state = State::kOff;
        return false;
    }
    tDrain.armed = true;
    tCache.state = State::kOn;
    g_activeCaches.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace

size_t BstrBlockCapacity(size_t bytes) noexcept {
    if (bytes > kMaxCachedBytes) {
        return bytes;
    }
    return (ClassOf(bytes) + 1) * kClassBytes;
}

void* TakeCachedBstrBlock(size_t bytes) noexcept {
    if (bytes > kMaxCachedBytes || tCache.state != State::kOn) {
        return nullptr;
    }
    const size_t index = ClassOf(bytes);
    unsigned char& count = tCache.counts[index];
    if (count == 0) {
        return nullptr;
    }
    void* block = tCache.blocks[index][--count];
    QVXWIN_UNPOISON(block, (index + 1) * kClassBytes);
    return block;
}

bool KeepBstrBlock(void* block, size_t bytes) noexcept {
    if (bytes > kMaxCachedBytes) {
        return false;
    }
    if (tCache.state != State::kOn && (tCache.state == State::kOff || !Activate())) {
        return false;
    }
    const size_t index = ClassOf(bytes);
    unsigned char& count = tCache.counts[index];
    if (count == kBlocksPerClass) {
        return false;
    }
    QVXWIN_POISON(block, (index + 1) * kClassBytes);
    tCache.blocks[index][count++] = block;
    return true;
}

}  // namespace qvxwin::oleauto

QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxOleAutoBstrCacheState(LONG* threadBlocks,
                                                                LONG* activeCaches) {
    using namespace qvxwin::oleauto;
    if (threadBlocks != nullptr) {
        LONG held = 0;
        for (const unsigned char count : tCache.counts) {
            held += count;
        }
        *threadBlocks = held;
    }
    if (activeCaches != nullptr) {
        *activeCaches = g_activeCaches.load(std::memory_order_relaxed);
    }
}
