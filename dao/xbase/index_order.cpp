#include "xbase/index_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "jet/text.h"
#include "xbase/format/format.h"
#include "xbase/index_tree.h"

namespace qvx::dao::xbase {
namespace {

using ::qvx::xbase::FieldDef;
using ::qvx::xbase::IndexFileEntry;
using ::qvx::xbase::IndexTree;
using ::qvx::xbase::KeyKind;
using ::qvx::xbase::TableFile;

char Fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = Fold(c);
    }
    return text;
}

std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// "FUNC(inner)" gives inner; anything else gives nothing.
std::optional<std::string> Argument(const std::string& expression, const char* function) {
    const std::string prefix = std::string(function) + "(";
    if (expression.size() <= prefix.size() || expression.compare(0, prefix.size(), prefix) != 0 ||
        expression.back() != ')') {
        return std::nullopt;
    }
    return expression.substr(prefix.size(), expression.size() - prefix.size() - 1);
}

// YYYYMMDD of an automation date's day.
std::string DateText(double oaDate) {
    const int64_t days = static_cast<int64_t>(std::floor(oaDate)) + 693899;  // from 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Beyond the years a key can hold: before or after every one of them.
    if (year < 0) {
        return std::string(8, ' ');
    }
    if (year > 9999) {
        return std::string(8, '9');
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    return text;
}

// A Seek value as a number: dates by their automation date, exact kinds as they are.
std::optional<double> NumberOf(const Value& value) {
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const auto* date = std::get_if<Date>(&value)) {
        return date->oaDate;
    }
    if (const auto* big = std::get_if<BigInt>(&value)) {
        return static_cast<double>(big->value);
    }
    if (const auto* cy = std::get_if<Currency>(&value)) {
        return static_cast<double>(cy->tenThousandths) / 10000.0;
    }
    if (const auto* i = std::get_if<int32_t>(&value)) {
        return *i;
    }
    if (const auto* s = std::get_if<int16_t>(&value)) {
        return *s;
    }
    return std::nullopt;
}

// A probe into the tree: the key, and whether the Seek's value lies just after it (a value
// the key cannot hold exactly, 2.5 for an integer key, sits between its neighbours).
struct Probe {
    std::string key;
    bool between = false;  // LowerBound(after) finds the value's place; no entry equals it
    bool tooLong = false;  // text longer than the key: no entry equals it
    bool beforeAll = false;  // below every key the index can hold
};

class TreeCursor final : public IndexCursor {
  public:
    TreeCursor(std::unique_ptr<IndexTree> tree, std::shared_ptr<TableFile> file,
               std::shared_ptr<const std::vector<size_t>> fieldDefs, KeyPlan plan, bool descending)
        : tree_(std::move(tree)), file_(std::move(file)), fieldDefs_(std::move(fieldDefs)),
          plan_(plan), descending_(descending) {
        batch_ = static_cast<uint32_t>(std::max<size_t>(1, kWindowBytes / file_->recordLength()));
        BuildEncoding();
    }

    void Reset() override {
        descending_ ? tree_->ToEnd() : tree_->ToStart();
        onRow_ = false;
    }
    void ToEnd() override {
        descending_ ? tree_->ToStart() : tree_->ToEnd();
        onRow_ = false;
    }
    Status Next(bool* onRow) override { return Walk(!descending_, onRow); }
    Status Previous(bool* onRow) override { return Walk(descending_, onRow); }

