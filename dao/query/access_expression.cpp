#include "query/access_expression.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "backend/unicode.h"
#include "query/stored_query.h"

namespace qvx::dao::query {
namespace {

constexpr int32_t kErrSyntaxInExpression = 3075;

enum class TokenKind { kEnd, kName, kBracketName, kNumber, kText, kDate, kSymbol };

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::u16string text;
    double number = 0;
    bool isInteger = false;
};

bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c >= 0x80;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

class Parser {
  public:
    explicit Parser(const std::u16string& text) : text_(text) {}

    Status Parse(std::unique_ptr<Expression>* out) {
        QVX_RETURN_IF_ERROR(Advance());
        QVX_RETURN_IF_ERROR(ParseImp(out));
        if (token_.kind != TokenKind::kEnd) {
            return Fail("unexpected " + Utf8FromUtf16(token_.text));
        }
        return Status::Ok();
    }

  private:
    Status Fail(const std::string& why) const {
        // The text is the file's: only its start goes into the message.
        constexpr size_t kShown = 200;
        const std::string shown = Utf8FromUtf16(text_.substr(0, kShown)) +
                                  (text_.size() > kShown ? "..." : "");
        return Status::Error(kErrSyntaxInExpression,
                             "Syntax error in query expression '" + shown + "': " + why + ".");
    }

    bool IsWord(const char16_t* word) const {
        return token_.kind == TokenKind::kName && SameName(token_.text, word);
    }
    bool IsSymbol(const char16_t* symbol) const {
        return token_.kind == TokenKind::kSymbol && token_.text == symbol;
    }

