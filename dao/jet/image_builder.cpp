#include "jet/image_builder.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "jet/format/rc4.h"

namespace qvx::jet::testing {

namespace {

using format::ColumnType;

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
    if (b.size() < at + n)
        b.resize(at + n);
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fixed offsets and var indexes as Access assigns them: in column order.
struct Placement {
    std::vector<uint16_t> fixedOffset, varIndex, length;
    uint16_t fixedSize = 0, varCount = 0;
};

// Booleans live in the null mask, except calculated ones, whose stored
// result is wrapped like any other.
bool InNullMask(const ColumnSpec& c) {
    return c.type == ColumnType::kBoolean && (c.extFlags & format::kColumnCalculated) == 0;
}

Placement Place(const std::vector<ColumnSpec>& cols) {
    Placement p;
    for (const ColumnSpec& c : cols) {
        const uint16_t len = c.length ? c.length : format::FixedColumnSize(c.type);
        p.length.push_back(len);
        p.fixedOffset.push_back(c.fixed ? p.fixedSize : 0);
        p.varIndex.push_back(c.fixed ? 0 : p.varCount);
        if (c.fixed && !InNullMask(c))
            p.fixedSize = static_cast<uint16_t>(p.fixedSize + len);
        if (!c.fixed)
            ++p.varCount;
    }
    return p;
}

}  // namespace

ImageBuilder::ImageBuilder(format::Version version)
    : version_(version), layout_(format::LayoutFor(version)) {
    AddPage();       // 0: header
    AddDataPage(0);  // 1: usage maps
    AddPage();       // 2: MSysObjects definition, written by Finish
    tables_.push_back(TableInfo{2, 0, {}});
}

uint32_t ImageBuilder::AddPage() {
    pages_.emplace_back(layout_.pageSize, 0);
    return static_cast<uint32_t>(pages_.size() - 1);
}

uint32_t ImageBuilder::AddDataPage(uint32_t tdefPage) {
    const uint32_t n = AddPage();
    auto& p = pages_[n];
    p[0] = static_cast<uint8_t>(format::PageType::kData);
    p[1] = 0x01;
    if (tdefPage == 0 && n != 1) {
        std::memcpy(p.data() + layout_.dataTableDefOffset, format::kLongValueTag, 4);
    } else {
        Put(p, layout_.dataTableDefOffset, tdefPage, 4);
    }
    Put(p, layout_.dataRowCountOffset, 0, 2);
    return n;
}

bool ImageBuilder::RoomFor(uint32_t page, size_t bytes) const {
    const auto& p = pages_.at(page);
    const uint16_t count = static_cast<uint16_t>(p[layout_.dataRowCountOffset] |
                                                 (p[layout_.dataRowCountOffset + 1] << 8));
    uint32_t top = layout_.pageSize;
    if (count > 0) {
        const size_t at = format::RowOffsetPosition(layout_, count - 1);
        top = (p[at] | (p[at + 1] << 8)) & format::kRowOffsetMask;
    }
    return bytes <= top && top - bytes >= format::RowOffsetPosition(layout_, count + 1);
}

uint16_t ImageBuilder::AddRow(uint32_t page, const std::vector<uint8_t>& bytes, uint16_t flags) {
    if (!RoomFor(page, bytes.size()))
        throw std::runtime_error("row does not fit the page");
    auto& p = pages_.at(page);
    const uint16_t count = static_cast<uint16_t>(p[layout_.dataRowCountOffset] |
                                                 (p[layout_.dataRowCountOffset + 1] << 8));
    uint32_t top = layout_.pageSize;
    if (count > 0) {
        const size_t at = format::RowOffsetPosition(layout_, count - 1);
        top = (p[at] | (p[at + 1] << 8)) & format::kRowOffsetMask;
    }
    const uint32_t start = static_cast<uint32_t>(top - bytes.size());
    std::memcpy(p.data() + start, bytes.data(), bytes.size());
    Put(p, format::RowOffsetPosition(layout_, count), start | flags, 2);
    Put(p, layout_.dataRowCountOffset, count + 1u, 2);
    return count;
}

std::vector<uint8_t> ImageBuilder::EncodeRow(const std::vector<ColumnSpec>& cols,
                                             const RowValues& values) const {
    const Placement pl = Place(cols);
    const bool jet3 = layout_.jet3;
    const size_t hdr = layout_.rowCountSize;
    std::vector<uint8_t> row(hdr + pl.fixedSize, 0);
    Put(row, 0, cols.size(), hdr);
    std::vector<uint8_t> mask((cols.size() + 7) / 8, 0);
    std::vector<uint32_t> varOffsets(pl.varCount, 0);
    for (size_t i = 0; i < cols.size(); ++i) {
        const auto& v = values.at(i);
        if (InNullMask(cols[i])) {
            if (v && !v->empty() && (*v)[0])
                mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            continue;
        }
        if (v)
            mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        if (cols[i].fixed && v)
            std::memcpy(row.data() + hdr + pl.fixedOffset[i], v->data(),
                        std::min<size_t>(v->size(), pl.length[i]));
    }
    // Variable data in var index order.
    for (uint16_t k = 0; k < pl.varCount; ++k) {
        for (size_t i = 0; i < cols.size(); ++i) {
            if (cols[i].fixed || pl.varIndex[i] != k)
                continue;
            varOffsets[k] = static_cast<uint32_t>(row.size());
            if (values[i])
                row.insert(row.end(), values[i]->begin(), values[i]->end());
        }
    }
    const uint32_t eod = static_cast<uint32_t>(row.size());
    if (pl.varCount == 0) {
        row.insert(row.end(), mask.begin(), mask.end());
        return row;
    }
    if (!jet3) {
        Put(row, row.size(), eod, 2);
        for (int k = pl.varCount - 1; k >= 0; --k)
            Put(row, row.size(), varOffsets[static_cast<size_t>(k)], 2);
        Put(row, row.size(), pl.varCount, 2);
        row.insert(row.end(), mask.begin(), mask.end());
        return row;
    }
    // Jet 3: one byte per offset (eod last), then the jump table, whose size
    // depends on the length of the whole row.
    std::vector<uint32_t> all(varOffsets);
    all.push_back(eod);
    const size_t base = row.size() + all.size() + 1 + mask.size();
    size_t jumps = 0;
    while ((base + jumps - 1) / 256 != jumps) ++jumps;
    std::vector<uint8_t> jump(jumps, 0xFF);
    for (size_t j = 0; j < jumps; ++j) {
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] >= 256 * (j + 1)) {
                jump[j] = static_cast<uint8_t>(i);
                break;
            }
        }
    }
    for (size_t i = all.size(); i-- > 0;) row.push_back(static_cast<uint8_t>(all[i] & 0xFF));
    for (size_t j = jumps; j-- > 0;) row.push_back(jump[j]);
    row.push_back(static_cast<uint8_t>(pl.varCount));
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

