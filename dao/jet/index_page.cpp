#include "jet/index_page.h"

#include <algorithm>

namespace qvx::jet {

namespace {

// Big-endian, as index entries store their pointers.
uint32_t BigEndian(const SplitBytes& b, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
    return v;
}

}  // namespace

SplitBytes SplitBytes::First(size_t n) const {
    if (n <= head.size())
        return SplitBytes{head.first(n), {}};
    return SplitBytes{head, tail.first(n - head.size())};
}

void SplitBytes::AppendTo(std::vector<uint8_t>* out) const {
    out->insert(out->end(), head.begin(), head.end());
    out->insert(out->end(), tail.begin(), tail.end());
}

int CompareKeys(const SplitBytes& a, format::Bytes b) {
    // Keys are a few bytes: a loop costs less than a library call for each piece.
    const size_t n = std::min(a.size(), b.size());
    const size_t inHead = std::min(a.head.size(), n);
    const uint8_t* x = a.head.data();
    const uint8_t* y = b.data();
    for (size_t i = 0; i < inHead; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    const uint8_t* t = a.tail.data();
    for (size_t i = inHead; i < n; ++i) {
        const uint8_t c = t[i - inHead];
        if (c != y[i])
            return c < y[i] ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareKeys(const SplitBytes& a, const SplitBytes& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWith(const SplitBytes& key, format::Bytes prefix) {
    if (key.size() < prefix.size())
        return false;
    return CompareKeys(key.First(prefix.size()), prefix) == 0;
}

int CompareRows(const Bookmark& a, const Bookmark& b) {
    if (a.page != b.page)
        return a.page < b.page ? -1 : 1;
    if (a.row != b.row)
        return a.row < b.row ? -1 : 1;
    return 0;
}

SplitBytes IndexPage::Whole(const Entry& e) const {
    const format::Bytes own(page_->data() + e.start, e.length);
    return e.prefixed ? SplitBytes{prefix_, own} : SplitBytes{{}, own};
}

SplitBytes IndexPage::key(size_t i) const {
    return Whole(entries_[i]).First(entries_[i].keyLength);
}

size_t IndexPage::LowerBound(format::Bytes key) const {
    // key(mid) compared in place: a join seeks once a row, and this search is most of a seek.
    const uint8_t* data = page_->data();
    const uint8_t* want = key.data();
    const size_t wantSize = key.size();
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Entry& e = entries_[mid];
        // Its key: the shared prefix when it has it, then its own bytes, keyLength in all.
        const size_t head = e.prefixed ? std::min<size_t>(prefix_.size(), e.keyLength) : 0;
        const uint8_t* own = data + e.start;
        const size_t n = std::min<size_t>(e.keyLength, wantSize);
        int c = 0;
        for (size_t i = 0; i < n && c == 0; ++i) {
            const uint8_t b = i < head ? prefix_[i] : own[i - head];
            if (b != want[i])
                c = b < want[i] ? -1 : 1;
        }
        if (c == 0 && e.keyLength != wantSize)
            c = e.keyLength < wantSize ? -1 : 1;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

Status IndexPage::Parse(const format::Layout& l, PageRef page, uint32_t number,
                        uint32_t tableDefPage, uint32_t pageCount) {
    entries_.clear();
    prefix_ = {};
    page_ = std::move(page);
    number_ = number;
    const Page& p = *page_;
    if (p.size() != l.pageSize)
        return Status::Damaged("An index page is cut short.");
    if (p[0] == static_cast<uint8_t>(format::PageType::kIndexLeaf))
        leaf_ = true;
    else if (p[0] == static_cast<uint8_t>(format::PageType::kIndexNode))
        leaf_ = false;
    else
        return Status::Damaged("An index points at a page that is no index page.");
    if (format::U32(p.data() + format::kIndexPageTableDefOffset) != tableDefPage)
        return Status::Damaged("An index page belongs to another table.");
    previous_ = format::U32(p.data() + l.indexPrevPageOffset);
    next_ = format::U32(p.data() + l.indexNextPageOffset);
    tail_ = format::U32(p.data() + l.indexTailPageOffset);
    if (previous_ >= pageCount || next_ >= pageCount || tail_ >= pageCount)
        return Status::Damaged("An index page links to a page past the end of the file.");
    const size_t prefixLength = l.indexPrefixLengthSize == 1
                                    ? p[l.indexPrefixLengthOffset]
                                    : format::U16(p.data() + l.indexPrefixLengthOffset);
    const size_t area = l.indexEntryMaskOffset + l.indexEntryMaskSize;
    const size_t pointerSize =
        format::kIndexEntryRowSize + (leaf_ ? 0 : format::kIndexEntryChildSize);

    size_t start = 0;  // of the next entry, from the start of the entry area
    for (size_t bit = 0; bit < size_t{l.indexEntryMaskSize} * 8; ++bit) {
        if ((p[l.indexEntryMaskOffset + bit / 8] & (1u << (bit % 8))) == 0)
            continue;
        if (bit <= start || area + bit > p.size())
            return Status::Damaged("An index page's entry mask does not fit its page.");
        Entry e;
        e.start = static_cast<uint16_t>(area + start);
        e.length = static_cast<uint16_t>(bit - start);
        e.prefixed = !entries_.empty();
        if (entries_.empty()) {
            if (prefixLength > e.length)
                return Status::Damaged("An index page shares more bytes than its first entry has.");
            prefix_ = format::Bytes(p.data() + e.start, prefixLength);
        }
        const SplitBytes whole = Whole(e);
        if (whole.size() < pointerSize)
            return Status::Damaged("An index entry is too short for its pointers.");
        e.keyLength = static_cast<uint16_t>(whole.size() - pointerSize);
        e.row = Bookmark{BigEndian(whole, e.keyLength, 3),
                         static_cast<uint16_t>(whole[e.keyLength + 3])};
        if (!leaf_) {
            e.child = BigEndian(whole, e.keyLength + format::kIndexEntryRowSize, 4);
            if (e.child == 0 || e.child >= pageCount)
                return Status::Damaged("An index entry points at a page past the end of the file.");
        }
        if (!entries_.empty()) {
            const Entry& before = entries_.back();
            const int c =
                CompareKeys(Whole(before).First(before.keyLength), whole.First(e.keyLength));
            if (c > 0 || (c == 0 && CompareRows(before.row, e.row) >= 0))
                return Status::Damaged("The entries of an index page are out of order.");
        }
        entries_.push_back(e);
        start = bit;
    }
    return Status::Ok();
}

}  // namespace qvx::jet
