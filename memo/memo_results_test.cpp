#include "memo/memo_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/heap.h"
#include "qvxwin/kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a global block, which the test then frees as the host would.
Bytes TakeBlock(void* handle) {
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) {
        return {};
    }
    const SIZE_T size = GlobalSize(handle);
    const auto* data = static_cast<const uint8_t*>(GlobalLock(handle));
    EXPECT_NE(data, nullptr);
    Bytes bytes(data, data + size);
    GlobalUnlock(handle);
    EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 0u) << "left locked";
    EXPECT_EQ(GlobalFree(handle), nullptr);
    return bytes;
}

Bytes Counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);  // no 'B' followed by 'M' anywhere
    }
    return bytes;
}

Bytes WithSignatureAt(Bytes bytes, size_t position) {
    bytes[position] = 'B';
    bytes[position + 1] = 'M';
    return bytes;
}

class MemoResults : public ::testing::Test {
  protected:
    void TearDown() override {
        DriverHeapClearFaults();
        QvxGlobalFailAllocations(-1);
        EXPECT_EQ(MemoTextsHandedOut(), 0u);
        EXPECT_EQ(DriverHeapLiveBlocks(), liveBlocks_) << "driver heap blocks left";
    }
    const long liveBlocks_ = DriverHeapLiveBlocks();
};

TEST_F(MemoResults, TextOfAnyLengthIsAWholeCopy) {
    for (const size_t length :
         {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{300000}}) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; ++i) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        void* result = reinterpret_cast<void*>(1);
        ASSERT_EQ(HandOutMemoText(text.data(), text.size(), &result), kResultSuccess);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::strlen(static_cast<const char*>(result)), length);
        EXPECT_EQ(std::memcmp(result, text.data(), length), 0);
        EXPECT_EQ(MemoTextsHandedOut(), 1u);
        ReleaseMemoResult(&result);
        EXPECT_EQ(result, nullptr);
    }
}

TEST_F(MemoResults, TextCopyRefusedByTheHeap) {
    for (long nth = 1; nth <= 3; ++nth) {
        DriverHeapFailAt(nth, false);
        void* result = reinterpret_cast<void*>(1);
        const ResultCode code = HandOutMemoText("abc", 3, &result);
        const bool faulted = DriverHeapFaultsFired() > 0;
        DriverHeapClearFaults();
        if (!faulted) {
            EXPECT_EQ(code, kResultSuccess);
            ReleaseMemoResult(&result);
            break;
        }
        EXPECT_EQ(code, kResultOutOfMemory) << nth;
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(MemoTextsHandedOut(), 0u);
    }
}