uint32_t ImageBuilder::AddTable(const std::vector<ColumnSpec>& cols,
                                const std::vector<IndexSpec>& idx, uint32_t rowCount) {
    const uint32_t first = AddPage();
    const uint16_t slot = static_cast<uint16_t>(tables_.size());
    tables_.push_back(TableInfo{first, slot, {}});
    const format::Layout& l = layout_;
    const Placement pl = Place(cols);
    std::vector<uint8_t> d(l.tdefHeaderSize, 0);
    d[0] = static_cast<uint8_t>(format::PageType::kTableDef);
    d[1] = 0x01;
    if (l.jet3) {
        d[2] = 'V';
        d[3] = 'C';
    }
    Put(d, l.tdefRowCountOffset, rowCount, 4);
    d[l.tdefTableTypeOffset] = 0x4E;
    Put(d, l.tdefMaxColsOffset, cols.size(), 2);
    Put(d, l.tdefVarColsOffset, pl.varCount, 2);
    Put(d, l.tdefColsOffset, cols.size(), 2);
    Put(d, l.tdefIndexesOffset, idx.size(), 4);
    Put(d, l.tdefRealIndexesOffset, idx.size(), 4);
    // Owned pages at slot 2k of page 1, pages with free space (none) at 2k + 1.
    Put(d, l.tdefUsageMapOffset, (1u << 8) | (2u * slot), 4);
    Put(d, l.tdefUsageMapOffset + 4, (1u << 8) | (2u * slot + 1), 4);
    d.resize(d.size() + idx.size() * l.tdefRealIndexEntrySize, 0);
    for (size_t i = 0; i < cols.size(); ++i) {
        std::vector<uint8_t> c(l.colEntrySize, 0);
        const ColumnSpec& s = cols[i];
        c[l.colTypeOffset] = static_cast<uint8_t>(s.type);
        Put(c, l.colNumberOffset, s.number >= 0 ? static_cast<uint64_t>(s.number) : i, 2);
        Put(c, l.colVarIndexOffset,
            s.varIndex >= 0 ? static_cast<uint64_t>(s.varIndex) : pl.varIndex[i], 2);
        Put(c, l.colFixedOffsetOffset,
            s.fixedOffset >= 0 ? static_cast<uint64_t>(s.fixedOffset) : pl.fixedOffset[i], 2);
        Put(c, l.colLengthOffset, InNullMask(s) ? 1 : pl.length[i], 2);
        c[l.colFlagsOffset] = static_cast<uint8_t>((s.fixed ? format::kColumnFixed : 0) |
                                                   format::kColumnUpdatable | s.flags);
        if (l.colExtFlagsOffset)
            c[l.colExtFlagsOffset] = s.extFlags;
        if (s.type == ColumnType::kNumeric) {
            c[l.colPrecisionOffset] = s.precision;
            c[l.colScaleOffset] = s.scale;
        }
        if (s.type == ColumnType::kComplex && l.colComplexIdOffset)
            Put(c, l.colComplexIdOffset, static_cast<uint32_t>(s.complexId), 4);
        d.insert(d.end(), c.begin(), c.end());
    }
    auto name = [&](const std::u16string& n) {
        const std::vector<uint8_t> b = Text(n);
        Put(d, d.size(), b.size(), l.nameLengthSize);
        d.insert(d.end(), b.begin(), b.end());
    };
    for (const ColumnSpec& c : cols) name(c.name);
    for (const IndexSpec& ix : idx) {
        std::vector<uint8_t> b(l.realIndexBlockSize, 0);
        for (int j = 0; j < format::kIndexMaxColumns; ++j) {
            const size_t at = l.realIndexColumnsOffset + 3 * static_cast<size_t>(j);
            if (static_cast<size_t>(j) < ix.columns.size()) {
                Put(b, at, ix.columns[static_cast<size_t>(j)].first, 2);
                b[at + 2] = ix.columns[static_cast<size_t>(j)].second ? 1 : 2;
            } else {
                Put(b, at, 0xFFFF, 2);
            }
        }
        Put(b, l.realIndexColumnsOffset + format::kIndexRootInColumnBlock, ix.rootPage, 4);
        b[l.realIndexFlagsOffset] = ix.flags;
        d.insert(d.end(), b.begin(), b.end());
    }
    for (size_t k = 0; k < idx.size(); ++k) {
        std::vector<uint8_t> e(l.logicalIndexEntrySize, 0);
        Put(e, l.logicalIndexNumberOffset, k, 4);
        Put(e, l.logicalIndexRealOffset, k, 4);
        Put(e, l.logicalIndexRelIndexOffset, 0xFFFFFFFFu, 4);
        e[l.logicalIndexTypeOffset] = idx[k].type;
        d.insert(d.end(), e.begin(), e.end());
    }
    for (const IndexSpec& ix : idx) name(ix.name);
    Put(d, 8, d.size(), 4);  // tdef_len

    // A definition longer than a page goes on in pages chained from it: the
    // first page holds a whole page of it, each further page its rest after
    // an 8-byte page header.
    const size_t firstPart = std::min<size_t>(d.size(), l.pageSize);
    std::memcpy(pages_[first].data(), d.data(), firstPart);
    uint32_t prev = first;
    for (size_t at = firstPart; at < d.size();) {
        const uint32_t next = AddPage();
        Put(pages_[prev], l.tdefNextPageOffset, next, 4);
        auto& p = pages_[next];
        p[0] = static_cast<uint8_t>(format::PageType::kTableDef);
        p[1] = 0x01;
        const size_t n = std::min<size_t>(d.size() - at, l.pageSize - 8);
        std::memcpy(p.data() + 8, d.data() + at, n);
        at += n;
        prev = next;
    }
    return first;
}

