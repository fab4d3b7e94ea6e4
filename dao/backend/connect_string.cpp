#include "backend/connect_string.h"

#include <algorithm>

#include "backend/unicode.h"
#include "base/wipe.h"

namespace qvx::dao {
namespace {

char16_t FoldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

std::u16string Trim(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return std::u16string(text.substr(begin, end - begin));
}

// The end of the item that starts at `begin`: the next ";" outside braces.
size_t ItemEnd(const std::u16string& text, size_t begin) {
    bool inBraces = false;
    for (size_t i = begin; i < text.size(); ++i) {
        if (text[i] == u'{') {
            inBraces = true;
        } else if (text[i] == u'}') {
            inBraces = false;
        } else if (text[i] == u';' && !inBraces) {
            return i;
        }
    }
    return text.size();
}

std::u16string Unbrace(const std::u16string& value) {
    if (value.size() >= 2 && value.front() == u'{' && value.back() == u'}') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

ConnectString::~ConnectString() { Wipe(); }

bool NameBeforeIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char16_t x, char16_t y) { return FoldAscii(x) < FoldAscii(y); });
}

ConnectString ConnectString::Parse(std::u16string text) {
    ConnectString parsed;
    parsed.text_ = std::move(text);
    const std::u16string& all = parsed.text_;
    size_t begin = 0;
    while (true) {
        const size_t end = ItemEnd(all, begin);
        Item item;
        item.text = all.substr(begin, end - begin);
        const size_t equals = item.text.find(u'=');
        if (equals != std::u16string::npos) {
            item.key = Trim(std::u16string_view(item.text).substr(0, equals));
            item.value = item.text.substr(equals + 1);
        }
        parsed.items_.push_back(std::move(item));
        if (end >= all.size()) {
            break;
        }
        begin = end + 1;
    }
    const Item& first = parsed.items_.front();
    if (first.key.empty() && first.text.find(u'=') == std::u16string::npos) {
        parsed.type_ = Trim(first.text);
    }
    return parsed;
}

bool ConnectString::IsAccess() const {
    return type_.empty() || EqualsIgnoreAsciiCase(type_, u"MS Access");
}

bool ConnectString::IsOdbc() const {
    return EqualsIgnoreAsciiCase(type_, u"ODBC");
}

std::optional<std::u16string> ConnectString::Value(std::u16string_view key) const {
    for (const Item& item : items_) {
        if (!item.key.empty() && EqualsIgnoreAsciiCase(item.key, key)) {
            return Unbrace(item.value);
        }
    }
    return std::nullopt;
}

void ConnectString::Wipe() {
    WipeString(text_);
    WipeString(type_);
    for (Item& item : items_) {
        WipeString(item.key);
        WipeString(item.value);
        WipeString(item.text);
    }
    items_.clear();
}

std::u16string ConnectString::WithoutPassword() const {
    std::u16string kept;
    bool first = true;
    bool dropped = false;
    for (const Item& item : items_) {
        if (EqualsIgnoreAsciiCase(item.key, u"PWD")) {
            dropped = true;
            continue;
        }
        if (!first) {
            kept += u';';
        }
        kept += item.text;
        first = false;
    }
    // ";PWD=x" leaves one empty item: nothing is left to show.
    if (dropped && kept.empty()) {
        return {};
    }
    return kept;
}

}  // namespace qvx::dao
