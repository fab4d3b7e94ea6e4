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
    // The parenthesis that closes the call must be the last character: UPPER(A)+DTOS(B) is no
    // call of UPPER around the whole.
    int depth = 0;
    for (size_t i = prefix.size() - 1; i + 1 < expression.size(); ++i) {
        depth += expression[i] == '(' ? 1 : expression[i] == ')' ? -1 : 0;
        if (depth == 0) {
            return std::nullopt;
        }
    }
    return expression.substr(prefix.size(), expression.size() - prefix.size() - 1);
}

// UPPER() as the key holds it: ASCII and Latin-1 small letters to their capitals, before the
// text becomes the code page's bytes.
std::u16string UpperText(std::u16string text) {
    for (char16_t& c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
            c = static_cast<char16_t>(c - 0x20);
        } else if (c == 0xFF) {
            c = 0x178;
        }
    }
    return text;
}

// YYYYMMDD of an automation date's day.
std::string DateText(double oaDate) {
    const int64_t days = static_cast<int64_t>(std::floor(oaDate)) + 693899;  // from 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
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
    std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day));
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
    bool between = false;    // LowerBound(after) finds the value's place; no entry equals it
    bool tooLong = false;    // text longer than the key: no entry equals it
    bool beforeAll = false;  // below every key the index can hold
    size_t prefix = 0;       // bytes the values give: fewer than the key's for leading terms
};