    Status Seek(const std::vector<Value>& key, bool after, bool* onRow) override {
        *onRow = false;
        onRow_ = false;
        if (key.empty()) {
            Reset();
            return Next(onRow);
        }
        Probe probe;
        QVX_RETURN_IF_ERROR(Encode(key[0], &probe));
        // In the walk's order: ascending, the first key at (after) the value; descending, the
        // last key at (before) it in the tree's order, the entry before the first one after
        // (at) it. A value between two keys is after the lower one either way.
        const bool treeAfter = probe.between || (descending_ ? !after : after);
        bool found = false;
        if (probe.beforeAll) {
            tree_->ToStart();
            if (!descending_) {
                QVX_RETURN_IF_ERROR(tree_->Next(&found));
            }
        } else {
            QVX_RETURN_IF_ERROR(tree_->LowerBound(probe.key, treeAfter, &found));
        }
        if (descending_) {
            QVX_RETURN_IF_ERROR(tree_->Previous(&found));
        }
        if (!found) {
            return Status::Ok();
        }
        return Land(!descending_, onRow);
    }

    Status Matches(const std::vector<Value>& key, bool* equal) override {
        *equal = false;
        if (!onRow_) {
            return Status::Error(kErrNoCurrentRecord, "There is no current record.");
        }
        if (key.empty()) {
            *equal = true;
            return Status::Ok();
        }
        if (std::holds_alternative<std::monostate>(key[0])) {
            Value value;
            QVX_RETURN_IF_ERROR(ReadFileField(plan_.fileField, &value));
            *equal = std::holds_alternative<std::monostate>(value);
            return Status::Ok();
        }
        Probe probe;
        QVX_RETURN_IF_ERROR(Encode(key[0], &probe));
        probe.key.resize(tree_->keyLength(), plan_.kind == KeyKind::kCharacter ? ' ' : '\0');
        *equal = !probe.between && !probe.tooLong && !probe.beforeAll && probe.key == tree_->Key();
        return Status::Ok();
    }

    std::vector<uint8_t> Bookmark() const override {
        const uint32_t row = tree_->Record() - 1;
        return {static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
                static_cast<uint8_t>(row >> 16), static_cast<uint8_t>(row >> 24)};
    }

    Status Read(size_t field, Value* out) override {
        if (!onRow_) {
            return Status::Error(kErrNoCurrentRecord, "There is no current record.");
        }
        if (field >= fieldDefs_->size()) {
            return Status::Error(kErrItemNotFound, "The table has no such field.");
        }
        return ReadFileField((*fieldDefs_)[field], out);
    }

  private:
    Status ReadFileField(size_t fileField, Value* out) {
        return file_->Decode(file_->fields()[fileField], Current(), out);
    }

    const uint8_t* Current() const {
        return window_.data() + static_cast<size_t>(current_ - first_) * file_->recordLength();
    }

    // Makes record `row` (from 0) current. Records met in their own order, as an index on a
    // key that grows with the table gives them, are read a window at a time either way.
    Status LoadRecord(uint32_t row) {
        if (loaded_ != 0 && row >= first_ && row - first_ < loaded_) {
            current_ = row;
            return Status::Ok();
        }
        const uint32_t stored = file_->storedRecords();
        uint32_t start = row;
        uint32_t count = 1;
        if (loaded_ != 0 && row < stored && row == first_ + loaded_) {
            count = std::min(batch_, stored - row);
        } else if (loaded_ != 0 && row < stored && row + 1 == first_) {
            start = row + 1 >= batch_ ? row + 1 - batch_ : 0;
            count = row + 1 - start;
        }
        window_.resize(static_cast<size_t>(count) * file_->recordLength());
        loaded_ = 0;
        QVX_RETURN_IF_ERROR(file_->ReadRecords(start, count, window_.data()));
        first_ = start;
        loaded_ = count;
        current_ = row;
        return Status::Ok();
    }

    // One step of the tree in `forward` order, past deleted records.
    Status Walk(bool forward, bool* onRow) {
        *onRow = false;
        onRow_ = false;
        bool found = false;
        QVX_RETURN_IF_ERROR(forward ? tree_->Next(&found) : tree_->Previous(&found));
        if (!found) {
            return Status::Ok();
        }
        return Land(forward, onRow);
    }

