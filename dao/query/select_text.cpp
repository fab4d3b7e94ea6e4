#include "query/select_text.h"

#include <utility>

#include "backend/unicode.h"

namespace qvx::dao::query {
namespace {

constexpr int32_t kErrSyntax = 3075;

Status Fail(const std::u16string& queryName, const std::string& why) {
    return Status::Error(kErrSyntax, "Syntax error in the SQL of query '" +
                                         Utf8FromUtf16(queryName) + "': " + why + ".");
}

bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c >= 0x80;
}

// A piece of statement text: a word, a bracketed name, a quoted text or #date#, or a symbol.
struct Token {
    enum class Kind { kWord, kName, kLiteral, kSymbol } kind = Kind::kSymbol;
    size_t begin = 0;
    size_t end = 0;
    int depth = 0;  // parentheses around it
    std::u16string text;  // a word or name
};

Status Tokenize(const std::u16string& queryName, const std::u16string& s,
                std::vector<Token>* out) {
    int depth = 0;
    for (size_t i = 0; i < s.size();) {
        const char16_t c = s[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
            continue;
        }
        Token token;
        token.begin = i;
        token.depth = depth;
        if (c == u'[' || c == u'"' || c == u'\'' || c == u'#') {
            const char16_t close = c == u'[' ? u']' : c;
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= s.size()) return Fail(queryName, "a quote or bracket is not closed");
                if (s[j] == close) {
                    if (close != u']' && close != u'#' && j + 1 < s.size() && s[j + 1] == close) {
                        ++j;  // a doubled quote
                        continue;
                    }
                    break;
                }
            }
            token.kind = c == u'[' ? Token::Kind::kName : Token::Kind::kLiteral;
            token.text = s.substr(i + 1, j - i - 1);
            i = j + 1;
        } else if (IsWordChar(c)) {
            size_t j = i;
            while (j < s.size() && IsWordChar(s[j])) ++j;
            token.kind = Token::Kind::kWord;
            token.text = s.substr(i, j - i);
            i = j;
        } else {
            token.kind = Token::Kind::kSymbol;
            token.text = std::u16string(1, c);
            if (c == u'(') ++depth;
            if (c == u')') {
                if (--depth < 0) return Fail(queryName, "a parenthesis closes none");
                token.depth = depth;
            }
            ++i;
        }
        token.end = i;
        out->push_back(std::move(token));
    }
    if (depth != 0) return Fail(queryName, "a parenthesis is not closed");
    return Status::Ok();
}

bool IsWord(const Token& token, const char16_t* word) {
    return token.kind == Token::Kind::kWord && SameName(token.text, word);
}

std::u16string Trimmed(const std::u16string& text) {
    size_t begin = 0;
    size_t end = text.size();
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u';'; };
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The text from token `first` to before token `last`.
std::u16string Between(const std::u16string& s, const std::vector<Token>& tokens, size_t first,
                       size_t last) {
    if (first >= last) return {};
    return Trimmed(s.substr(tokens[first].begin, tokens[last - 1].end - tokens[first].begin));
}

// Splits tokens [first, last) at depth-0 commas.
std::vector<std::pair<size_t, size_t>> Items(const std::vector<Token>& tokens, size_t first,
                                             size_t last, int depth) {
    std::vector<std::pair<size_t, size_t>> items;
    size_t start = first;
    for (size_t i = first; i < last; ++i) {
        if (tokens[i].kind == Token::Kind::kSymbol && tokens[i].text == u"," &&
            tokens[i].depth == depth) {
            items.push_back({start, i});
            start = i + 1;
        }
    }
    if (start < last) items.push_back({start, last});
    return items;
}

// FROM: tables, joins and parenthesised joins, as stored rows would give them.
class FromParser {
  public:
    FromParser(const std::u16string& queryName, const std::u16string& s,
               const std::vector<Token>& tokens, QueryDefinition* out)
        : queryName_(queryName), s_(s), tokens_(tokens), out_(out) {}