void ImageBuilder::WriteIndexPage(uint32_t number, uint32_t tdefPage, const IndexPageSpec& spec) {
    const format::Layout& l = layout_;
    std::vector<uint8_t>& p = pages_.at(number);
    std::fill(p.begin(), p.end(), 0);
    p[0] = static_cast<uint8_t>(spec.leaf ? format::PageType::kIndexLeaf
                                          : format::PageType::kIndexNode);
    p[1] = 0x01;
    Put(p, 4, tdefPage, 4);
    Put(p, l.indexPrevPageOffset, spec.previous, 4);
    Put(p, l.indexNextPageOffset, spec.next, 4);
    Put(p, l.indexTailPageOffset, spec.tail, 4);
    Put(p, l.indexPrefixLengthOffset, spec.prefixLength, l.indexPrefixLengthSize);
    if (l.jet3)
        p[l.indexPrefixLengthOffset + 1] = spec.level;
    const size_t area = l.indexEntryMaskOffset + l.indexEntryMaskSize;
    size_t end = 0;  // from the start of the entry area
    for (size_t i = 0; i < spec.entries.size(); ++i) {
        const IndexEntrySpec& e = spec.entries[i];
        std::vector<uint8_t> whole = e.key;
        for (int shift = 16; shift >= 0; shift -= 8)
            whole.push_back(static_cast<uint8_t>(e.page >> shift));
        whole.push_back(e.row);
        if (!spec.leaf)
            for (int shift = 24; shift >= 0; shift -= 8)
                whole.push_back(static_cast<uint8_t>(e.child >> shift));
        const size_t skip = i == 0 ? 0 : std::min(spec.prefixLength, whole.size());
        std::memcpy(p.data() + area + end, whole.data() + skip, whole.size() - skip);
        end += whole.size() - skip;
        p[l.indexEntryMaskOffset + end / 8] |= static_cast<uint8_t>(1u << (end % 8));
    }
    Put(p, 2, l.pageSize - area - end, 2);  // free space
}

