#include "xbase/index_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "jet/format/bytes.h"
#include "xbase/format/format.h"
#include "backend/sibling_file.h"

namespace qvx::xbase {
namespace {

using dao::SiblingFile;

namespace fs = std::filesystem;

char Fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), Fold);
    return text;
}

std::string TrimmedText(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) {
        return {};  // an empty field of a file cut short: nothing to scan
    }
    const auto* text = reinterpret_cast<const char*>(bytes);
    std::string out(text, strnlen(text, length));
    while (!out.empty() && (out.back() == ' ' || out.back() == 0)) {
        out.pop_back();
    }
    const size_t begin = out.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : out.substr(begin);
}

Status Damaged(const std::string& path, const std::string& what) {
    return Status::Damaged("The index file '" + path + "' is damaged: " + what + ".");
}

Status ReadAt(jet::Source& source, uint64_t offset, size_t length, std::vector<uint8_t>* out,
              const std::string& path) {
    if (offset > source.Size() || length > source.Size() - offset) {
        return Damaged(path, "a part lies past its end");
    }
    out->resize(length);
    return source.ReadAt(offset, *out);
}

Status ReadNdx(jet::Env& env, const std::string& path, std::vector<IndexFileEntry>* out) {
    std::unique_ptr<jet::Source> source;
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &source));
    std::vector<uint8_t> header;
    QVX_RETURN_IF_ERROR(ReadAt(*source, 0, format::kNdxHeaderSize, &header, path));
    IndexFileEntry entry;
    entry.name = fs::path(path).stem().string();
    entry.expression = TrimmedText(header.data() + format::kNdxExpressionOffset,
                                   format::kNdxExpressionLength);
    entry.unique = header[format::kNdxUniqueOffset] != 0;
    entry.tree = {IndexFormat::kNdx, path, 0};
    out->push_back(std::move(entry));
    return Status::Ok();
}

// An .idx header at `offset` (an .idx, or a tag of a .cdx): its expressions and flags.
Status ReadIdxHeader(jet::Source& source, uint64_t offset, const std::string& path,
                     IndexFileEntry* entry) {
    std::vector<uint8_t> header;
    QVX_RETURN_IF_ERROR(ReadAt(source, offset, format::kIdxHeaderSize, &header, path));
    const uint8_t options = header[format::kIdxOptionsOffset];
    entry->unique = (options & format::kIdxUnique) != 0;
    entry->tree.path = path;
    entry->tree.header = offset;
    if ((options & format::kIdxCompact) == 0) {
        entry->tree.format = IndexFormat::kIdx;
        entry->expression = TrimmedText(header.data() + format::kIdxExpressionOffset,
                                        format::kIdxExpressionLength);
        entry->forExpression = TrimmedText(header.data() + format::kIdxForExpressionOffset,
                                           format::kIdxForExpressionLength);
        return Status::Ok();
    }
    if (entry->tree.format != IndexFormat::kCdxTag) {
        entry->tree.format = IndexFormat::kCompactIdx;
    }
    entry->descending = jet::format::U16(header.data() + format::kCompactOrderOffset) != 0;
    const size_t length = jet::format::U16(header.data() + format::kCompactKeyExpressionLengthOffset);
    const size_t forLength = jet::format::U16(header.data() + format::kCompactForLengthOffset);
    if (length + forLength > format::kCompactExpressionPoolSize) {
        return Damaged(path, "a key expression is longer than its pool");
    }
    // The pool holds the key expression, then the FOR expression, each ended by a NUL.
    std::vector<uint8_t> pool;
    QVX_RETURN_IF_ERROR(ReadAt(source, offset + format::kCompactExpressionPoolOffset,
                               length + forLength, &pool, path));
    const size_t keyEnd = std::min(pool.size(), static_cast<size_t>(
        std::find(pool.begin(), pool.end(), 0) - pool.begin()));
    entry->expression = TrimmedText(pool.data(), keyEnd);
    if (keyEnd + 1 < pool.size()) {
        entry->forExpression = TrimmedText(pool.data() + keyEnd + 1, pool.size() - keyEnd - 1);
    }
    if ((options & format::kIdxHasFor) != 0 && entry->forExpression.empty()) {
        entry->forExpression = ".T.";  // flagged as filtered without a readable condition
    }
    return Status::Ok();
}