    Status Parse(size_t first, size_t last) {
        for (const auto& [begin, end] : Items(tokens_, first, last, tokens_[first].depth)) {
            at_ = begin;
            end_ = end;
            std::u16string reference;
            QVX_RETURN_IF_ERROR(ParseJoined(&reference));
            if (at_ != end_) return Fail(queryName_, "FROM holds what is no table or join");
        }
        return Status::Ok();
    }

  private:
    // item { [INNER|LEFT [OUTER]|RIGHT [OUTER]] JOIN item ON condition }
    Status ParseJoined(std::u16string* reference) {
        QVX_RETURN_IF_ERROR(ParseItem(reference));
        for (;;) {
            if (at_ >= end_) return Status::Ok();
            JoinKind kind = JoinKind::kInner;
            if (IsWord(tokens_[at_], u"INNER")) {
                ++at_;
            } else if (IsWord(tokens_[at_], u"LEFT") || IsWord(tokens_[at_], u"RIGHT")) {
                kind = IsWord(tokens_[at_], u"LEFT") ? JoinKind::kLeft : JoinKind::kRight;
                ++at_;
                if (at_ < end_ && IsWord(tokens_[at_], u"OUTER")) ++at_;
            } else {
                return Status::Ok();
            }
            if (at_ >= end_ || !IsWord(tokens_[at_], u"JOIN")) return Fail(queryName_, "JOIN is missing");
            ++at_;
            std::u16string right;
            QVX_RETURN_IF_ERROR(ParseItem(&right));
            if (at_ >= end_ || !IsWord(tokens_[at_], u"ON")) return Fail(queryName_, "a join has no ON");
            const int depth = tokens_[at_].depth;
            const size_t start = ++at_;
            // The condition runs to the next join word of its level, or to the parenthesis
            // that closes the join it is in.
            while (at_ < end_) {
                const Token& t = tokens_[at_];
                const bool joinWord = t.depth == depth && (IsWord(t, u"INNER") || IsWord(t, u"LEFT") ||
                                                           IsWord(t, u"RIGHT"));
                const bool closes = t.kind == Token::Kind::kSymbol && t.text == u")" && t.depth < depth;
                if (joinWord || closes) break;
                ++at_;
            }
            if (at_ == start) return Fail(queryName_, "a join's ON has no condition");
            out_->joins.push_back({*reference, right, Between(s_, tokens_, start, at_), kind});
        }
    }

    // name [[AS] alias] | ( joined ) | ( SELECT ... ) [AS] alias | [SELECT ...]. [AS] alias
    Status ParseItem(std::u16string* reference) {
        if (at_ >= end_) return Fail(queryName_, "a table is missing");
        const Token& token = tokens_[at_];
        const bool parenthesised = token.kind == Token::Kind::kSymbol && token.text == u"(";
        if (parenthesised && at_ + 1 < end_ && IsWord(tokens_[at_ + 1], u"SELECT")) {
            size_t close = at_ + 1;
            while (close < end_ && !(tokens_[close].kind == Token::Kind::kSymbol &&
                                     tokens_[close].text == u")" && tokens_[close].depth == token.depth)) {
                ++close;
            }
            if (close >= end_) return Fail(queryName_, "a parenthesis in FROM is not closed");
            QueryTable table;
            table.subquery = Between(s_, tokens_, at_ + 1, close);
            at_ = close + 1;
            return Derived(std::move(table), reference);
        }
        if (token.kind == Token::Kind::kName && at_ + 1 < end_ && tokens_[at_ + 1].text == u"." &&
            tokens_[at_ + 1].kind == Token::Kind::kSymbol) {
            std::vector<Token> inner;
            if (Tokenize(queryName_, token.text, &inner).ok() && !inner.empty() && IsWord(inner[0], u"SELECT")) {
                QueryTable table;
                table.subquery = Trimmed(token.text);
                at_ += 2;
                return Derived(std::move(table), reference);
            }
        }
        if (parenthesised) {
            const int depth = token.depth;
            size_t close = at_ + 1;
            while (close < end_ && !(tokens_[close].kind == Token::Kind::kSymbol &&
                                     tokens_[close].text == u")" && tokens_[close].depth == depth)) {
                ++close;
            }
            if (close >= end_) return Fail(queryName_, "a parenthesis in FROM is not closed");
            const size_t saved = end_;
            ++at_;
            end_ = close;
            QVX_RETURN_IF_ERROR(ParseJoined(reference));
            if (at_ != end_) return Fail(queryName_, "FROM holds what is no table or join");
            end_ = saved;
            at_ = close + 1;
            return Status::Ok();
        }
        if (token.kind != Token::Kind::kWord && token.kind != Token::Kind::kName) {
            return Fail(queryName_, "FROM names no table");
        }
        QueryTable table;
        table.name = token.text;
        ++at_;
        if (at_ < end_ && IsWord(tokens_[at_], u"AS")) ++at_;
        if (at_ < end_ && (tokens_[at_].kind == Token::Kind::kName ||
                           (tokens_[at_].kind == Token::Kind::kWord && !IsWord(tokens_[at_], u"INNER") &&
                            !IsWord(tokens_[at_], u"LEFT") && !IsWord(tokens_[at_], u"RIGHT") &&
                            !IsWord(tokens_[at_], u"ON") && !IsWord(tokens_[at_], u"JOIN")))) {
            table.alias = tokens_[at_].text;
            ++at_;
        }
        *reference = table.Reference();
        out_->tables.push_back(std::move(table));
        return Status::Ok();
    }