void ImageBuilder::WriteIndexTree(uint32_t root, uint32_t tdefPage,
                                  std::vector<IndexEntrySpec> entries, size_t perLeaf) {
    std::sort(entries.begin(), entries.end(), [](const IndexEntrySpec& a, const IndexEntrySpec& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.page != b.page ? a.page < b.page : a.row < b.row;
    });
    if (entries.size() <= perLeaf) {
        WriteIndexPage(root, tdefPage, IndexPageSpec{true, 0, 0, 0, 0, entries});
        return;
    }
    std::vector<uint32_t> leaves;
    for (size_t at = 0; at < entries.size(); at += perLeaf) leaves.push_back(AddPage());
    IndexPageSpec node{false, 0, 0, 0, 0, {}, 1};
    for (size_t i = 0; i < leaves.size(); ++i) {
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(i * perLeaf);
        const auto last = entries.begin() +
                          static_cast<std::ptrdiff_t>(std::min(entries.size(), (i + 1) * perLeaf));
        IndexPageSpec leaf{true,
                           i > 0 ? leaves[i - 1] : 0,
                           i + 1 < leaves.size() ? leaves[i + 1] : 0,
                           0,
                           0,
                           std::vector<IndexEntrySpec>(first, last)};
        WriteIndexPage(leaves[i], tdefPage, leaf);
        IndexEntrySpec up = leaf.entries.back();
        up.child = leaves[i];
        node.entries.push_back(up);
    }
    WriteIndexPage(root, tdefPage, node);
}