Status ReadIdx(jet::Env& env, const std::string& path, std::vector<IndexFileEntry>* out) {
    std::unique_ptr<jet::Source> source;
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &source));
    IndexFileEntry entry;
    entry.name = fs::path(path).stem().string();
    QVX_RETURN_IF_ERROR(ReadIdxHeader(*source, 0, path, &entry));
    out->push_back(std::move(entry));
    return Status::Ok();
}

Status ReadCdx(jet::Env& env, const std::string& path, std::vector<IndexFileEntry>* out) {
    std::unique_ptr<jet::Source> source;
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &source));
    std::vector<uint8_t> header;
    QVX_RETURN_IF_ERROR(ReadAt(*source, 0, format::kIdxHeaderSize, &header, path));
    const uint32_t root = jet::format::U32(header.data() + format::kIdxRootOffset);
    const uint16_t keyLength = jet::format::U16(header.data() + format::kIdxKeyLengthOffset);
    if (keyLength == 0 || keyLength > 240) {
        return Damaged(path, "its tag names have no sensible length");
    }
    // Down the leftmost children to the first leaf, then along the leaves.
    std::vector<uint8_t> node;
    uint32_t at = root;
    std::set<uint32_t> seen;
    for (;;) {
        if (!seen.insert(at).second) {
            return Damaged(path, "its tag directory loops");
        }
        QVX_RETURN_IF_ERROR(ReadAt(*source, at, format::kCompactNodeSize, &node, path));
        const uint16_t attributes = jet::format::U16(node.data() + format::kNodeAttributesOffset);
        if ((attributes & format::kNodeLeaf) != 0) {
            break;
        }
        const size_t childAt = format::kInteriorEntriesOffset + keyLength + 4;
        if (jet::format::U16(node.data() + format::kNodeKeyCountOffset) == 0 ||
            childAt + 4 > node.size()) {
            return Damaged(path, "an interior node of its tag directory is empty");
        }
        at = format::BigEndian32(node.data() + childAt);
    }
    std::vector<CompactEntry> tags;
    for (;;) {
        QVX_RETURN_IF_ERROR(DecodeCompactLeaf(node.data(), keyLength, ' ', path, &tags));
        const uint32_t right = jet::format::U32(node.data() + format::kNodeRightOffset);
        if (right == format::kNoNode || right == 0) {
            break;
        }
        if (!seen.insert(right).second) {
            return Damaged(path, "its tag directory loops");
        }
        QVX_RETURN_IF_ERROR(ReadAt(*source, right, format::kCompactNodeSize, &node, path));
    }
    for (const CompactEntry& tag : tags) {
        IndexFileEntry entry;
        entry.name = TrimmedText(reinterpret_cast<const uint8_t*>(tag.key.data()), tag.key.size());
        entry.tree.format = IndexFormat::kCdxTag;
        QVX_RETURN_IF_ERROR(ReadIdxHeader(*source, tag.number, path, &entry));
        out->push_back(std::move(entry));
    }
    return Status::Ok();
}

Status ReadMdx(jet::Env& env, const std::string& path, std::vector<IndexFileEntry>* out) {
    std::unique_ptr<jet::Source> source;
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &source));
    std::vector<uint8_t> header;
    QVX_RETURN_IF_ERROR(ReadAt(*source, 0, format::kMdxTagTableOffset, &header, path));
    const size_t entryLength = header[format::kMdxTagEntryLengthOffset];
    const uint16_t tags = jet::format::U16(header.data() + format::kMdxTagsInUseOffset);
    if (entryLength < format::kMdxTagEntryMinimum || tags > 48) {
        return Damaged(path, "its tag table has no sensible shape");
    }
    std::vector<uint8_t> table;
    QVX_RETURN_IF_ERROR(
        ReadAt(*source, format::kMdxTagTableOffset, entryLength * tags, &table, path));
    for (uint16_t i = 0; i < tags; ++i) {
        const uint8_t* e = table.data() + static_cast<size_t>(i) * entryLength;
        IndexFileEntry entry;
        entry.name = TrimmedText(e + format::kMdxTagNameOffset, format::kMdxTagNameLength);
        const uint8_t keyFormat = e[format::kMdxTagKeyFormatOffset];
        entry.unique = (keyFormat & format::kMdxKeyFormatUnique) != 0;
        entry.descending = (keyFormat & format::kMdxKeyFormatDescending) != 0;
        const uint64_t page = jet::format::U32(e + format::kMdxTagHeaderPageOffset);
        std::vector<uint8_t> tagHeader;
        QVX_RETURN_IF_ERROR(ReadAt(*source, page * format::kMdxPageSize,
                                   format::kMdxTagHasForOffset + 1, &tagHeader, path));
        entry.expression = TrimmedText(tagHeader.data() + format::kMdxTagExpressionOffset,
                                       format::kMdxTagExpressionLength);
        if (tagHeader[format::kMdxTagHasForOffset] != 0) {
            // The condition's text only names the filter; the flag alone makes the tag one.
            std::vector<uint8_t> condition;
            const Status read =
                ReadAt(*source, page * format::kMdxPageSize + format::kMdxTagForExpressionOffset,
                       format::kMdxTagExpressionLength, &condition, path);
            if (read.ok()) {
                entry.forExpression = TrimmedText(condition.data(), condition.size());
            }
            if (entry.forExpression.empty()) {
                entry.forExpression = ".T.";  // flagged as filtered without a readable condition
            }
        }
        entry.tree = {IndexFormat::kMdxTag, path, page * format::kMdxPageSize};
        out->push_back(std::move(entry));
    }
    return Status::Ok();
}