    Status Advance() {
        while (at_ < text_.size() && (text_[at_] == u' ' || text_[at_] == u'\t' ||
                                      text_[at_] == u'\r' || text_[at_] == u'\n')) {
            ++at_;
        }
        token_ = Token();
        if (at_ >= text_.size()) {
            return Status::Ok();
        }
        const char16_t c = text_[at_];
        if (c == u'[') {
            const size_t end = text_.find(u']', at_ + 1);
            if (end == std::u16string::npos) {
                return Fail("a name in brackets has no closing bracket");
            }
            token_.kind = TokenKind::kBracketName;
            token_.text = text_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            return Status::Ok();
        }
        if (c == u'"' || c == u'\'') {
            std::u16string value;
            size_t i = at_ + 1;
            for (;;) {
                if (i >= text_.size()) {
                    return Fail("a text has no closing quote");
                }
                if (text_[i] == c) {
                    if (i + 1 < text_.size() && text_[i + 1] == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += text_[i++];
            }
            token_.kind = TokenKind::kText;
            token_.text = std::move(value);
            at_ = i + 1;
            return Status::Ok();
        }
        if (c == u'#') {
            const size_t end = text_.find(u'#', at_ + 1);
            if (end == std::u16string::npos) {
                return Fail("a date has no closing #");
            }
            token_.kind = TokenKind::kDate;
            token_.text = text_.substr(at_ + 1, end - at_ - 1);
            if (!ParseDateLiteral(token_.text, &token_.number)) {
                return Fail("#" + Utf8FromUtf16(token_.text) + "# is no date");
            }
            at_ = end + 1;
            return Status::Ok();
        }
        if (IsDigit(c) || (c == u'.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) {
            size_t i = at_;
            bool integer = true;
            while (i < text_.size() && IsDigit(text_[i])) {
                ++i;
            }
            if (i < text_.size() && text_[i] == u'.') {
                integer = false;
                ++i;
                while (i < text_.size() && IsDigit(text_[i])) {
                    ++i;
                }
            }
            if (i < text_.size() && (text_[i] == u'e' || text_[i] == u'E')) {
                size_t j = i + 1;
                if (j < text_.size() && (text_[j] == u'+' || text_[j] == u'-')) {
                    ++j;
                }
                if (j < text_.size() && IsDigit(text_[j])) {
                    integer = false;
                    i = j;
                    while (i < text_.size() && IsDigit(text_[i])) {
                        ++i;
                    }
                }
            }
            token_.kind = TokenKind::kNumber;
            token_.text = text_.substr(at_, i - at_);
            token_.number = std::strtod(Utf8FromUtf16(token_.text).c_str(), nullptr);
            token_.isInteger = integer && token_.number <= 2147483647.0;
            at_ = i;
            return Status::Ok();
        }
        if (IsNameChar(c)) {
            size_t i = at_;
            while (i < text_.size() && IsNameChar(text_[i])) {
                ++i;
            }
            token_.kind = TokenKind::kName;
            token_.text = text_.substr(at_, i - at_);
            at_ = i;
            return Status::Ok();
        }
        static const char16_t* const kSymbols[] = {u"<=", u">=", u"<>", u"=", u"<", u">",
                                                   u"+",  u"-",  u"*",  u"/", u"\\", u"^",
                                                   u"&",  u"(",  u")",  u",", u".", u"!"};
        for (const char16_t* symbol : kSymbols) {
            const std::u16string_view view(symbol);
            if (text_.compare(at_, view.size(), view) == 0) {
                token_.kind = TokenKind::kSymbol;
                token_.text = symbol;
                at_ += view.size();
                return Status::Ok();
            }
        }
        return Fail("the character '" + Utf8FromUtf16(std::u16string(1, c)) +
                    "' has no meaning here");
    }

    static std::unique_ptr<Expression> Binary(const std::u16string& op,
                                              std::unique_ptr<Expression> left,
                                              std::unique_ptr<Expression> right) {
        auto node = std::make_unique<Expression>();
        node->kind = Expression::Kind::kBinary;
        node->text = op;
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return node;
    }

    // Levels of operators that take two operands, loosest first.
    template <typename Next>
    Status ParseLevel(std::unique_ptr<Expression>* out, std::initializer_list<const char16_t*> words,
                      Next next) {
        QVX_RETURN_IF_ERROR((this->*next)(out));
        for (;;) {
            const char16_t* matched = nullptr;
            for (const char16_t* word : words) {
                if ((IsDigit(word[0]) || (word[0] >= u'A' && word[0] <= u'Z')) ? IsWord(word)
                                                                               : IsSymbol(word)) {
                    matched = word;
                }
            }
            if (matched == nullptr) {
                return Status::Ok();
            }
            QVX_RETURN_IF_ERROR(Advance());
            std::unique_ptr<Expression> right;
            QVX_RETURN_IF_ERROR((this->*next)(&right));
            *out = Binary(matched, std::move(*out), std::move(right));
        }
    }

    Status ParseImp(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"Imp"}, &Parser::ParseEqv);
    }
    Status ParseEqv(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"Eqv"}, &Parser::ParseXor);
    }
    Status ParseXor(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"Xor"}, &Parser::ParseOr);
    }
    Status ParseOr(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"Or"}, &Parser::ParseAnd);
    }
    Status ParseAnd(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"And"}, &Parser::ParseNot);
    }
    Status ParseNot(std::unique_ptr<Expression>* out) {
        if (IsWord(u"Not")) {
            QVX_RETURN_IF_ERROR(Advance());
            auto node = std::make_unique<Expression>();
            node->kind = Expression::Kind::kUnary;
            node->text = u"Not";
            node->args.emplace_back();
            QVX_RETURN_IF_ERROR(Nested(&node->args.back(), &Parser::ParseNot));
            *out = std::move(node);
            return Status::Ok();
        }
        return ParseComparison(out);
    }

    Status ParseComparison(std::unique_ptr<Expression>* out) {
        QVX_RETURN_IF_ERROR(ParseConcat(out));
        for (;;) {
            bool negated = false;
            if (IsWord(u"Not")) {
                negated = true;
                QVX_RETURN_IF_ERROR(Advance());
                if (!IsWord(u"Like") && !IsWord(u"Between") && !IsWord(u"In")) {
                    return Fail("Not here is followed by Like, Between or In");
                }
            }
            if (IsWord(u"Is")) {
                QVX_RETURN_IF_ERROR(Advance());
                auto node = std::make_unique<Expression>();
                node->kind = Expression::Kind::kIsNull;
                if (IsWord(u"Not")) {
                    node->negated = true;
                    QVX_RETURN_IF_ERROR(Advance());
                }
                if (!IsWord(u"Null")) {
                    return Fail("Is is followed by Null or Not Null");
                }
                QVX_RETURN_IF_ERROR(Advance());
                node->args.push_back(std::move(*out));
                *out = std::move(node);
                continue;
            }
            if (IsWord(u"Between")) {
                QVX_RETURN_IF_ERROR(Advance());
                auto node = std::make_unique<Expression>();
                node->kind = Expression::Kind::kBetween;
                node->negated = negated;
                node->args.push_back(std::move(*out));
                node->args.emplace_back();
                QVX_RETURN_IF_ERROR(ParseConcat(&node->args.back()));
                if (!IsWord(u"And")) {
                    return Fail("Between has no And");
                }
                QVX_RETURN_IF_ERROR(Advance());
                node->args.emplace_back();
                QVX_RETURN_IF_ERROR(ParseConcat(&node->args.back()));
                *out = std::move(node);
                continue;
            }
            if (IsWord(u"In")) {
                QVX_RETURN_IF_ERROR(Advance());
                auto node = std::make_unique<Expression>();
                node->kind = Expression::Kind::kIn;
                node->negated = negated;
                node->args.push_back(std::move(*out));
                if (!IsSymbol(u"(")) {
                    return Fail("In is followed by a list in parentheses");
                }
                if (AtSubquery()) {
                    node->args.emplace_back();
                    QVX_RETURN_IF_ERROR(TakeSubquery(u"", &node->args.back()));
                    *out = std::move(node);
                    continue;
                }
                QVX_RETURN_IF_ERROR(Advance());
                for (;;) {
                    node->args.emplace_back();
                    QVX_RETURN_IF_ERROR(ParseConcat(&node->args.back()));
                    if (IsSymbol(u",")) {
                        QVX_RETURN_IF_ERROR(Advance());
                        continue;
                    }
                    if (!IsSymbol(u")")) {
                        return Fail("an In list has no closing parenthesis");
                    }
                    QVX_RETURN_IF_ERROR(Advance());
                    break;
                }
                *out = std::move(node);
                continue;
            }
            std::u16string op;
            if (IsWord(u"Like")) {
                op = u"Like";
            } else {
                for (const char16_t* symbol : {u"=", u"<>", u"<", u">", u"<=", u">="}) {
                    if (IsSymbol(symbol)) {
                        op = symbol;
                    }
                }
            }
            if (op.empty()) {
                return Status::Ok();
            }
            QVX_RETURN_IF_ERROR(Advance());
            std::unique_ptr<Expression> right;
            std::u16string quantifier;
            if (op != u"Like" && (IsWord(u"Any") || IsWord(u"Some") || IsWord(u"All"))) {
                quantifier = IsWord(u"All") ? u"All" : u"Any";
                QVX_RETURN_IF_ERROR(Advance());
                if (!IsSymbol(u"(") || !AtSubquery()) {
                    return Fail(Utf8FromUtf16(quantifier) + " is followed by a SELECT in parentheses");
                }
                QVX_RETURN_IF_ERROR(TakeSubquery(quantifier, &right));
            } else {
                QVX_RETURN_IF_ERROR(ParseConcat(&right));
            }
            *out = Binary(op, std::move(*out), std::move(right));
            if (negated) {
                auto node = std::make_unique<Expression>();
                node->kind = Expression::Kind::kUnary;
                node->text = u"Not";
                node->args.push_back(std::move(*out));
                *out = std::move(node);
            }
        }
    }

    Status ParseConcat(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"&"}, &Parser::ParseAdditive);
    }
    Status ParseAdditive(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"+", u"-"}, &Parser::ParseMod);
    }
    Status ParseMod(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"Mod"}, &Parser::ParseIntegerDivision);
    }
    Status ParseIntegerDivision(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"\\"}, &Parser::ParseMultiplicative);
    }
    Status ParseMultiplicative(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"*", u"/"}, &Parser::ParseUnary);
    }
    Status ParseUnary(std::unique_ptr<Expression>* out) {
        if (IsSymbol(u"-") || IsSymbol(u"+")) {
            auto node = std::make_unique<Expression>();
            node->kind = Expression::Kind::kUnary;
            node->text = token_.text;
            QVX_RETURN_IF_ERROR(Advance());
            node->args.emplace_back();
            QVX_RETURN_IF_ERROR(Nested(&node->args.back(), &Parser::ParseUnary));
            *out = std::move(node);
            return Status::Ok();
        }
        return ParsePower(out);
    }
    Status ParsePower(std::unique_ptr<Expression>* out) {
        return ParseLevel(out, {u"^"}, &Parser::ParsePrimary);
    }

    // A damaged file's text must not run the parser (or later walks of the tree) out of
    // stack: Access's own limit on nesting is far below this.
    template <typename Parse>
    Status Nested(std::unique_ptr<Expression>* out, Parse parse) {
        constexpr int kMaxDepth = 200;
        if (++depth_ > kMaxDepth) {
            --depth_;
            return Fail("the expression nests too deeply");
        }
        const Status status = (this->*parse)(out);
        --depth_;
        return status;
    }

    Status ParsePrimary(std::unique_ptr<Expression>* out) {
        return Nested(out, &Parser::ParsePrimaryAtDepth);
    }

    Status ParsePrimaryAtDepth(std::unique_ptr<Expression>* out) {
        auto node = std::make_unique<Expression>();
        switch (token_.kind) {
            case TokenKind::kEnd:
                return Fail("the expression ends early");
            case TokenKind::kNumber:
                node->kind = Expression::Kind::kNumber;
                node->number = token_.number;
                node->isInteger = token_.isInteger;
                QVX_RETURN_IF_ERROR(Advance());
                break;
            case TokenKind::kText:
                node->kind = Expression::Kind::kText;
                node->text = token_.text;
                QVX_RETURN_IF_ERROR(Advance());
                break;
            case TokenKind::kDate:
                node->kind = Expression::Kind::kDate;
                node->number = token_.number;
                QVX_RETURN_IF_ERROR(Advance());
                break;
            case TokenKind::kSymbol:
                if (IsSymbol(u"*")) {
                    node->kind = Expression::Kind::kStar;
                    QVX_RETURN_IF_ERROR(Advance());
                    break;
                }
                if (!IsSymbol(u"(")) {
                    return Fail("unexpected " + Utf8FromUtf16(token_.text));
                }
                if (AtSubquery()) {
                    return TakeSubquery(u"", out);
                }
                QVX_RETURN_IF_ERROR(Advance());
                QVX_RETURN_IF_ERROR(ParseImp(out));
                if (!IsSymbol(u")")) {
                    return Fail("a parenthesis is not closed");
                }
                return Advance();
            case TokenKind::kName:
            case TokenKind::kBracketName: {
                const bool bracketed = token_.kind == TokenKind::kBracketName;
                std::u16string first = token_.text;
                QVX_RETURN_IF_ERROR(Advance());
                if (!bracketed && (SameName(first, u"True") || SameName(first, u"Yes") ||
                                   SameName(first, u"On"))) {
                    node->kind = Expression::Kind::kBoolean;
                    node->number = -1;
                    break;
                }
                if (!bracketed && (SameName(first, u"False") || SameName(first, u"No") ||
                                   SameName(first, u"Off"))) {
                    node->kind = Expression::Kind::kBoolean;
                    break;
                }
                if (!bracketed && SameName(first, u"Null")) {
                    node->kind = Expression::Kind::kNull;
                    break;
                }
                if (!bracketed && SameName(first, u"Exists") && IsSymbol(u"(") && AtSubquery()) {
                    node->kind = Expression::Kind::kExists;
                    node->args.emplace_back();
                    QVX_RETURN_IF_ERROR(TakeSubquery(u"", &node->args.back()));
                    break;
                }
                if (!bracketed && IsSymbol(u"(")) {
                    node->kind = Expression::Kind::kCall;
                    node->text = first;
                    QVX_RETURN_IF_ERROR(Advance());
                    if (IsSymbol(u")")) {
                        QVX_RETURN_IF_ERROR(Advance());
                        break;
                    }
                    for (;;) {
                        node->args.emplace_back();
                        QVX_RETURN_IF_ERROR(ParseImp(&node->args.back()));
                        if (IsSymbol(u",")) {
                            QVX_RETURN_IF_ERROR(Advance());
                            continue;
                        }
                        if (!IsSymbol(u")")) {
                            return Fail("the arguments of " + Utf8FromUtf16(first) +
                                        " are not closed");
                        }
                        QVX_RETURN_IF_ERROR(Advance());
                        break;
                    }
                    break;
                }
                if (IsSymbol(u".") || IsSymbol(u"!")) {
                    QVX_RETURN_IF_ERROR(Advance());
                    if (IsSymbol(u"*")) {
                        node->kind = Expression::Kind::kStar;
                        node->table = first;
                        QVX_RETURN_IF_ERROR(Advance());
                        break;
                    }
                    if (token_.kind != TokenKind::kName && token_.kind != TokenKind::kBracketName) {
                        return Fail("a name follows " + Utf8FromUtf16(first) + ".");
                    }
                    node->kind = Expression::Kind::kColumn;
                    node->table = first;
                    node->name = token_.text;
                    QVX_RETURN_IF_ERROR(Advance());
                    if (IsSymbol(u".") || IsSymbol(u"!")) {
                        return Fail("a name of more than two parts");
                    }
                    break;
                }
                node->kind = Expression::Kind::kColumn;
                node->name = first;
                break;
            }
        }
        *out = std::move(node);
        return Status::Ok();
    }

    // At "(": whether a SELECT statement follows it.
    bool AtSubquery() const {
        size_t i = at_;
        while (i < text_.size() && (text_[i] == u' ' || text_[i] == u'\t' || text_[i] == u'\r' ||
                                    text_[i] == u'\n')) {
            ++i;
        }
        return i + 6 <= text_.size() && SameName(text_.substr(i, 6), u"SELECT") &&
               (i + 6 == text_.size() || !IsNameChar(text_[i + 6]));
    }

    // At "(" before a SELECT: the statement's text to the parenthesis that closes it (quotes,
    // brackets and dates skipped), as a kSubquery; the token after it is current.
    Status TakeSubquery(const std::u16string& quantifier, std::unique_ptr<Expression>* out) {
        size_t begin = at_;
        while (text_[begin] != u'S' && text_[begin] != u's') {
            ++begin;  // the spaces before SELECT, which AtSubquery found
        }
        int depth = 1;
        size_t i = at_;
        for (; i < text_.size(); ++i) {
            const char16_t c = text_[i];
            if (c == u'[' || c == u'"' || c == u'\'' || c == u'#') {
                const char16_t close = c == u'[' ? u']' : c;
                const size_t end = text_.find(close, i + 1);
                if (end == std::u16string::npos) {
                    return Fail("a subquery's quote or bracket is not closed");
                }
                i = end;  // a doubled quote is two quoted texts here: the same span
                continue;
            }
            if (c == u'(') {
                ++depth;
            } else if (c == u')' && --depth == 0) {
                break;
            }
        }
        if (depth != 0) {
            return Fail("a subquery's parenthesis is not closed");
        }
        auto node = std::make_unique<Expression>();
        node->kind = Expression::Kind::kSubquery;
        node->text = text_.substr(begin, i - begin);
        node->name = quantifier;
        at_ = i + 1;
        QVX_RETURN_IF_ERROR(Advance());
        *out = std::move(node);
        return Status::Ok();
    }

    const std::u16string& text_;
    size_t at_ = 0;
    Token token_;
    int depth_ = 0;
};

}  // namespace

