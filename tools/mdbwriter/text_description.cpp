#include "text_description.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace qvx::mdbwriter {

namespace {

using jet::format::ColumnType;

struct TypeName {
    std::string_view name;
    ColumnType type;
    bool sized;
};
constexpr TypeName kTypes[] = {
    {"Boolean", ColumnType::kBoolean, false},   {"Byte", ColumnType::kByte, false},
    {"Integer", ColumnType::kInteger, false},   {"Long", ColumnType::kLong, false},
    {"Currency", ColumnType::kCurrency, false}, {"Single", ColumnType::kSingle, false},
    {"Double", ColumnType::kDouble, false},     {"DateTime", ColumnType::kDateTime, false},
    {"Text", ColumnType::kText, true},          {"Memo", ColumnType::kMemo, false},
    {"OLE", ColumnType::kOle, false},           {"GUID", ColumnType::kGuid, false},
    {"Binary", ColumnType::kBinary, true},
};

class LineError {
  public:
    explicit LineError(size_t line) : line_(line) {}
    Status operator()(const std::string& what) const {
        return Status::Error(qvx::kErrNotSupported, "line " + std::to_string(line_) + ": " + what);
    }

  private:
    size_t line_;
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The first word and the rest.
std::pair<std::string_view, std::string_view> Split(std::string_view s) {
    s = Trim(s);
    const size_t sp = s.find_first_of(" \t");
    if (sp == std::string_view::npos)
        return {s, {}};
    return {s.substr(0, sp), Trim(s.substr(sp))};
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    for (auto [w, rest] = Split(s); !w.empty(); std::tie(w, rest) = Split(rest)) out.push_back(w);
    return out;
}

// UTF-8 to UTF-16; false on a malformed sequence.
bool Utf8ToUtf16(std::string_view s, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t n = 0;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        if (i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        i += n;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

bool ParseHex(std::string_view s, std::vector<uint8_t>* out) {
    if (s.size() % 2 != 0)
        return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        const auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 2)
            return false;
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

template <typename I>
bool ParseInt(std::string_view s, I* out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseDouble(std::string_view s, double* out) {
    if (s.empty())
        return false;
    const std::string z(s);
    char* end = nullptr;
    *out = std::strtod(z.c_str(), &end);
    return end == z.c_str() + z.size() && std::isfinite(*out);
}

// "-12.3456" as ten-thousandths, exactly.
bool ParseCurrency(std::string_view s, int64_t* out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string frac(dot == std::string_view::npos ? "" : s.substr(dot + 1));
    if (whole.empty() || frac.size() > 4)
        return false;
    frac.resize(4, '0');
    uint64_t w = 0, f = 0;
    if (!ParseInt(whole, &w) || !ParseInt(std::string_view(frac), &f))
        return false;
    // The negative range reaches one further than the positive one.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u);
    if (w > (limit - f) / 10000)
        return false;
    const uint64_t magnitude = w * 10000 + f;
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Days from 1899-12-30 to y-m-d (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

// "2024-01-31" or "2024-01-31 12:30:00" (time of day; dates before 1899-12-30
// count the time forward from midnight as Access does: -1.25 is 1899-12-29 06:00).
bool ParseDate(std::string_view s, double* out) {
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
    const std::string z(s);
    int used = 0;
    if (std::sscanf(z.c_str(), "%d-%u-%u%n", &y, &mo, &d, &used) != 3)
        return false;
    if (static_cast<size_t>(used) != z.size()) {
        int more = 0;
        if (std::sscanf(z.c_str() + used, " %u:%u:%u%n", &h, &mi, &se, &more) != 3 ||
            static_cast<size_t>(used + more) != z.size())
            return false;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59)
        return false;
    const double days = static_cast<double>(DaysFromCivil(y, mo, d));
    const double time = (h * 3600.0 + mi * 60.0 + se) / 86400.0;
    *out = days >= 0 ? days + time : days - time;
    return true;
}

bool ParseGuid(std::string_view s, qvx::Guid* out) {
    if (s.size() != 38 || s.front() != '{' || s.back() != '}')
        return false;
    std::string hex;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash != (s[i] == '-'))
            return false;
        if (!dash)
            hex.push_back(s[i]);
    }
    std::vector<uint8_t> b;
    if (!ParseHex(hex, &b))
        return false;
    // Data1, Data2 and Data3 are stored little-endian.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < 16; ++i) out->bytes[i] = b[order[i]];
    return true;
}

// One raw value token of a row line: a quoted string (kept unescaped), or
// a bare word; either may end in "*N" (repeat).
struct Token {
    std::string text;
    bool quoted = false;
    size_t repeat = 1;
};

bool ReadTokens(std::string_view s, std::vector<Token>* out, std::string* error) {
    out->clear();
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    for (;;) {
        skip();
        Token t;
        if (i < s.size() && s[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                const char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    t.text.push_back(c);
                    continue;
                }
                if (i >= s.size())
                    break;
                const char e = s[i++];
                switch (e) {
                    case 'n':
                        t.text.push_back('\n');
                        break;
                    case 't':
                        t.text.push_back('\t');
                        break;
                    case 'r':
                        t.text.push_back('\r');
                        break;
                    case '\\':
                    case '"':
                        t.text.push_back(e);
                        break;
                    default:
                        *error = "unknown escape in a text";
                        return false;
                }
            }
            if (!closed) {
                *error = "a text has no closing quote";
                return false;
            }
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != '*') t.text.push_back(s[i++]);
            t.text = std::string(Trim(t.text));
        }
        skip();
        if (i < s.size() && s[i] == '*') {
            ++i;
            std::string n;
            while (i < s.size() && s[i] != ',') n.push_back(s[i++]);
            if (!ParseInt(Trim(n), &t.repeat) || t.repeat > (size_t{1} << 30)) {
                *error = "a repeat count is not a number";
                return false;
            }
        }
        out->push_back(std::move(t));
        skip();
        if (i >= s.size())
            return true;
        if (s[i] != ',') {
            *error = "values are separated by commas";
            return false;
        }
        ++i;
    }
}

bool ToValue(const ColumnDef& c, const Token& t, Value* out, std::string* error) {
    auto fail = [&](const std::string& what) {
        *error = what + " for column " + std::string(c.name.begin(), c.name.end());
        return false;
    };
    if (!t.quoted && t.text == "null") {
        *out = std::monostate{};
        return true;
    }
    switch (c.type) {
        case ColumnType::kText:
        case ColumnType::kMemo: {
            if (!t.quoted)
                return fail("a text is quoted");
            std::u16string s, one;
            if (!Utf8ToUtf16(t.text, &one))
                return fail("a text is not UTF-8");
            for (size_t k = 0; k < t.repeat; ++k) s += one;
            *out = std::move(s);
            return true;
        }
        case ColumnType::kBinary:
        case ColumnType::kOle: {
            std::vector<uint8_t> one, all;
            if (t.quoted || t.text.rfind("0x", 0) != 0 || !ParseHex(t.text.substr(2), &one))
                return fail("binary values are written 0x and hex digits");
            for (size_t k = 0; k < t.repeat; ++k) all.insert(all.end(), one.begin(), one.end());
            *out = qvx::Binary{std::move(all)};
            return true;
        }
        default:
            break;
    }
    if (t.quoted || t.repeat != 1)
        return fail("only text and binary values are quoted or repeated");
    const std::string_view s = t.text;
    switch (c.type) {
        case ColumnType::kBoolean:
            if (s != "true" && s != "false")
                return fail("a Boolean is true or false");
            *out = s == "true";
            return true;
        case ColumnType::kByte: {
            uint8_t v = 0;
            if (!ParseInt(s, &v))
                return fail("a Byte is 0 to 255");
            *out = v;
            return true;
        }
        case ColumnType::kInteger: {
            int16_t v = 0;
            if (!ParseInt(s, &v))
                return fail("an Integer is -32768 to 32767");
            *out = v;
            return true;
        }
        case ColumnType::kLong: {
            int32_t v = 0;
            if (!ParseInt(s, &v))
                return fail("a Long is a 32-bit integer");
            *out = v;
            return true;
        }
        case ColumnType::kCurrency: {
            int64_t v = 0;
            if (!ParseCurrency(s, &v))
                return fail("a Currency has at most four decimals");
            *out = qvx::Currency{v};
            return true;
        }
        case ColumnType::kSingle: {
            // strtof rounds as the float type does, so FLT_MAX written in
            // full or in its shortest form reads the same.
            const std::string z(s);
            char* end = nullptr;
            const float f = std::strtof(z.c_str(), &end);
            if (z.empty() || end != z.c_str() + z.size() || !std::isfinite(f))
                return fail("a Single is a number");
            *out = f;
            return true;
        }
        case ColumnType::kDouble: {
            double d = 0;
            if (!ParseDouble(s, &d))
                return fail("a Double is a number");
            *out = d;
            return true;
        }
        case ColumnType::kDateTime: {
            double d = 0;
            if (!ParseDate(s, &d) && !ParseDouble(s, &d))
                return fail("a date is YYYY-MM-DD [HH:MM:SS] or a day number");
            *out = qvx::Date{d};
            return true;
        }
        case ColumnType::kGuid: {
            qvx::Guid g;
            if (!ParseGuid(s, &g))
                return fail("a GUID is {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
            *out = g;
            return true;
        }
        default:
            return fail("unknown type");
    }
}

bool ParseColumn(std::string_view rest, ColumnDef* out, std::string* error) {
    const auto w = Words(rest);
    if (w.size() < 2) {
        *error = "a column has a name and a type";
        return false;
    }
    if (!Utf8ToUtf16(w[0], &out->name)) {
        *error = "a name is not UTF-8";
        return false;
    }
    std::string_view type = w[1], size;
    if (const size_t open = type.find('('); open != std::string_view::npos) {
        if (type.back() != ')') {
            *error = "a size is written Text(50)";
            return false;
        }
        size = type.substr(open + 1, type.size() - open - 2);
        type = type.substr(0, open);
    }
    const TypeName* found = nullptr;
    for (const TypeName& t : kTypes)
        if (t.name == type)
            found = &t;
    if (!found) {
        *error = "unknown column type " + std::string(type);
        return false;
    }
    out->type = found->type;
    if (found->sized) {
        if (size.empty()) {
            out->size = 255;
        } else if (!ParseInt(size, &out->size)) {
            *error = "a size is a number";
            return false;
        }
    } else if (!size.empty()) {
        *error = "only Text and Binary have a size";
        return false;
    }
    for (size_t k = 2; k < w.size(); ++k) {
        if (w[k] == "required") {
            out->required = true;
        } else if (w[k] == "allowzerolength") {
            out->allowZeroLength = true;
        } else {
            *error = "unknown column option " + std::string(w[k]);
            return false;
        }
    }
    return true;
}

// "Table(Col,Col)": a table's name and its columns.
bool ParseTableColumns(std::string_view text, std::u16string* table,
                       std::vector<std::u16string>* columns) {
    const size_t open = text.find('(');
    if (open == std::string_view::npos || open == 0 || text.back() != ')')
        return false;
    if (!Utf8ToUtf16(text.substr(0, open), table))
        return false;
    // Every piece between commas names a column: "A,,B" and "A," do not.
    std::string_view list = text.substr(open + 1, text.size() - open - 2);
    for (;;) {
        const size_t comma = list.find(',');
        std::u16string column;
        if (!Utf8ToUtf16(Trim(list.substr(0, comma)), &column) || column.empty())
            return false;
        columns->push_back(std::move(column));
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// relationship NAME TABLE(COLS) FOREIGN(COLS) [options]
bool ParseRelationship(std::string_view rest, RelationshipDefinition* out, std::string* error) {
    const auto w = Words(rest);
    if (w.size() < 3 || !Utf8ToUtf16(w[0], &out->name) ||
        !ParseTableColumns(w[1], &out->table, &out->columns) ||
        !ParseTableColumns(w[2], &out->foreignTable, &out->foreignColumns)) {
        *error = "a relationship is NAME Table(Col,...) Foreign(Col,...) [options]";
        return false;
    }
    for (size_t k = 3; k < w.size(); ++k) {
        if (w[k] == "unique") {
            out->attributes |= 0x1;
        } else if (w[k] == "not-enforced") {
            out->attributes |= 0x2;
        } else if (w[k] == "cascade-updates") {
            out->attributes |= 0x100;
        } else if (w[k] == "cascade-deletes") {
            out->attributes |= 0x1000;
        } else {
            *error = "unknown relationship option " + std::string(w[k]);
            return false;
        }
    }
    return true;
}

bool ParseIndex(std::string_view rest, IndexDef* out, std::string* error) {
    const auto w = Words(rest);
    if (w.size() < 2) {
        *error = "an index has a name and columns";
        return false;
    }
    Utf8ToUtf16(w[0], &out->name);
    for (size_t k = 1; k < w.size(); ++k) {
        if (w[k] == "primary") {
            out->primary = true;
        } else if (w[k] == "unique") {
            out->unique = true;
        } else if (w[k] == "ignorenulls") {
            out->ignoreNulls = true;
        } else {
            IndexColumnDef c;
            std::string_view n = w[k];
            if (n.front() == '-') {
                c.descending = true;
                n.remove_prefix(1);
            }
            if (n.empty() || !Utf8ToUtf16(n, &c.column)) {
                *error = "an index column has a name";
                return false;
            }
            out->columns.push_back(std::move(c));
        }
    }
    return true;
}

// "jet3", "jet4" or "ace12" ... "ace17".
bool ParseVersion(std::string_view text, jet::format::Version* out) {
    using V = jet::format::Version;
    const std::pair<const char*, V> names[] = {
        {"jet3", V::kJet3},   {"jet4", V::kJet4},   {"ace12", V::kAce12}, {"ace14", V::kAce14},
        {"ace15", V::kAce15}, {"ace16", V::kAce16}, {"ace17", V::kAce17}};
    for (const auto& [name, v] : names)
        if (text == name) {
            *out = v;
            return true;
        }
    return false;
}

// "rc4|standard|agile" then "key=BITS", "hash=NAME", "spin=N", "chaining=cbc|cfb",
// "integrity=no" in any order.
bool ParseEncryption(std::string_view text, jet::format::OfficeEncryptionParams* out) {
    using jet::format::HashAlgorithm;
    using jet::format::OfficeScheme;
    jet::format::OfficeEncryptionParams p;
    auto [scheme, words] = Split(text);
    std::string_view rest = words;
    if (scheme == "rc4") {
        p.scheme = OfficeScheme::kRc4CryptoApi;
        p.keyBits = 128;
    } else if (scheme == "standard") {
        p.scheme = OfficeScheme::kStandard;
        p.keyBits = 128;
    } else if (scheme != "agile") {
        return false;
    }
    while (!rest.empty()) {
        auto [item, more] = Split(rest);
        rest = more;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
        uint32_t number = 0;
        const bool isNumber =
            std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc{};
        if (key == "key" && isNumber) {
            p.keyBits = number;
        } else if (key == "spin" && isNumber) {
            p.spinCount = number;
        } else if (key == "hash") {
            const std::pair<const char*, HashAlgorithm> hashes[] = {
                {"SHA1", HashAlgorithm::kSha1},     {"SHA256", HashAlgorithm::kSha256},
                {"SHA384", HashAlgorithm::kSha384}, {"SHA512", HashAlgorithm::kSha512},
                {"MD5", HashAlgorithm::kMd5}};
            bool known = false;
            for (const auto& [name, h] : hashes)
                if (value == name) {
                    p.hash = h;
                    known = true;
                }
            if (!known)
                return false;
        } else if (key == "chaining" && (value == "cbc" || value == "cfb")) {
            p.chaining = value == "cfb" ? jet::format::Chaining::kCfb8 : jet::format::Chaining::kCbc;
        } else if (key == "integrity" && value == "no") {
            p.dataIntegrity = false;
        } else {
            return false;
        }
    }
    *out = p;
    return true;
}

// A parameter's type by name: a column type's name (its code is the parameter's), or Value.
bool ParameterType(std::string_view name, int16_t* out) {
    if (name == "Value") {
        *out = 0;
        return true;
    }
    for (const TypeName& t : kTypes) {
        if (t.name == name) {
            *out = static_cast<int16_t>(t.type);
            return true;
        }
    }
    return false;
}

}  // namespace

Status ParseDescription(std::string_view text, Description* out) {
    Description d;
    DescribedTable* table = nullptr;
    QueryDefinition* query = nullptr;
    size_t lineNo = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNo;
        const LineError err(lineNo);
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        auto [word, rest] = Split(line);
        std::string error;
        auto u16 = [&](std::string_view s, std::u16string* o) { return Utf8ToUtf16(s, o); };
        if (word == "end") {
            if (!table && !query)
                return err("end without a table or query");
            table = nullptr;
            query = nullptr;
            continue;
        }
        if (table) {
            if (word == "column") {
                if (!table->rows.empty())
                    return err("columns come before rows");
                ColumnDef c;
                if (!ParseColumn(rest, &c, &error))
                    return err(error);
                table->definition.columns.push_back(std::move(c));
            } else if (word == "description" || word == "column-description" ||
                       word == "default" || word == "validation" || word == "validation-text") {
                auto& columns = table->definition.columns;
                std::u16string* target = word == "description" ? &table->definition.description
                                         : columns.empty()     ? nullptr
                                         : word == "column-description"
                                             ? &columns.back().description
                                         : word == "default"    ? &columns.back().defaultValue
                                         : word == "validation" ? &columns.back().validationRule
                                                                : &columns.back().validationText;
                if (target == nullptr)
                    return err(std::string(word) + " follows the column it is for");
                if (rest.empty() || !u16(rest, target))
                    return err(std::string(word) + " gives a text");
            } else if (word == "index") {
                IndexDef ix;
                if (!ParseIndex(rest, &ix, &error))
                    return err(error);
                table->definition.indexes.push_back(std::move(ix));
            } else if (word == "row") {
                std::vector<Token> tokens;
                if (!ReadTokens(rest, &tokens, &error))
                    return err(error);
                const auto& cols = table->definition.columns;
                if (tokens.size() != cols.size())
                    return err("a row has " + std::to_string(cols.size()) + " values");
                std::vector<Value> row(cols.size());
                for (size_t i = 0; i < cols.size(); ++i)
                    if (!ToValue(cols[i], tokens[i], &row[i], &error))
                        return err(error);
                table->rows.push_back(std::move(row));
            } else {
                return err("a table holds column, index, row and property lines");
            }
            continue;
        }
        if (query) {
            // "EXPR [AS alias]" of column, value, rowheading and pivot lines.
            auto aliased = [&](std::string_view item, QueryColumn* c) {
                std::string_view expr = item, alias;
                if (const size_t as = item.rfind(" AS "); as != std::string_view::npos) {
                    expr = Trim(item.substr(0, as));
                    alias = Trim(item.substr(as + 4));
                }
                return !expr.empty() && u16(expr, &c->expression) && u16(alias, &c->alias);
            };
            if (word == "value" || word == "rowheading" || word == "pivot") {
                // Crosstab parts: the value (flag 0), a row heading and the column heading,
                // each heading grouped too (flags 2 and 1).
                QueryColumn c;
                if (!aliased(rest, &c))
                    return err(std::string(word) + " gives an expression");
                c.flag = word == "value" ? 0 : word == "pivot" ? 1 : 2;
                if (c.flag != 0)
                    query->groupBy.push_back({c.expression, c.flag});
                query->columns.push_back(std::move(c));
                query->type = 6;
            } else if (word == "join") {
                // join inner|left|right LEFT RIGHT condition
                auto [kind, afterKind] = Split(rest);
                auto [left, afterLeft] = Split(afterKind);
                auto [right, condition] = Split(afterLeft);
                QueryJoin j;
                j.kind = kind == "inner" ? 1 : kind == "left" ? 2 : kind == "right" ? 3 : 0;
                if (j.kind == 0 || left.empty() || right.empty() || condition.empty() ||
                    !u16(left, &j.left) || !u16(right, &j.right) || !u16(condition, &j.condition))
                    return err("join gives inner, left or right, two tables and a condition");
                query->joins.push_back(std::move(j));
            } else if (word == "group") {
                QueryGroup g;
                if (rest.empty() || !u16(rest, &g.expression))
                    return err("group gives an expression");
                query->groupBy.push_back(std::move(g));
            } else if (word == "having") {
                if (rest.empty() || !u16(rest, &query->having))
                    return err("having gives a condition");
            } else if (word == "parameter") {
                // parameter NAME TYPE: the name may hold spaces, the type is the last word.
                const size_t cut = rest.find_last_of(" \t");
                QueryParameter p;
                const bool typed = cut != std::string_view::npos &&
                                   ParameterType(Trim(rest.substr(cut + 1)), &p.type);
                if (!typed || Trim(rest.substr(0, cut)).empty() || !u16(Trim(rest.substr(0, cut)), &p.name))
                    return err("parameter gives a name and a type (Text, Long, Double, DateTime, ...)");
                query->parameters.push_back(std::move(p));
            } else if (word == "union") {
                // union [all] SELECT ...: the first line the first part, the second the second.
                std::string_view select = rest;
                const bool all = select.substr(0, 4) == "all ";
                if (all)
                    select = Trim(select.substr(4));
                std::u16string* part = query->unionFirst.empty() ? &query->unionFirst : &query->unionSecond;
                if (select.empty() || !query->unionSecond.empty() || (all && part == &query->unionFirst) ||
                    !u16(select, part))
                    return err("a union has two union lines, the second may say all");
                query->unionAll = query->unionAll || all;
                query->type = 9;
            } else if (word == "top") {
                const std::vector<std::string_view> words = Words(rest);
                double n = 0;
                if (words.empty() || words.size() > 2 || !ParseDouble(words[0], &n) || n < 1 ||
                    n != static_cast<int32_t>(n) || (words.size() == 2 && words[1] != "percent"))
                    return err("top gives a whole number and optionally percent");
                query->top = static_cast<int32_t>(n);
                query->topPercent = words.size() == 2;
            } else if (word == "in") {
                // in PATH: the tables are another database's.
                if (rest.empty() || !u16(rest, &query->remoteDatabase))
                    return err("in gives a database's path");
            } else if (word == "from") {
                std::u16string t;
                if (rest.empty() || !u16(rest, &t))
                    return err("from names a table");
                query->tables.push_back(std::move(t));
            } else if (word == "column") {
                QueryColumn c;
                if (!aliased(rest, &c))
                    return err("column gives an expression");
                query->columns.push_back(std::move(c));
            } else if (word == "where") {
                if (rest.empty() || !u16(rest, &query->where))
                    return err("where gives a condition");
            } else if (word == "order") {
                QueryOrder o;
                std::string_view expr = rest;
                if (expr.size() > 5 && expr.substr(expr.size() - 5) == " desc") {
                    o.descending = true;
                    expr = Trim(expr.substr(0, expr.size() - 5));
                }
                if (expr.empty() || !u16(expr, &o.expression))
                    return err("order gives an expression");
                query->orderBy.push_back(std::move(o));
            } else if (word == "distinct" && rest.empty()) {
                query->distinct = true;
            } else {
                return err("a query holds from, join, column, where, group, having, order, "
                           "distinct, top, parameter, value, rowheading, pivot, union and in lines");
            }
            continue;
        }
        if (word == "password") {
            if (!u16(rest, &d.options.password))
                return err("a password is UTF-8");
        } else if (word == "version") {
            if (!ParseVersion(rest, &d.options.version))
                return err("version is jet3, jet4 or ace12 to ace17");
        } else if (word == "encrypt") {
            jet::format::OfficeEncryptionParams params;
            if (!ParseEncryption(rest, &params))
                return err("encrypt gives rc4, standard or agile and key=, hash=, spin=, "
                           "chaining=, integrity=no");
            d.options.encryption = params;
        } else if (word == "created") {
            double date = 0;
            if (!ParseDate(rest, &date) && !ParseDouble(rest, &date))
                return err("created gives a date");
            d.options.creationDate = date;
        } else if (word == "table") {
            d.tables.emplace_back();
            table = &d.tables.back();
            if (rest.empty() || !u16(rest, &table->definition.name))
                return err("a table has a name");
        } else if (word == "relationship") {
            RelationshipDefinition relationship;
            if (!ParseRelationship(rest, &relationship, &error))
                return err(error);
            d.relationships.push_back(std::move(relationship));
        } else if (word == "query") {
            d.queries.emplace_back();
            query = &d.queries.back();
            if (rest.empty() || !u16(rest, &query->name))
                return err("a query has a name");
        } else {
            return err("unknown line: " + std::string(word));
        }
    }
    if (table || query)
        return LineError(lineNo)("the last table or query has no end line");
    *out = std::move(d);
    return Status::Ok();
}

Status WriteDescription(const Description& description, const std::string& path) {
    std::unique_ptr<Writer> w;
    QVX_RETURN_IF_ERROR(Writer::Create(path, description.options, &w));
    for (const DescribedTable& t : description.tables) {
        TableHandle h = 0;
        QVX_RETURN_IF_ERROR(w->AddTable(t.definition, &h));
        for (const auto& row : t.rows) QVX_RETURN_IF_ERROR(w->AddRow(h, row));
    }
    for (const QueryDefinition& q : description.queries) QVX_RETURN_IF_ERROR(w->AddQuery(q));
    for (const RelationshipDefinition& r : description.relationships)
        QVX_RETURN_IF_ERROR(w->AddRelationship(r));
    return w->Finish();
}

}  // namespace qvx::mdbwriter
