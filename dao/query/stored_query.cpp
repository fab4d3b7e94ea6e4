#include "query/stored_query.h"

#include <string_view>
#include <utility>

#include "backend/unicode.h"
#include "qvx/dao_types.h"

namespace qvx::dao::query {
namespace {

constexpr int32_t kAttrStart = 0;
constexpr int32_t kAttrType = 1;
constexpr int32_t kAttrParameter = 2;
constexpr int32_t kAttrFlag = 3;
constexpr int32_t kAttrRemoteDatabase = 4;
constexpr int32_t kAttrTable = 5;
constexpr int32_t kAttrColumn = 6;
constexpr int32_t kAttrJoin = 7;
constexpr int32_t kAttrWhere = 8;
constexpr int32_t kAttrGroupBy = 9;
constexpr int32_t kAttrHaving = 10;
constexpr int32_t kAttrOrderBy = 11;
constexpr int32_t kAttrEnd = 255;

// The two parts of a union are table rows with these names.
constexpr std::u16string_view kUnionFirst = u"X7YZ_____1";
constexpr std::u16string_view kUnionSecond = u"X7YZ_____2";

constexpr std::u16string_view kNewLine = u"\r\n";

Status Damaged(const std::u16string& queryName, const std::string& why) {
    return Status::Damaged("Query '" + Utf8FromUtf16(queryName) +
                           "' cannot be read: its definition in MSysQueries " + why + ".");
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool IsIdentifier(const std::u16string& name) {
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) {
        return false;
    }
    for (char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Stored statement text may end in NULs; the SQL view does not show them.
std::u16string WithoutTrailingNuls(std::u16string text) {
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return text;
}

std::u16string WithoutTrailingSpace(std::u16string text) {
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' ||
                             text.back() == u' ' || text.back() == u'\t' || text.back() == 0)) {
        text.pop_back();
    }
    return text;
}

const char16_t* ParameterTypeName(int32_t type) {
    switch (type) {
        case 0: return u"Value";
        case 1: return u"Bit";
        case 2: return u"Byte";
        case 3: return u"Short";
        case 4: return u"Long";
        case 5: return u"Currency";
        case 6: return u"IEEESingle";
        case 7: return u"IEEEDouble";
        case 8: return u"DateTime";
        case 9: return u"Binary";
        case 10: return u"Text ( 255 )";
        case 11: return u"LongBinary";
        case 12: return u"Memo";
        case 15: return u"Guid";
        case 16: return u"BigInt";
        default: return nullptr;
    }
}

template <typename Item, typename Text>
std::u16string JoinList(const std::vector<Item>& items, Text text) {
    std::u16string out;
    for (const Item& item : items) {
        if (!out.empty()) {
            out += u", ";
        }
        out += text(item);
    }
    return out;
}

std::u16string ColumnText(const QueryColumn& column) {
    std::u16string text = column.expression;
    if (!column.alias.empty()) {
        text += u" AS " + SqlName(column.alias);
    }
    return text;
}

// One item of the FROM list while joins are put together: a table, or joins over several.
struct FromItem {
    std::u16string text;
    std::vector<std::u16string> references;
    bool joined = false;

