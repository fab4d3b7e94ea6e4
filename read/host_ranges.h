// Test support: the range lists a host hands to InitDataFileForReadingVer17, with the bound
// values they point to, owned for as long as the read may look at them.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "driver/host_records.h"

namespace readtest {

// A bound value in a host encoding.
using HostBytes = std::vector<uint8_t>;

template <typename T>
HostBytes HostBytesOf(T value) {
    HostBytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline HostBytes HostText(const std::string& text) {
    HostBytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// One key position's list as the host fills it.
struct HostRange {
    std::optional<HostBytes> low;
    std::optional<HostBytes> high;
    uint16_t lowInclusive = 1;
    uint16_t highInclusive = 1;
    uint16_t enabled = 1;
    uint16_t rangeCount = 1;  // a second range repeats the first
};

class HostRanges {
public:
    explicit HostRanges(const std::vector<HostRange>& ranges) {
        for (const HostRange& range : ranges) {
            RangeBound bound{};
            bound.lowValue = Keep(range.low);
            bound.lowInclusive = range.lowInclusive;
            bound.highValue = Keep(range.high);
            bound.highInclusive = range.highInclusive;
            bounds_.emplace_back(range.rangeCount == 0 ? 1 : range.rangeCount, bound);
            RangeList list{};
            list.enabled = range.enabled;
            list.rangeCount = range.rangeCount;
            list.ranges = bounds_.back().data();
            lists_.push_back(list);
        }
        for (RangeList& list : lists_) {
            pointers_.push_back(&list);
        }
    }
    HostRanges(const HostRanges&) = delete;
    HostRanges& operator=(const HostRanges&) = delete;

    RangeList** Lists() { return pointers_.data(); }
    uint16_t Count() const { return static_cast<uint16_t>(pointers_.size()); }
    const RangeBound& Bound(size_t i) const { return bounds_[i][0]; }
    // The value kept for the nth bound given (low before high, in list order).
    const void* Value(size_t n) const { return values_[n].data(); }

private:
    void* Keep(const std::optional<HostBytes>& value) {
        if (!value) {
            return nullptr;
        }
        values_.push_back(*value);
        return values_.back().data();
    }

    std::deque<HostBytes> values_;  // stable addresses
    std::deque<std::vector<RangeBound>> bounds_;
    std::deque<RangeList> lists_;
    std::vector<RangeList*> pointers_;
};

}  // namespace readtest