// The index files an .inf beside the table lists for this dialect.
std::vector<std::string> ListedIndexFiles(const std::string& tablePath, bool foxPro) {
    std::vector<std::string> files;
    const std::string inf = SiblingFile(tablePath, ".inf");
    if (inf.empty()) {
        return files;
    }
    std::ifstream in(inf);
    std::string line;
    const fs::path folder = fs::path(tablePath).parent_path();
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = Upper(line.substr(0, std::min<size_t>(equals, 3)));
        if (key != (foxPro ? "CDX" : "MDX") && key != (foxPro ? "IDX" : "NDX")) {
            continue;
        }
        std::string name = line.substr(equals + 1);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) {
            name.pop_back();
        }
        // Only names in the table's folder: the file is the table's, not a way elsewhere.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
            continue;
        }
        const std::string found = SiblingFile((folder / name).string(), fs::path(name).extension().string());
        if (!found.empty()) {
            files.push_back(found);
        }
    }
    return files;
}

}  // namespace

Status ReadIndexFiles(jet::Env& env, const std::string& tablePath, bool foxPro,
                      std::vector<IndexFileEntry>* out) {
    out->clear();
    std::vector<std::string> files;
    static constexpr const char* kFoxProFiles[] = {".cdx", ".idx"};
    static constexpr const char* kDbaseFiles[] = {".mdx", ".ndx"};
    for (const char* extension : foxPro ? kFoxProFiles : kDbaseFiles) {
        const std::string found = SiblingFile(tablePath, extension);
        if (!found.empty()) {
            files.push_back(found);
        }
    }
    for (const std::string& listed : ListedIndexFiles(tablePath, foxPro)) {
        if (std::find(files.begin(), files.end(), listed) == files.end()) {
            files.push_back(listed);
        }
    }
    for (const std::string& file : files) {
        const std::string extension = Upper(fs::path(file).extension().string());
        if (extension == ".CDX") {
            QVX_RETURN_IF_ERROR(ReadCdx(env, file, out));
        } else if (extension == ".IDX") {
            QVX_RETURN_IF_ERROR(ReadIdx(env, file, out));
        } else if (extension == ".MDX") {
            QVX_RETURN_IF_ERROR(ReadMdx(env, file, out));
        } else {
            QVX_RETURN_IF_ERROR(ReadNdx(env, file, out));
        }
    }
    return Status::Ok();
}

std::vector<size_t> ExpressionFields(const std::string& expression,
                                     const std::vector<std::string>& fields) {
    std::vector<size_t> out;
    auto isStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
    size_t i = 0;
    while (i < expression.size()) {
        const char c = expression[i];
        if (c == '"' || c == '\'') {
            const size_t close = expression.find(c, i + 1);
            i = close == std::string::npos ? expression.size() : close + 1;
            continue;
        }
        if (!isStart(c)) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < expression.size() && isPart(expression[end])) {
            ++end;
        }
        std::string name = Upper(expression.substr(i, end - i));
        size_t next = end;
        while (next < expression.size() && expression[next] == ' ') {
            ++next;
        }
        // "ALIAS->FIELD" names a field of this table too.
        const bool function = next < expression.size() && expression[next] == '(';
        i = end;
        if (function) {
            continue;
        }
        for (size_t f = 0; f < fields.size(); ++f) {
            if (Upper(fields[f]) == name) {
                if (std::find(out.begin(), out.end(), f) == out.end()) {
                    out.push_back(f);
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace qvx::xbase
