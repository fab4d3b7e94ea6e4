#include "jet/properties.h"

#include <cstring>

#include "jet/column_value.h"
#include "jet/format/format.h"
#include "jet/text.h"

namespace qvx::jet {

namespace {

Status DecodeName(format::Bytes b, bool jet3, uint16_t codePage, std::u16string* out) {
    if (jet3)
        return DecodeCodePageText(codePage, b, out);
    return DecodeUnicodeText(b, out);
}

Status Damaged() {
    return Status::Damaged("A property list is damaged.");
}

}  // namespace

const Property* PropertyBlock::Find(const std::u16string& name) const {
    for (const Property& p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

bool PropertyIsTrue(const Property& p) {
    return !p.value.empty() && p.value[0] != 0;
}

Status DecodePropertyValue(const Property& p, bool jet3, uint16_t codePage, Value* out) {
    using format::ColumnType;
    format::Bytes bytes(p.value.data(), p.value.size());
    switch (static_cast<ColumnType>(p.type)) {
        case ColumnType::kBoolean:
            // Stored as a byte here, where a row keeps it in its null mask.
            *out = PropertyIsTrue(p);
            return Status::Ok();
        case ColumnType::kText:
        case ColumnType::kMemo: {
            std::u16string text;
            QVX_RETURN_IF_ERROR(DecodeName(bytes, jet3, codePage, &text));
            *out = std::move(text);
            return Status::Ok();
        }
        case ColumnType::kBinary:
        case ColumnType::kOle:
            *out = Binary{p.value};
            return Status::Ok();
        default:
            break;
    }
    // Access keeps an Integer property (ColumnWidth, ColumnOrder) in four bytes: the value is
    // the leading bytes its type takes.
    const uint16_t fixed = format::FixedColumnSize(static_cast<ColumnType>(p.type));
    if (fixed == 0 || p.value.size() < fixed) {
        return Status::Damaged("A stored property's value does not fit its type.");
    }
    ColumnInfo info;
    info.jetType = info.definitionType = p.type;
    info.fixed = true;
    info.storedLength = fixed;
    ValueContext context;
    context.codePage = codePage;
    context.jet3 = jet3;
    return DecodeStoredValue(context, info, bytes.first(fixed), out);
}

Status ParseProperties(format::Bytes blob, bool jet3, uint16_t codePage,
                       std::vector<PropertyBlock>* out) {
    out->clear();
    if (blob.size() < 4)
        return Damaged();
    const char* magic = jet3 ? format::kPropMagicJet3 : format::kPropMagicJet4;
    if (std::memcmp(blob.data(), magic, 4) != 0)
        return Damaged();
    std::vector<std::u16string> names;
    size_t pos = 4;
    while (pos < blob.size()) {
        if (blob.size() - pos < 6)
            return Damaged();
        const uint32_t len = format::U32(blob.data() + pos);
        const uint16_t type = format::U16(blob.data() + pos + 4);
        if (len < 6 || len > blob.size() - pos)
            return Damaged();
        format::Bytes chunk = blob.subspan(pos + 6, len - 6);
        pos += len;
        if (type == format::kPropChunkNames) {
            for (size_t at = 0; at < chunk.size();) {
                if (chunk.size() - at < 2)
                    return Damaged();
                const uint16_t n = format::U16(chunk.data() + at);
                at += 2;
                if (n > chunk.size() - at)
                    return Damaged();
                std::u16string name;
                QVX_RETURN_IF_ERROR(DecodeName(chunk.subspan(at, n), jet3, codePage, &name));
                names.push_back(std::move(name));
                at += n;
            }
            continue;
        }
        if (type != format::kPropChunkObject && type != format::kPropChunkColumn && type != 0x0002)
            continue;
        // A block: its own length, the target's name, then entries.
        if (chunk.size() < 6)
            return Damaged();
        const uint16_t targetLen = format::U16(chunk.data() + 4);
        if (targetLen > chunk.size() - 6)
            return Damaged();
        PropertyBlock block;
        block.object = type == format::kPropChunkObject;
        QVX_RETURN_IF_ERROR(
            DecodeName(chunk.subspan(6, targetLen), jet3, codePage, &block.target));
        for (size_t at = 6u + targetLen; at < chunk.size();) {
            if (chunk.size() - at < 8)
                return Damaged();
            const uint16_t entryLen = format::U16(chunk.data() + at);
            const uint16_t nameIndex = format::U16(chunk.data() + at + 4);
            const uint16_t valueLen = format::U16(chunk.data() + at + 6);
            if (entryLen < 8 || entryLen > chunk.size() - at || valueLen > entryLen - 8u)
                return Damaged();
            if (nameIndex >= names.size())
                return Damaged();
            Property p;
            p.ddl = chunk[at + 2] != 0;
            p.type = chunk[at + 3];
            p.name = names[nameIndex];
            p.value.assign(chunk.begin() + static_cast<std::ptrdiff_t>(at + 8),
                           chunk.begin() + static_cast<std::ptrdiff_t>(at + 8 + valueLen));
            block.properties.push_back(std::move(p));
            at += entryLen;
        }
        out->push_back(std::move(block));
    }
    return Status::Ok();
}

}  // namespace qvx::jet