    // The tree is on an entry: its record, or the first record on in `forward` order that is
    // not deleted.
    Status Land(bool forward, bool* onRow) {
        for (;;) {
            const uint32_t record = tree_->Record();
            if (record > file_->recordCount()) {
                tree_->ToStart();
                return Status::Damaged("An index names record " + std::to_string(record) +
                                       " of a table of " + std::to_string(file_->recordCount()) +
                                       ".");
            }
            QVX_RETURN_IF_ERROR(LoadRecord(record - 1));
            if (!TableFile::IsDeleted(Current())) {
                onRow_ = true;
                *onRow = true;
                return Status::Ok();
            }
            bool found = false;
            QVX_RETURN_IF_ERROR(forward ? tree_->Next(&found) : tree_->Previous(&found));
            if (!found) {
                return Status::Ok();
            }
        }
    }

    // The code page's byte for each character of its single bytes.
    void BuildEncoding() {
        const uint16_t codePage = file_->codePage() != 0 ? file_->codePage() : static_cast<uint16_t>(1);
        for (int b = 0x80; b <= 0xFF; ++b) {
            const uint8_t byte = static_cast<uint8_t>(b);
            std::u16string text;
            if (jet::DecodeCodePageText(codePage, jet::format::Bytes(&byte, 1), &text).ok() &&
                text.size() == 1 && text[0] >= 0x80) {
                encoding_.emplace(text[0], static_cast<char>(byte));
            }
        }
    }

    std::string TextBytes(const std::u16string& text) const {
        std::string out;
        for (char16_t c : text) {
            if (c < 0x80) {
                out += static_cast<char>(c);
                continue;
            }
            // A character the table's code page lacks is what the engine's ANSI text makes it.
            const auto found = encoding_.find(c);
            out += found != encoding_.end() ? found->second : '?';
        }
        return out;
    }

    Status Encode(const Value& value, Probe* out) const {
        const size_t length = tree_->keyLength();
        if (std::holds_alternative<std::monostate>(value)) {
            out->key.clear();  // blank keys sort first, as nulls do
            return Status::Ok();
        }
        auto mismatch = [] {
            return Status::Error(kErrTypeMismatchInKey, "The key value does not fit the index.");
        };
        if (plan_.kind == KeyKind::kCharacter) {
            std::string bytes;
            if (plan_.transform == KeyPlan::Transform::kDtos) {
                const std::optional<double> day = NumberOf(value);
                if (!day) {
                    return mismatch();
                }
                bytes = DateText(*day);
                out->between = *day != std::floor(*day) || bytes == std::string(8, '9');
            } else {
                const auto* text = std::get_if<std::u16string>(&value);
                if (text == nullptr) {
                    return mismatch();
                }
                bytes = TextBytes(*text);
                if (plan_.transform == KeyPlan::Transform::kUpper) {
                    bytes = Upper(std::move(bytes));
                }
            }
            if (bytes.size() > length) {
                out->tooLong = bytes.find_first_not_of(' ', length) != std::string::npos;
                bytes.resize(length);
            }
            out->key = std::move(bytes);
            return Status::Ok();
        }
        std::optional<double> number = NumberOf(value);
        if (!number || std::isnan(*number)) {
            return mismatch();
        }
        const FieldDef& def = file_->fields()[plan_.fileField];
        if (def.type == ::qvx::xbase::format::kDate) {
            *number += ::qvx::xbase::format::kJulianDayOfOaEpoch;
        }
        if (plan_.kind == KeyKind::kNumber) {
            out->key = ::qvx::xbase::SortableDouble(*number);
            return Status::Ok();
        }
        // A 4-byte integer, most significant byte first with the sign bit flipped.
        const double whole = std::floor(*number);
        out->between = whole != *number;
        const double clamped = std::min<double>(std::max<double>(whole, std::numeric_limits<int32_t>::min()),
                                                std::numeric_limits<int32_t>::max());
        out->between = out->between || clamped != whole;
        const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(clamped)) ^ 0x80000000u;
        out->key = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                    static_cast<char>(bits >> 8), static_cast<char>(bits)};
        out->beforeAll = whole < std::numeric_limits<int32_t>::min();
        return Status::Ok();
    }

    std::unique_ptr<IndexTree> tree_;
    std::shared_ptr<TableFile> file_;
    std::shared_ptr<const std::vector<size_t>> fieldDefs_;
    KeyPlan plan_;
    bool descending_;
    bool onRow_ = false;
    static constexpr size_t kWindowBytes = 64 * 1024;
    uint32_t batch_ = 1;
    std::vector<uint8_t> window_;  // records first_ to first_ + loaded_
    uint32_t first_ = 0;
    uint32_t loaded_ = 0;
    uint32_t current_ = 0;
    std::map<char16_t, char> encoding_;
};

}  // namespace

