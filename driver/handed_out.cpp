#include "driver/handed_out.h"

#include <new>

bool HandedOut::Insert(const void* block) noexcept {
    if (nearCount_ < near_.size()) {
        near_[nearCount_++] = block;
        return true;
    }
    try {
        more_.insert(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool HandedOut::Erase(const void* block) noexcept {
    for (size_t i = nearCount_; i-- > 0;) {
        if (near_[i] == block) {
            near_[i] = near_[--nearCount_];
            return true;
        }
    }
    if (more_.erase(block) == 0) {
        return false;
    }
    if (more_.empty()) {
        more_ = Set();  // gives the buckets back
    }
    return true;
}

bool HandedOut::Holds(const void* block) const noexcept {
    for (size_t i = 0; i < nearCount_; ++i) {
        if (near_[i] == block) {
            return true;
        }
    }
    return more_.count(block) != 0;
}

#define QVX_HANDED_OUT_SET(name)      \
    HandedOut& name() noexcept {      \
        static HandedOut set;         \
        return set;                   \
    }
QVX_HANDED_OUT_SET(HandedOutDataFiles)
QVX_HANDED_OUT_SET(HandedOutFieldDescriptions)
QVX_HANDED_OUT_SET(HandedOutIndexDescriptions)
QVX_HANDED_OUT_SET(HandedOutDatabaseNames)
QVX_HANDED_OUT_SET(HandedOutMemoTexts)
#undef QVX_HANDED_OUT_SET