    bool Holds(const std::u16string& reference) const {
        for (const std::u16string& held : references) {
            if (SameName(held, reference)) {
                return true;
            }
        }
        return false;
    }
    std::u16string Operand() const { return joined ? u"(" + text + u")" : text; }
};

std::u16string TableText(const QueryTable& table) {
    // A table given as a SELECT shows as Access writes one: [SELECT ...]. AS name.
    std::u16string text = table.subquery.empty() ? SqlName(table.name)
                          : table.name.empty()   ? u"[" + table.subquery + u"]."
                                                 : u"[" + table.subquery + u"]." + SqlName(table.name);
    if (!table.alias.empty()) {
        text += u" AS " + SqlName(table.alias);
    }
    return text;
}

const char16_t* JoinWord(JoinKind kind) {
    switch (kind) {
        case JoinKind::kLeft: return u" LEFT JOIN ";
        case JoinKind::kRight: return u" RIGHT JOIN ";
        case JoinKind::kInner: break;
    }
    return u" INNER JOIN ";
}

}  // namespace

Status BuildFromList(const std::u16string& queryName, const QueryDefinition& query,
                     const FromTableText& tableText, const FromConditionText& conditionText,
                     std::u16string* out) {
    out->clear();
    std::vector<FromItem> items;
    for (size_t t = 0; t < query.tables.size(); ++t) {
        const QueryTable& table = query.tables[t];
        if (table.name.empty() && table.subquery.empty()) {
            continue;
        }
        FromItem item{{}, {table.Reference()}, false};
        QVX_RETURN_IF_ERROR(tableText(t, &item.text));
        items.push_back(std::move(item));
    }
    std::vector<FromItem> joinedItems;
    auto find = [&](const std::u16string& reference, std::vector<FromItem>** list,
                    size_t* index) {
        for (std::vector<FromItem>* candidates : {&items, &joinedItems}) {
            for (size_t i = 0; i < candidates->size(); ++i) {
                if ((*candidates)[i].Holds(reference)) {
                    *list = candidates;
                    *index = i;
                    return true;
                }
            }
        }
        return false;
    };
    for (size_t j = 0; j < query.joins.size();) {
        const QueryJoin& join = query.joins[j];
        size_t next = j + 1;
        std::u16string condition;
        QVX_RETURN_IF_ERROR(conditionText(join, &condition));
        while (next < query.joins.size() && SameName(query.joins[next].left, join.left) &&
               SameName(query.joins[next].right, join.right) &&
               query.joins[next].kind == join.kind) {
            if (next == j + 1) {
                condition = u"(" + condition + u")";
            }
            std::u16string more;
            QVX_RETURN_IF_ERROR(conditionText(query.joins[next], &more));
            condition += u" AND (" + more + u")";
            ++next;
        }
        std::vector<FromItem>* leftList = nullptr;
        std::vector<FromItem>* rightList = nullptr;
        size_t leftIndex = 0;
        size_t rightIndex = 0;
        if (!find(join.left, &leftList, &leftIndex) || !find(join.right, &rightList, &rightIndex)) {
            return Damaged(queryName, "joins a table the query does not name");
        }
        if (leftList == rightList && leftIndex == rightIndex) {
            return Damaged(queryName, "joins two tables that are already joined");
        }
        FromItem joined;
        joined.joined = true;
        joined.text = (*leftList)[leftIndex].Operand() + JoinWord(join.kind) +
                      (*rightList)[rightIndex].Operand() + u" ON " + condition;
        joined.references = (*leftList)[leftIndex].references;
        for (const std::u16string& reference : (*rightList)[rightIndex].references) {
            joined.references.push_back(reference);
        }
        // Erase the later position first so that the earlier one stays valid.
        if (leftList == rightList && rightIndex > leftIndex) {
            rightList->erase(rightList->begin() + static_cast<ptrdiff_t>(rightIndex));
            leftList->erase(leftList->begin() + static_cast<ptrdiff_t>(leftIndex));
        } else {
            leftList->erase(leftList->begin() + static_cast<ptrdiff_t>(leftIndex));
            rightList->erase(rightList->begin() + static_cast<ptrdiff_t>(rightIndex));
        }
        joinedItems.push_back(std::move(joined));
        j = next;
    }
    for (const std::vector<FromItem>* list : {&items, &joinedItems}) {
        for (const FromItem& item : *list) {
            if (!out->empty()) {
                *out += u", ";
            }
            *out += item.text;
        }
    }
    return Status::Ok();
}

namespace {

// The SQL view's FROM list, with the database of an IN clause.
Status FromText(const std::u16string& queryName, const QueryDefinition& query,
                std::u16string* out) {
    std::u16string text;
    QVX_RETURN_IF_ERROR(BuildFromList(
        queryName, query,
        [&](size_t t, std::u16string* tableOut) {
            *tableOut = TableText(query.tables[t]);
            return Status::Ok();
        },
        [](const QueryJoin& join, std::u16string* conditionOut) {
            *conditionOut = join.condition;
            return Status::Ok();
        },
        &text));
    if (!text.empty() && !query.remoteDatabase.empty()) {
        text += u" IN '" + query.remoteDatabase + u"'";
        if (!query.remoteConnect.empty()) {
            text += u" [" + query.remoteConnect + u"]";
        }
    } else if (!text.empty() && !query.remoteConnect.empty()) {
        text += u" IN '' [" + query.remoteConnect + u"]";
    }
    *out = std::move(text);
    return Status::Ok();
}

std::u16string SelectPrefix(const QueryDefinition& query) {
    std::u16string prefix;
    if (query.flags & kDistinct) {
        prefix += u"DISTINCT ";
    } else if (query.flags & kDistinctRow) {
        prefix += u"DISTINCTROW ";
    }
    if (query.flags & kTop) {
        prefix += u"TOP " + query.top + u" ";
        if (query.flags & kTopPercent) {
            prefix += u"PERCENT ";
        }
    }
    return prefix;
}

std::u16string SelectList(const std::vector<QueryColumn>& columns, bool star) {
    std::u16string list = JoinList(columns, ColumnText);
    if (star) {
        list += list.empty() ? u"*" : u", *";
    }
    return list;
}

void AddLine(std::u16string* sql, const std::u16string& line) {
    if (!sql->empty()) {
        *sql += kNewLine;
    }
    *sql += line;
}

void AddClause(std::u16string* sql, const char16_t* keyword, const std::u16string& text) {
    if (!text.empty()) {
        AddLine(sql, keyword + text);
    }
}

std::u16string ParametersLine(const QueryDefinition& query) {
    if (query.parameters.empty()) {
        return u"";
    }
    return u"PARAMETERS " + JoinList(query.parameters, [](const QueryParameter& parameter) {
               const bool bracketed = parameter.name.size() >= 2 && parameter.name.front() == u'[' &&
                                      parameter.name.back() == u']';
               return (bracketed ? parameter.name : SqlName(parameter.name)) + u" " +
                      ParameterTypeName(parameter.type);
           }) + u";";
}

}  // namespace

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::u16string SqlName(const std::u16string& name) {
    return IsIdentifier(name) ? name : u"[" + name + u"]";
}

int16_t DaoQueryType(QueryKind kind) {
    switch (kind) {
        case QueryKind::kSelect: return dbQSelect;
        case QueryKind::kCrosstab: return dbQCrosstab;
        case QueryKind::kDelete: return dbQDelete;
        case QueryKind::kUpdate: return dbQUpdate;
        case QueryKind::kAppend: return dbQAppend;
        case QueryKind::kMakeTable: return dbQMakeTable;
        case QueryKind::kDataDefinition: return dbQDDL;
        case QueryKind::kPassThrough: return dbQSQLPassThrough;
        case QueryKind::kUnion: return dbQSetOperation;
    }
    return dbQSelect;
}

Status ParseStoredQuery(const std::u16string& queryName, const std::vector<StoredRow>& rows,
                        QueryDefinition* out) {
    *out = QueryDefinition();
    bool typed = false;
    for (const StoredRow& row : rows) {
        const int32_t flag = row.flag.value_or(0);
        switch (row.attribute) {
            case kAttrStart:
            case kAttrEnd:
                break;
            case kAttrType:
                if (typed) {
                    return Damaged(queryName, "gives its type twice");
                }
                if (flag < static_cast<int32_t>(QueryKind::kSelect) ||
                    flag > static_cast<int32_t>(QueryKind::kUnion)) {
                    return Damaged(queryName,
                                   "gives a query type this engine does not know (" +
                                       std::to_string(flag) + ")");
                }
                typed = true;
                out->kind = static_cast<QueryKind>(flag);
                if (out->kind == QueryKind::kPassThrough) {
                    out->connect = row.name1;
                } else {
                    out->target = row.name1;
                    out->targetDatabase = row.name2;
                }
                out->text = WithoutTrailingNuls(row.expression);
                break;
            case kAttrParameter:
                if (ParameterTypeName(flag) == nullptr) {
                    return Damaged(queryName, "declares a parameter of an unknown type (" +
                                                  std::to_string(flag) + ")");
                }
                out->parameters.push_back({row.name1, flag});
                break;
            case kAttrFlag:
                out->flags = flag;
                out->top = row.name1;
                break;
            case kAttrRemoteDatabase:
                out->remoteDatabase = row.name1;
                out->remoteConnect = row.expression;
                break;
            case kAttrTable:
                if (row.name2 == kUnionFirst) {
                    out->unionFirst = WithoutTrailingSpace(row.expression);
                } else if (row.name2 == kUnionSecond) {
                    out->unionSecond = WithoutTrailingSpace(row.expression);
                } else {
                    out->tables.push_back({row.name1, row.name2, row.expression});
                }
                break;
            case kAttrColumn:
                out->columns.push_back({row.expression, row.name1, row.name2, flag});
                break;
            case kAttrJoin:
                if (flag < 1 || flag > 3) {
                    return Damaged(queryName, "gives a join of an unknown kind (" +
                                                  std::to_string(flag) + ")");
                }
                out->joins.push_back({row.name1, row.name2, row.expression,
                                      static_cast<JoinKind>(flag)});
                break;
            case kAttrWhere:
                out->where = row.expression;
                break;
            case kAttrGroupBy:
                out->groups.push_back({row.expression, flag});
                break;
            case kAttrHaving:
                out->having = row.expression;
                break;
            case kAttrOrderBy:
                out->orders.push_back(
                    {row.expression, !row.name1.empty() && AsciiLower(row.name1[0]) == u'd'});
                break;
            default:
                return Damaged(queryName, "holds a row of an unknown kind (attribute " +
                                              std::to_string(row.attribute) + ")");
        }
    }
    if (!typed) {
        return Damaged(queryName, "gives no query type");
    }
    if (out->kind == QueryKind::kUnion && (out->unionFirst.empty() || out->unionSecond.empty())) {
        return Damaged(queryName, "lacks a part of its union");
    }
    return Status::Ok();
}

Status AccessSqlText(const std::u16string& queryName, const QueryDefinition& query,
                     std::u16string* out) {
    out->clear();
    if (query.kind == QueryKind::kPassThrough || query.kind == QueryKind::kDataDefinition) {
        *out = query.text;
        return Status::Ok();
    }
    std::u16string from;
    QVX_RETURN_IF_ERROR(FromText(queryName, query, &from));
    std::u16string sql = ParametersLine(query);
    const std::u16string prefix = SelectPrefix(query);
    const bool star = (query.flags & kSelectStar) != 0;
    std::u16string target;
    if (!query.target.empty()) {
        target = SqlName(query.target);
        if (!query.targetDatabase.empty()) {
            target += u" IN '" + query.targetDatabase + u"'";
        }
    }
    std::u16string orderBy = JoinList(query.orders, [](const QueryOrder& order) {
        return order.expression + (order.descending ? u" DESC" : u"");
    });
    auto groupBy = [&](bool crosstab) {
        std::u16string list;
        for (const QueryGroup& group : query.groups) {
            if (crosstab && group.flag == 1) {
                continue;  // the column heading's group shows as PIVOT
            }
            if (!list.empty()) {
                list += u", ";
            }
            list += group.expression;
        }
        return list;
    };
    auto addSelectClauses = [&](bool crosstab) {
        AddClause(&sql, u"FROM ", from);
        AddClause(&sql, u"WHERE ", query.where);
        AddClause(&sql, u"GROUP BY ", groupBy(crosstab));
        AddClause(&sql, u"HAVING ", query.having);
        AddClause(&sql, u"ORDER BY ", orderBy);
    };
    switch (query.kind) {
        case QueryKind::kSelect:
        case QueryKind::kMakeTable: {
            std::u16string line = u"SELECT " + prefix + SelectList(query.columns, star);
            if (query.kind == QueryKind::kMakeTable) {
                line += u" INTO " + target;
            }
            AddLine(&sql, line);
            addSelectClauses(false);
            break;
        }
        case QueryKind::kAppend: {
            std::u16string line = u"INSERT INTO " + target;
            std::u16string targets;
            for (const QueryColumn& column : query.columns) {
                if (!column.target.empty()) {
                    targets += (targets.empty() ? u"" : u", ") + SqlName(column.target);
                }
            }
            if (!targets.empty()) {
                line += u" ( " + targets + u" )";
            }
            AddLine(&sql, line);
            AddLine(&sql, u"SELECT " + prefix + SelectList(query.columns, star));
            addSelectClauses(false);
            break;
        }
        case QueryKind::kUpdate:
            AddLine(&sql, u"UPDATE " + prefix + from);
            AddClause(&sql, u"SET ", JoinList(query.columns, [](const QueryColumn& column) {
                          return column.target + u" = " + column.expression;
                      }));
            AddClause(&sql, u"WHERE ", query.where);
            break;
        case QueryKind::kDelete:
            AddLine(&sql, u"DELETE " + prefix + SelectList(query.columns, star));
            AddClause(&sql, u"FROM ", from);
            AddClause(&sql, u"WHERE ", query.where);
            break;
        case QueryKind::kCrosstab: {
            std::vector<QueryColumn> rowHeadings;
            std::u16string value;
            std::u16string pivot;
            for (const QueryColumn& column : query.columns) {
                if (column.flag == 0) {
                    value = ColumnText(column);
                } else if (column.flag == 1) {
                    pivot = column.expression;
                } else {
                    rowHeadings.push_back(column);
                }
            }
            if (value.empty() || pivot.empty()) {
                return Damaged(queryName, "gives a crosstab without its value or column heading");
            }
            AddLine(&sql, u"TRANSFORM " + value);
            AddLine(&sql, u"SELECT " + prefix + SelectList(rowHeadings, star));
            addSelectClauses(true);
            AddLine(&sql, u"PIVOT " + pivot);
            break;
        }
        case QueryKind::kUnion:
            AddLine(&sql, query.unionFirst);
            AddLine(&sql, ((query.flags & kDistinct) ? u"UNION " : u"UNION ALL ") +
                              query.unionSecond);
            AddClause(&sql, u"ORDER BY ", orderBy);
            break;
        case QueryKind::kPassThrough:
        case QueryKind::kDataDefinition:
            break;
    }
    if (query.flags & kOwnerAccess) {
        AddLine(&sql, u"WITH OWNERACCESS OPTION");
    }
    *out = sql + u";";
    return Status::Ok();
}

Status QueryDefinition::RefuseIfNoRows(const std::u16string& queryName) const {
    if (ReturnsRows()) {
        return Status::Ok();
    }
    return Status::Error(kErrInvalidOperation,
                         "Query '" + Utf8FromUtf16(queryName) +
                             "' is an action, pass-through or data-definition query and gives "
                             "no records: invalid operation.");
}

}  // namespace qvx::dao::query