std::optional<KeyPlan> PlanKey(const IndexFileEntry& entry, const TableFile& file) {
    if (entry.unique || !entry.forExpression.empty()) {
        return std::nullopt;  // may hold fewer records than the table
    }
    std::string expression = Upper(WithoutSpaces(entry.expression));
    KeyPlan plan;
    if (auto inner = Argument(expression, "UPPER")) {
        plan.transform = KeyPlan::Transform::kUpper;
        expression = *inner;
    } else if (auto date = Argument(expression, "DTOS")) {
        plan.transform = KeyPlan::Transform::kDtos;
        expression = *date;
    }
    if (const size_t arrow = expression.find("->"); arrow != std::string::npos) {
        expression = expression.substr(arrow + 2);
    }
    const std::vector<FieldDef>& fields = file.fields();
    size_t found = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].hidden && Upper(fields[i].name) == expression) {
            found = i;
            break;
        }
    }
    if (found == fields.size()) {
        return std::nullopt;
    }
    plan.fileField = found;
    const FieldDef& def = fields[found];
    namespace format = ::qvx::xbase::format;
    const bool binary = (def.flags & format::kFieldBinary) != 0;
    switch (plan.transform) {
        case KeyPlan::Transform::kUpper:
            if (def.type != format::kCharacter || binary) {
                return std::nullopt;
            }
            plan.kind = KeyKind::kCharacter;
            return plan;
        case KeyPlan::Transform::kDtos:
            if (def.type != format::kDate) {
                return std::nullopt;
            }
            plan.kind = KeyKind::kCharacter;
            return plan;
        case KeyPlan::Transform::kNone:
            break;
    }
    const bool visual = file.dialect() == ::qvx::xbase::Dialect::kVisualFoxPro;
    switch (def.type) {
        case format::kCharacter:
            if (binary) {
                return std::nullopt;
            }
            plan.kind = KeyKind::kCharacter;
            return plan;
        case format::kNumeric:
        case format::kFloat:
        case format::kDate:
            plan.kind = KeyKind::kNumber;
            return plan;
        case format::kBinaryOrDouble:
            if (!visual) {
                return std::nullopt;
            }
            plan.kind = KeyKind::kNumber;
            return plan;
        case format::kInteger:
            if (!visual) {
                return std::nullopt;
            }
            plan.kind = KeyKind::kInteger;
            return plan;
        default:
            return std::nullopt;
    }
}

Status OpenTreeCursor(jet::Env& env, std::shared_ptr<TableFile> file,
                      std::shared_ptr<const std::vector<size_t>> fieldDefs,
                      const IndexFileEntry& entry, const KeyPlan& plan,
                      std::unique_ptr<IndexCursor>* out) {
    out->reset();
    std::unique_ptr<IndexTree> tree;
    const Status opened = IndexTree::Open(env, entry.tree, plan.kind, &tree);
    if (opened.number() == kErrNotSupported) {
        return Status::Ok();  // keys the reader does not decode: the object model orders them
    }
    QVX_RETURN_IF_ERROR(opened);
    *out = std::make_unique<TreeCursor>(std::move(tree), std::move(file), std::move(fieldDefs),
                                        plan, entry.descending);
    return Status::Ok();
}

}  // namespace qvx::dao::xbase