class TreeCursor final : public IndexCursor {
  public:
    TreeCursor(std::unique_ptr<IndexTree> tree, std::shared_ptr<TableFile> file,
               std::shared_ptr<const std::vector<size_t>> fieldDefs, KeyPlan plan, bool descending)
        : tree_(std::move(tree)),
          file_(std::move(file)),
          fieldDefs_(std::move(fieldDefs)),
          plan_(plan),
          descending_(descending) {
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
        QVX_RETURN_IF_ERROR(Encode(key, &probe));
        // In the walk's order: ascending, the first key at (after) the value; descending, the
        // last key at (before) it in the tree's order, the entry before the first one after
        // (at) it. A value between two keys is after the lower one either way; leading terms
        // stand for every key they begin, from the lowest bytes after them to the highest.
        const bool treeAfter = probe.between || (descending_ ? !after : after);
        if (probe.prefix < tree_->keyLength()) {
            probe.key.resize(probe.prefix);
            probe.key.resize(tree_->keyLength(), treeAfter ? '\xFF' : '\0');
        }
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
        // A blank number's key is no null's: the record's value tells.
        if (plan_.kind != KeyKind::kCharacter && std::holds_alternative<std::monostate>(key[0])) {
            Value value;
            QVX_RETURN_IF_ERROR(ReadFileField(plan_.terms[0].fileField, &value));
            *equal = std::holds_alternative<std::monostate>(value);
            return Status::Ok();
        }
        Probe probe;
        QVX_RETURN_IF_ERROR(Encode(key, &probe));
        probe.key.resize(probe.prefix, ' ');
        *equal = !probe.between && !probe.tooLong && !probe.beforeAll &&
                 tree_->Key().compare(0, probe.prefix, probe.key) == 0;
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
        const uint16_t codePage =
            file_->codePage() != 0 ? file_->codePage() : static_cast<uint16_t>(1);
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

    static Status Mismatch() {
        return Status::Error(kErrTypeMismatchInKey, "The key value does not fit the index.");
    }

    // The key bytes of character term `term` for `value`, `width` wide.
    Status EncodeTerm(const KeyPlan::Term& term, const Value& value, size_t width,
                      Probe* out) const {
        std::string bytes;
        if (std::holds_alternative<std::monostate>(value)) {
            bytes.clear();  // a blank field's key: spaces, which sort first as nulls do
        } else if (term.transform == KeyPlan::Transform::kDtos) {
            const std::optional<double> day = NumberOf(value);
            if (!day) {
                return Mismatch();
            }
            bytes = DateText(*day);
            out->between = out->between || *day != std::floor(*day) || bytes == std::string(8, '9');
        } else {
            const auto* text = std::get_if<std::u16string>(&value);
            if (text == nullptr) {
                return Mismatch();
            }
            const bool upper = term.transform == KeyPlan::Transform::kUpper || plan_.upper;
            bytes = TextBytes(upper ? UpperText(*text) : *text);
        }
        if (bytes.size() > width) {
            out->tooLong = out->tooLong || bytes.find_first_not_of(' ', width) != std::string::npos;
        }
        bytes.resize(width, ' ');
        out->key += bytes;
        out->prefix += width;
        return Status::Ok();
    }

    Status Encode(const std::vector<Value>& values, Probe* out) const {
        const size_t length = tree_->keyLength();
        if (plan_.kind == KeyKind::kCharacter) {
            for (size_t i = 0; i < values.size() && i < plan_.terms.size(); ++i) {
                // One term's width is the key's, whatever its field's length.
                const size_t width = plan_.terms.size() == 1 ? length : plan_.terms[i].width;
                QVX_RETURN_IF_ERROR(EncodeTerm(plan_.terms[i], values[i], width, out));
            }
            return Status::Ok();
        }
        const Value& value = values[0];
        out->prefix = length;
        if (std::holds_alternative<std::monostate>(value)) {
            out->key.assign(length, '\0');  // before every number
            return Status::Ok();
        }
        std::optional<double> number = NumberOf(value);
        if (!number || std::isnan(*number)) {
            return Mismatch();
        }
        const FieldDef& def = file_->fields()[plan_.terms[0].fileField];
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
        const double clamped =
            std::min<double>(std::max<double>(whole, std::numeric_limits<int32_t>::min()),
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

// The terms of a key expression joined by "+" outside parentheses.
std::vector<std::string> Terms(const std::string& expression) {
    std::vector<std::string> terms(1);
    int depth = 0;
    for (char c : expression) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == '+' && depth == 0) {
            terms.emplace_back();
        } else {
            terms.back() += c;
        }
    }
    return terms;
}

std::optional<KeyPlan> PlanKey(const IndexFileEntry& entry, const TableFile& file) {
    namespace format = ::qvx::xbase::format;
    if (entry.unique || !entry.forExpression.empty()) {
        return std::nullopt;  // may hold fewer records than the table
    }
    std::string expression = Upper(WithoutSpaces(entry.expression));
    KeyPlan plan;
    if (auto inner = Argument(expression, "UPPER")) {
        plan.upper = true;
        expression = *inner;
    }
    const std::vector<FieldDef>& fields = file.fields();
    for (std::string text : Terms(expression)) {
        KeyPlan::Term term;
        if (auto inner = Argument(text, "UPPER")) {
            term.transform = KeyPlan::Transform::kUpper;
            text = *inner;
        } else if (auto date = Argument(text, "DTOS")) {
            term.transform = KeyPlan::Transform::kDtos;
            text = *date;
        }
        if (const size_t arrow = text.find("->"); arrow != std::string::npos) {
            text = text.substr(arrow + 2);
        }
        size_t found = fields.size();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].hidden && Upper(fields[i].name) == text) {
                found = i;
                break;
            }
        }
        if (found == fields.size()) {
            return std::nullopt;
        }
        const FieldDef& def = fields[found];
        const bool character =
            def.type == format::kCharacter && (def.flags & format::kFieldBinary) == 0;
        term.fileField = found;
        term.width = term.transform == KeyPlan::Transform::kDtos ? 8 : def.length;
        if (term.transform == KeyPlan::Transform::kDtos
                ? def.type != format::kDate
                : term.transform == KeyPlan::Transform::kUpper && !character) {
            return std::nullopt;
        }
        plan.terms.push_back(term);
    }
    const KeyPlan::Term& first = plan.terms[0];
    const FieldDef& def = fields[first.fileField];
    // A number or a date as it is: the one kind of key that is no text.
    if (plan.terms.size() == 1 && !plan.upper && first.transform == KeyPlan::Transform::kNone &&
        def.type != format::kCharacter) {
        const bool visual = file.dialect() == ::qvx::xbase::Dialect::kVisualFoxPro;
        switch (def.type) {
            case format::kNumeric:
            case format::kFloat:
            case format::kDate:
                plan.kind = KeyKind::kNumber;
                return plan;
            case format::kBinaryOrDouble:
                plan.kind = KeyKind::kNumber;
                return visual ? std::optional<KeyPlan>(plan) : std::nullopt;
            case format::kInteger:
                plan.kind = KeyKind::kInteger;
                return visual ? std::optional<KeyPlan>(plan) : std::nullopt;
            default:
                return std::nullopt;
        }
    }
    for (const KeyPlan::Term& term : plan.terms) {
        const FieldDef& field = fields[term.fileField];
        const bool character =
            field.type == format::kCharacter && (field.flags & format::kFieldBinary) == 0;
        if (!character && term.transform != KeyPlan::Transform::kDtos) {
            return std::nullopt;
        }
    }
    plan.kind = KeyKind::kCharacter;
    return plan;
}

Status OpenTreeCursor(jet::Env& env, std::shared_ptr<TableFile> file,
                      std::shared_ptr<const std::vector<size_t>> fieldDefs,
                      const IndexFileEntry& entry, const KeyPlan& plan,
                      std::unique_ptr<IndexCursor>* out) {
    out->reset();
    std::unique_ptr<IndexTree> tree;
    QVX_RETURN_IF_ERROR(IndexTree::Open(env, entry.tree, plan.kind, &tree));
    size_t width = 0;
    for (const KeyPlan::Term& term : plan.terms) {
        width += term.width;
    }
    if (plan.terms.size() > 1 && width != tree->keyLength()) {
        return Status::Ok();  // terms that are not their fields' widths: not a key we can build
    }
    *out = std::make_unique<TreeCursor>(std::move(tree), std::move(file), std::move(fieldDefs),
                                        plan, entry.descending);
    return Status::Ok();
}

}  // namespace qvx::dao::xbase