int64_t AutomationDay(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;  // 1970-01-01 is day 25569
}

Status ParseExpression(const std::u16string& text, std::unique_ptr<Expression>* out) {
    out->reset();
    Parser parser(text);
    return parser.Parse(out);
}

bool ParseDateLiteral(const std::u16string& text, double* oaDate) {
    const std::string s = Utf8FromUtf16(text);
    int numbers[6] = {0, 0, 0, 0, 0, 0};
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < s.size() && s[at] == ' ') {
            ++at;
        }
    };
    auto number = [&](int* value) {
        skipSpace();
        if (at >= s.size() || s[at] < '0' || s[at] > '9') {
            return false;
        }
        *value = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9' && *value < 100000) {
            *value = *value * 10 + (s[at++] - '0');
        }
        return true;
    };
    bool hasDate = false;
    double days = 0;
    skipSpace();
    const size_t start = at;
    int first = 0;
    if (!number(&first)) {
        return false;
    }
    if (at < s.size() && (s[at] == '/' || s[at] == '-')) {
        const char separator = s[at++];
        if (!number(&numbers[1]) || at >= s.size() || s[at] != separator) {
            return false;
        }
        ++at;
        if (!number(&numbers[2])) {
            return false;
        }
        int year = 0;
        int month = 0;
        int day = 0;
        if (separator == '-' || first > 31) {  // ISO order
            year = first;
            month = numbers[1];
            day = numbers[2];
        } else {  // US order, as Access SQL takes it
            month = first;
            day = numbers[1];
            year = numbers[2];
        }
        if (year < 100) {
            year += year < 30 ? 2000 : 1900;
        }
        if (month < 1 || month > 12 || day < 1 || day > 31 || year > 9999) {
            return false;
        }
        days = static_cast<double>(AutomationDay(year, month, day));
        hasDate = true;
    } else {
        at = start;
    }
    skipSpace();
    double time = 0;
    if (at < s.size()) {
        int hour = 0;
        int minute = 0;
        int second = 0;
        if (!number(&hour) || at >= s.size() || s[at] != ':') {
            return false;
        }
        ++at;
        if (!number(&minute)) {
            return false;
        }
        if (at < s.size() && s[at] == ':') {
            ++at;
            if (!number(&second)) {
                return false;
            }
        }
        skipSpace();
        if (at < s.size()) {
            const std::string rest = s.substr(at);
            const bool pm = rest == "PM" || rest == "pm" || rest == "P" || rest == "p";
            const bool am = rest == "AM" || rest == "am" || rest == "A" || rest == "a";
            if (!pm && !am) {
                return false;
            }
            if (hour < 1 || hour > 12) {
                return false;
            }
            hour = hour % 12 + (pm ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59) {
            return false;
        }
        time = (hour * 3600 + minute * 60 + second) / 86400.0;
    } else if (!hasDate) {
        return false;
    }
    // Before 1899-12-30 the fraction counts forward from the day, as automation dates do.
    *oaDate = days >= 0 ? days + time : days - time;
    return true;
}

}  // namespace qvx::dao::query