void ImageBuilder::OwnPage(uint32_t tdefPage, uint32_t dataPage) {
    for (TableInfo& t : tables_)
        if (t.tdefPage == tdefPage)
            t.pages.push_back(dataPage);
}

uint16_t ImageBuilder::AppendRow(uint32_t tdefPage, const std::vector<uint8_t>& row) {
    for (const TableInfo& t : tables_) {
        if (t.tdefPage == tdefPage && !t.pages.empty() && RoomFor(t.pages.back(), row.size()))
            return AddRow(t.pages.back(), row);
    }
    const uint32_t data = AddDataPage(tdefPage);
    OwnPage(tdefPage, data);
    return AddRow(data, row);
}

std::vector<ColumnSpec> ImageBuilder::CatalogColumns() {
    return {
        {u"Id", ColumnType::kLong},
        {u"ParentId", ColumnType::kLong},
        {u"Name", ColumnType::kText, 128, false},
        {u"Type", ColumnType::kInteger},
        {u"Flags", ColumnType::kLong},
        {u"Connect", ColumnType::kMemo, 0, false},
        {u"Database", ColumnType::kMemo, 0, false},
        {u"ForeignName", ColumnType::kText, 128, false},
        {u"LvProp", ColumnType::kOle, 0, false},
    };
}

void ImageBuilder::AddCatalogTable(const std::u16string& name, uint32_t tdefPage, uint32_t flags,
                                   const std::vector<uint8_t>& properties) {
    std::optional<std::vector<uint8_t>> props;
    if (!properties.empty())
        props = LongValueRef(format::kLongValueInline, static_cast<uint32_t>(properties.size()), 0,
                             properties);
    catalogRows_.push_back({Le(tdefPage, 4), Le(format::kCatalogRootId + 1, 4), Text(name),
                            Le(1, 2), Le(flags, 4), std::nullopt, std::nullopt, std::nullopt,
                            props});
}

void ImageBuilder::AddCatalogLinked(const std::u16string& name, const std::u16string& database,
                                    const std::u16string& foreign, const std::u16string& connect) {
    auto inlineText = [&](const std::u16string& s) -> std::optional<std::vector<uint8_t>> {
        if (s.empty())
            return std::nullopt;
        const auto t = Text(s);
        return LongValueRef(format::kLongValueInline, static_cast<uint32_t>(t.size()), 0, t);
    };
    catalogRows_.push_back(
        {Le(static_cast<uint32_t>(nextLinkedId_++), 4), Le(format::kCatalogRootId + 1, 4),
         Text(name), Le(format::kObjectTypeLinked, 2), Le(0x00200000, 4), inlineText(connect),
         inlineText(database), Text(foreign), std::nullopt});
}

void ImageBuilder::AddCatalogQuery(const std::u16string& name, int32_t id, uint32_t flags) {
    catalogRows_.push_back({Le(static_cast<uint32_t>(id), 4), Le(format::kCatalogRootId + 1, 4),
                            Text(name), Le(format::kObjectTypeQuery, 2), Le(flags, 4), std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt});
}

void ImageBuilder::SetPassword(const std::u16string& password) {
    password_ = Utf16(password);
}
void ImageBuilder::SetPasswordBytes(const std::vector<uint8_t>& bytes) {
    password_ = bytes;
}