    // A table given as a SELECT: the name it is known by follows it.
    Status Derived(QueryTable table, std::u16string* reference) {
        if (at_ < end_ && IsWord(tokens_[at_], u"AS")) ++at_;
        if (at_ >= end_ || (tokens_[at_].kind != Token::Kind::kName && tokens_[at_].kind != Token::Kind::kWord)) {
            return Fail(queryName_, "a table given as a SELECT has no name");
        }
        table.alias = tokens_[at_].text;
        ++at_;
        *reference = table.Reference();
        out_->tables.push_back(std::move(table));
        return Status::Ok();
    }

    const std::u16string& queryName_;
    const std::u16string& s_;
    const std::vector<Token>& tokens_;
    QueryDefinition* out_;
    size_t at_ = 0;
    size_t end_ = 0;
};

}  // namespace

Status SplitUnion(const std::u16string& queryName, const std::u16string& text,
                  std::vector<std::u16string>* parts, std::vector<bool>* all) {
    parts->clear();
    all->clear();
    std::vector<Token> tokens;
    QVX_RETURN_IF_ERROR(Tokenize(queryName, text, &tokens));
    size_t start = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].depth != 0 || !IsWord(tokens[i], u"UNION")) continue;
        parts->push_back(Between(text, tokens, start, i));
        const bool isAll = i + 1 < tokens.size() && IsWord(tokens[i + 1], u"ALL");
        all->push_back(isAll);
        start = i + (isAll ? 2 : 1);
    }
    parts->push_back(Between(text, tokens, start, tokens.size()));
    for (const std::u16string& part : *parts) {
        if (part.empty()) return Fail(queryName, "a UNION has an empty side");
    }
    return Status::Ok();
}

