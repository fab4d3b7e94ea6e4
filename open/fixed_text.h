// FixedText: the fixed-size working copies the open makes of names, paths, passwords and
// connect strings (256 bytes where the host interface says so).
//
// A text that does not fit is refused, never cut: a cut name can open a different table and a
// cut password is a different password. The buffer is wiped when it goes, since working copies
// hold passwords and connect strings with their PWD items. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstring>

#include "engine/text.h"

// The length of `text` when its terminator lies within its first `field` bytes, else `field`
// (a host record's text field that is not terminated inside the field). Null counts as empty.
inline size_t BoundedTextLength(const char* text, size_t field) noexcept {
    if (text == nullptr) {
        return 0;
    }
    // Byte by byte: no byte past the terminator is read, whatever the text is stored in.
    size_t length = 0;
    while (length < field && text[length] != '\0') {
        ++length;
    }
    return length;
}

template <size_t Capacity>
class FixedText {
    static_assert(Capacity > 0);

  public:
    // Characters it holds at most, the terminator left out.
    static constexpr size_t kMaxLength = Capacity - 1;

    FixedText() noexcept { text_[0] = '\0'; }
    ~FixedText() { WipeBytes(text_, Capacity); }
    FixedText(const FixedText&) = delete;
    FixedText& operator=(const FixedText&) = delete;

    // Replaces the text with `text` (null: empty); false, and the text unchanged, when it does
    // not fit.
    [[nodiscard]] bool Assign(const char* text) noexcept { return AssignRange(text, Length(text)); }
    // Replaces the text with the `length` bytes at `text`.
    [[nodiscard]] bool AssignRange(const char* text, size_t length) noexcept {
        if (length > kMaxLength) {
            return false;
        }
        if (length > 0) {
            std::memmove(text_, text, length);
        }
        text_[length] = '\0';
        length_ = length;
        return true;
    }
    // Appends `text` (null: nothing); false, and the text unchanged, when the whole would not
    // fit.
    [[nodiscard]] bool Append(const char* text) noexcept {
        const size_t length = Length(text);
        if (length > kMaxLength - length_) {
            return false;
        }
        std::memcpy(text_ + length_, text, length);
        length_ += length;
        text_[length_] = '\0';
        return true;
    }
    // Lets `edit` change the text in place, as long as it stays within the buffer and ends with
    // a terminator; the length is then measured again.
    template <typename Edit>
    void EditInPlace(Edit&& edit) noexcept {
        edit(text_);
        length_ = std::strlen(text_);
    }
    // Ends the text at `position`, a position inside it.
    void CutAt(const char* position) noexcept {
        length_ = static_cast<size_t>(position - c_str());
        text_[length_] = '\0';
    }

    const char* c_str() const noexcept { return text_; }
    size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }

  private:
    // A host's text is read no further than the capacity: one without a terminator by then
    // does not fit (its length is the capacity), however far it goes.
    static size_t Length(const char* text) noexcept { return BoundedTextLength(text, Capacity); }

    char text_[Capacity];
    size_t length_ = 0;
};

// The open's working copies of table names, passwords and connect strings: 255 characters and
// the terminator.
inline constexpr size_t kWorkingTextCapacity = 256;
using WorkingText = FixedText<kWorkingTextCapacity>;