std::vector<uint8_t> ImageBuilder::Le(uint64_t v, size_t bytes) {
    std::vector<uint8_t> out;
    Put(out, 0, v, bytes);
    return out;
}

std::vector<uint8_t> ImageBuilder::Utf16(const std::u16string& s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::vector<uint8_t> ImageBuilder::Text(const std::u16string& s) const {
    if (!layout_.jet3)
        return Utf16(s);
    std::vector<uint8_t> out;
    for (char16_t c : s) out.push_back(static_cast<uint8_t>(c));
    return out;
}

std::vector<uint8_t> ImageBuilder::Calculated(const std::vector<uint8_t>& result) {
    std::vector<uint8_t> w(format::kCalcLengthOffset, 0);
    const auto len = Le(result.size(), 4);
    w.insert(w.end(), len.begin(), len.end());
    w.insert(w.end(), result.begin(), result.end());
    w.resize(w.size() + (format::kCalcExtraLength - format::kCalcDataOffset), 0);
    return w;
}

std::vector<uint8_t> ImageBuilder::LongValueRef(uint32_t kind, uint32_t length, uint32_t pointer,
                                                const std::vector<uint8_t>& inlineData) {
    std::vector<uint8_t> r = Le(kind | length, 4);
    Put(r, 4, pointer, 4);
    Put(r, 8, 0, 4);
    r.insert(r.end(), inlineData.begin(), inlineData.end());
    return r;
}

void ImageBuilder::WriteUsageMap(const TableInfo& t) {
    if (referenceMaps_) {
        // One map page per (page size - 4) * 8 pages, referenced in order.
        const uint32_t perPage = (layout_.pageSize - 4) * 8;
        const uint32_t refs = static_cast<uint32_t>(pages_.size()) / perPage + 1;
        std::vector<uint8_t> map(1 + 4 * refs, 0);
        map[0] = format::kUsageMapReference;
        for (uint32_t k = 0; k < refs; ++k) {
            const uint32_t mp = AddPage();
            pages_[mp][0] = static_cast<uint8_t>(format::PageType::kUsageMap);
            pages_[mp][1] = 0x01;
            for (uint32_t p : t.pages)
                if (p / perPage == k)
                    pages_[mp][4 + (p % perPage) / 8] |= static_cast<uint8_t>(1u << (p % 8));
            Put(map, 1 + 4 * k, mp, 4);
        }
        AddRow(1, map);
        AddRow(1, std::vector<uint8_t>{format::kUsageMapReference, 0, 0, 0, 0});
        return;
    }
    // Inline map from page 0, one bit per page of the image.
    std::vector<uint8_t> map(5 + (pages_.size() + 7) / 8, 0);
    map[0] = format::kUsageMapInline;
    const std::vector<uint8_t> empty(map);
    for (uint32_t p : t.pages) map[5 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
    AddRow(1, map);
    AddRow(1, empty);
}

void ImageBuilder::WriteHeader(std::vector<uint8_t>& p) const {
    std::memcpy(p.data(), format::kFileMagic, 4);
    const bool ace = version_ >= format::Version::kAce12;
    std::memcpy(p.data() + format::kSignatureOffset,
                ace ? format::kAceSignature : format::kJetSignature, format::kSignatureLength);
    p[format::kVersionOffset] = static_cast<uint8_t>(version_);
    Put(p, format::kCodePageOffset, codePage_, 2);
    Put(p, format::kDatabaseKeyOffset, databaseKey_, 4);
    std::vector<uint8_t> pwd(password_);
    pwd.resize(layout_.passwordLength, 0);
    if (!layout_.jet3) {
        uint64_t bits;
        std::memcpy(&bits, &creationDate_, 8);
        Put(p, format::kCreationDateOffset, bits, 8);
        Put(p, format::kSortOrderOffsetJet4, sortOrder_, 2);
        const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(creationDate_));
        for (size_t i = 0; i < pwd.size(); ++i) pwd[i] ^= static_cast<uint8_t>(m >> (8 * (i % 4)));
    } else {
        Put(p, format::kSortOrderOffsetJet3, sortOrder_, 2);
    }
    std::memcpy(p.data() + format::kPasswordOffset, pwd.data(), pwd.size());
    format::Rc4WithKey32(
        format::kHeaderMaskKey,
        std::span<uint8_t>(p.data() + format::kHeaderMaskOffset, layout_.headerMaskLength));
}

std::vector<uint8_t> ImageBuilder::Finish() {
    // MSysObjects: the Tables container, itself, then the entries.
    const std::vector<ColumnSpec> cc = CatalogColumns();
    const uint32_t catalogData = AddDataPage(2);
    tables_[0].pages.push_back(catalogData);
    std::vector<RowValues> rows;
    rows.push_back({Le(format::kCatalogRootId + 1, 4), Le(format::kCatalogRootId, 4),
                    Text(u"Tables"), Le(3, 2), Le(0, 4), std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt});
    rows.push_back({Le(2, 4), Le(format::kCatalogRootId + 1, 4), Text(u"MSysObjects"), Le(1, 2),
                    Le(format::kObjectFlagSystem, 4), std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt});
    rows.insert(rows.end(), catalogRows_.begin(), catalogRows_.end());
    for (const RowValues& r : rows) AddRow(catalogData, EncodeRow(cc, r));

    // Page 2 is reserved for the catalog's definition: build it on a scratch
    // page and move it there.
    const size_t before = tables_.size();
    const uint32_t scratch = AddTable(cc, {}, static_cast<uint32_t>(rows.size()));
    pages_[2] = pages_[scratch];
    Put(pages_[2], layout_.tdefUsageMapOffset, (1u << 8) | 0u, 4);
    Put(pages_[2], layout_.tdefUsageMapOffset + 4, (1u << 8) | 1u, 4);
    pages_[scratch].assign(layout_.pageSize, 0);
    tables_.resize(before);

    for (const TableInfo& t : tables_) WriteUsageMap(t);
    WriteHeader(pages_[0]);
    std::unique_ptr<format::PageCipher> cipher;
    if (office_) {
        std::mt19937 random(officeSeed_);
        const auto fill = [&](std::span<uint8_t> bytes) {
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        };
        std::vector<uint8_t> descriptor;
        const format::CryptResult r = format::BuildOfficeEncryption(
            *office_, officePassword_, databaseKey_, fill, &descriptor, &cipher);
        if (!r.ok() || descriptor.size() > 0xFFFF ||
            format::kEncryptionInfoOffsetAce + 2 + descriptor.size() > pages_[0].size())
            throw std::invalid_argument("encryption parameters the writer cannot take");
        Put(pages_[0], format::kEncryptionInfoOffsetAce, descriptor.size(), 2);
        std::copy(descriptor.begin(), descriptor.end(),
                  pages_[0].begin() + format::kEncryptionInfoOffsetAce + 2);
    }
    std::vector<uint8_t> image;
    for (uint32_t n = 0; n < pages_.size(); ++n) {
        std::vector<uint8_t> p = pages_[n];
        if (cipher && n != 0)
            cipher->Encrypt(n, p);
        else if (databaseKey_ != 0 && n != 0)
            format::Rc4WithKey32(databaseKey_ ^ n, p);
        image.insert(image.end(), p.begin(), p.end());
    }
    return image;
}

void ImageBuilder::SetOfficeEncryption(const format::OfficeEncryptionParams& params,
                                       const std::u16string& password, uint32_t seed) {
    office_ = params;
    officePassword_ = password;
    officeSeed_ = seed;
    if (databaseKey_ == 0)
        databaseKey_ = 0x6E1F3A59;
}

}  // namespace qvx::jet::testing