Status ParseSelectText(const std::u16string& queryName, const std::u16string& text,
                       QueryDefinition* out) {
    *out = QueryDefinition();
    std::vector<Token> tokens;
    QVX_RETURN_IF_ERROR(Tokenize(queryName, text, &tokens));
    if (tokens.empty() || !IsWord(tokens[0], u"SELECT")) {
        return Fail(queryName, "a part of the union is no SELECT");
    }
    // Where each clause starts, at the top level.
    enum Clause { kSelect, kFrom, kWhere, kGroup, kHaving, kOrder, kClauses };
    size_t starts[kClauses];
    for (size_t& start : starts) start = tokens.size();
    starts[kSelect] = 0;
    for (size_t i = 1; i < tokens.size(); ++i) {
        // A SELECT in parentheses is a subquery of an expression, taken with it.
        if (tokens[i].depth != 0) continue;
        if (IsWord(tokens[i], u"SELECT")) return Fail(queryName, "a SELECT within a SELECT is not taken");
        const bool by = i + 1 < tokens.size() && IsWord(tokens[i + 1], u"BY");
        Clause clause = kClauses;
        if (IsWord(tokens[i], u"FROM")) clause = kFrom;
        else if (IsWord(tokens[i], u"WHERE")) clause = kWhere;
        else if (IsWord(tokens[i], u"GROUP") && by) clause = kGroup;
        else if (IsWord(tokens[i], u"HAVING")) clause = kHaving;
        else if (IsWord(tokens[i], u"ORDER") && by) clause = kOrder;
        if (clause == kClauses) continue;
        if (starts[clause] != tokens.size()) return Fail(queryName, "a clause comes twice");
        starts[clause] = i;
    }
    for (int c = 1, previous = 0; c < kClauses; ++c) {
        if (starts[c] == tokens.size()) continue;
        if (starts[c] < starts[previous]) return Fail(queryName, "its clauses are out of order");
        previous = c;
    }
    auto clauseEnd = [&](Clause clause) {
        size_t end = tokens.size();
        for (int c = 0; c < kClauses; ++c) {
            if (starts[c] > starts[clause] && starts[c] < end) end = starts[c];
        }
        return end;
    };
    // SELECT [DISTINCT | DISTINCTROW] [TOP n [PERCENT]] list
    size_t at = 1;
    const size_t selectEnd = clauseEnd(kSelect);
    if (at < selectEnd && IsWord(tokens[at], u"DISTINCT")) {
        out->flags |= kDistinct;
        ++at;
    } else if (at < selectEnd && IsWord(tokens[at], u"DISTINCTROW")) {
        out->flags |= kDistinctRow;
        ++at;
    }
    if (at < selectEnd && IsWord(tokens[at], u"TOP")) {
        if (at + 1 >= selectEnd) return Fail(queryName, "TOP has no number");
        out->flags |= kTop;
        out->top = tokens[at + 1].text;
        at += 2;
        if (at < selectEnd && IsWord(tokens[at], u"PERCENT")) {
            out->flags |= kTopPercent;
            ++at;
        }
    }
    for (const auto& [begin, end] : Items(tokens, at, selectEnd, 0)) {
        QueryColumn column;
        size_t expressionEnd = end;
        if (end - begin >= 3 && IsWord(tokens[end - 2], u"AS")) {
            column.alias = tokens[end - 1].text;
            expressionEnd = end - 2;
        }
        column.expression = Between(text, tokens, begin, expressionEnd);
        if (column.expression == u"*") {
            out->flags |= kSelectStar;
            continue;
        }
        out->columns.push_back(std::move(column));
    }
    if (out->columns.empty() && (out->flags & kSelectStar) == 0) {
        return Fail(queryName, "SELECT lists no column");
    }
    if (starts[kFrom] != tokens.size()) {
        if (starts[kFrom] + 1 >= clauseEnd(kFrom)) return Fail(queryName, "FROM names no table");
        FromParser from(queryName, text, tokens, out);
        QVX_RETURN_IF_ERROR(from.Parse(starts[kFrom] + 1, clauseEnd(kFrom)));
    }
    if (starts[kWhere] != tokens.size()) {
        out->where = Between(text, tokens, starts[kWhere] + 1, clauseEnd(kWhere));
    }
    if (starts[kGroup] != tokens.size()) {
        for (const auto& [begin, end] : Items(tokens, starts[kGroup] + 2, clauseEnd(kGroup), 0)) {
            out->groups.push_back({Between(text, tokens, begin, end), 0});
        }
    }
    if (starts[kHaving] != tokens.size()) {
        out->having = Between(text, tokens, starts[kHaving] + 1, clauseEnd(kHaving));
    }
    if (starts[kOrder] != tokens.size()) {
        for (const auto& [begin, end] : Items(tokens, starts[kOrder] + 2, clauseEnd(kOrder), 0)) {
            QueryOrder order;
            size_t expressionEnd = end;
            if (IsWord(tokens[end - 1], u"DESC") || IsWord(tokens[end - 1], u"ASC")) {
                order.descending = IsWord(tokens[end - 1], u"DESC");
                --expressionEnd;
            }
            order.expression = Between(text, tokens, begin, expressionEnd);
            out->orders.push_back(std::move(order));
        }
    }
    return Status::Ok();
}

}  // namespace qvx::dao::query