// A host may hold many texts at once and give them back in any order; each is tracked, and
// the one the tracking has no room for is refused whole.
TEST_F(MemoResults, ManyTextsHeldAtOnceAreEachGivenBackOnce) {
    std::vector<void*> held;
    for (int i = 0; i < 40; ++i) {
        const std::string text = "text " + std::to_string(i);
        void* result = nullptr;
        ASSERT_EQ(HandOutMemoText(text.data(), text.size(), &result), kResultSuccess);
        held.push_back(result);
    }
    EXPECT_EQ(MemoTextsHandedOut(), 40u);
    for (size_t i = 0; i < held.size(); i += 2) {  // every other one, oldest first
        void* result = held[i];
        ReleaseMemoResult(&result);
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(MemoTextsHandedOut(), 20u);
    for (size_t i = held.size() - 1; i < held.size(); i -= 2) {  // the rest, newest first
        void* result = held[i];
        ReleaseMemoResult(&result);
    }
    EXPECT_EQ(MemoTextsHandedOut(), 0u);

    // With the first texts held, a further one needs room on the heap for its tracking.
    held.clear();
    for (long nth = 1;; ++nth) {
        while (held.size() < 16) {
            void* result = nullptr;
            ASSERT_EQ(HandOutMemoText("held", 4, &result), kResultSuccess);
            held.push_back(result);
        }
        DriverHeapFailAt(nth, false);
        void* result = reinterpret_cast<void*>(1);
        const ResultCode code = HandOutMemoText("one more", 8, &result);
        const bool faulted = DriverHeapFaultsFired() > 0;
        DriverHeapClearFaults();
        if (!faulted) {
            ASSERT_EQ(code, kResultSuccess);
            EXPECT_GT(nth, 1) << "the tracking took no memory of its own";
            held.push_back(result);
            break;
        }
        EXPECT_EQ(code, kResultOutOfMemory) << nth;
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(MemoTextsHandedOut(), 16u);
    }
    for (void* text : held) {
        ReleaseMemoResult(&text);
    }
}

TEST_F(MemoResults, ReleaseGivesOnlyItsOwnTextsToTheHeap) {
    // A global block handed out for a long binary is its receiver's: the release leaves it.
    const Bytes value = Counting(40);
    void* block = nullptr;
    ASSERT_EQ(HandOutLongBinary(value.data(), value.size(), value.size(), &block), kResultSuccess);
    void* slot = block;
    ReleaseMemoResult(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(TakeBlock(block), value);  // still a live block with its bytes

    // A pointer never handed out, and a text released once already.
    char foreign[] = "not the driver's";
    slot = foreign;
    ReleaseMemoResult(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_STREQ(foreign, "not the driver's");
    void* text = nullptr;
    ASSERT_EQ(HandOutMemoText("abc", 3, &text), kResultSuccess);
    void* again = text;
    ReleaseMemoResult(&text);
    ReleaseMemoResult(&again);  // a second release of the same address does nothing

    slot = nullptr;
    ReleaseMemoResult(&slot);
    ReleaseMemoResult(nullptr);
}

TEST_F(MemoResults, LongBinaryUnwrapsAnEmbeddedBitmap) {
    struct Case {
        const char* name;
        Bytes value;
        size_t fieldSize;
        Bytes block;
    };
    const Bytes plain = Counting(200);
    const Bytes signedAt20 = WithSignatureAt(plain, 20);
    Bytes unwrapped20(signedAt20.begin() + 34, signedAt20.end());
    unwrapped20.resize(200, 0);
    const Bytes signedAt99 = WithSignatureAt(plain, 99);
    Bytes unwrapped99(signedAt99.begin() + 113, signedAt99.end());
    unwrapped99.resize(200, 0);
    const Bytes signedAt0 = WithSignatureAt(plain, 0);
    Bytes unwrapped0(signedAt0.begin() + 14, signedAt0.end());
    unwrapped0.resize(200, 0);
    const Bytes shortValue = WithSignatureAt(Counting(10), 5);  // fewer than 14 bytes follow
    Bytes endsInB = Counting(50);
    endsInB[49] = 'B';

    const Case cases[] = {
        {"signature at 20", signedAt20, 200, unwrapped20},
        {"signature at 0", signedAt0, 200, unwrapped0},
        {"signature at the last position searched", signedAt99, 200, unwrapped99},
        {"signature beyond the first 101 bytes", WithSignatureAt(plain, 100), 200,
         WithSignatureAt(plain, 100)},
        {"no signature", plain, 200, plain},
        {"signature with too little behind it", shortValue, 10, Bytes(10, 0)},
        {"a lone B at the end of a short value", endsInB, 50, endsInB},
        {"the field's size counts", plain, 50, Bytes(plain.begin(), plain.begin() + 50)},
        {"bytes short of the field's size", Counting(30), 40,
         [] {
             Bytes b = Counting(30);
             b.resize(40, 0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* block = nullptr;
        ASSERT_EQ(HandOutLongBinary(c.value.data(), c.value.size(), c.fieldSize, &block),
                  kResultSuccess);
        EXPECT_NE(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));
        EXPECT_EQ(TakeBlock(block), c.block);
    }
}

TEST_F(MemoResults, LongBinaryWithoutBytesGivesNothing) {
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(HandOutLongBinary(nullptr, 0, 0, &block), kResultSuccess);
    EXPECT_EQ(block, nullptr);
}

TEST_F(MemoResults, LongBinaryBlockRefused) {
    const Bytes value = Counting(20);
    void* block = reinterpret_cast<void*>(1);
    QvxGlobalFailAllocations(0);
    EXPECT_EQ(HandOutLongBinary(value.data(), value.size(), value.size(), &block),
              kResultOutOfMemory);
    EXPECT_EQ(block, nullptr);
}

}  // namespace
