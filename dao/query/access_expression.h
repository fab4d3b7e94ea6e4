// Access expressions (the text of a query's columns, joins and clauses) parsed into a tree.
// The tree is what the SQLite statement is built from: no text of an expression is ever
// pasted into SQL, so a name or a literal from a file cannot change what the statement does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace qvx::dao::query {

struct Expression {
    enum class Kind {
        kNumber,   // number; integer when isInteger
        kText,     // text
        kDate,     // number: the automation date of a #...# literal
        kBoolean,  // number: -1 or 0
        kNull,
        kColumn,   // table (may be empty) and name
        kStar,     // table.* or * (table empty)
        kUnary,    // op: "-", "+", "Not"; args[0]
        kBinary,   // op: "+", "-", "*", "/", "\\", "Mod", "^", "&", "=", "<>", "<", ">", "<=",
                   // ">=", "And", "Or", "Xor", "Eqv", "Imp", "Like"; args[0], args[1]
        kCall,     // name(args)
        kBetween,  // args[0] Between args[1] And args[2]; negated for Not Between
        kIn,       // args[0] In (args[1..]); negated for Not In
        kIsNull,   // args[0] Is Null; negated for Is Not Null
        kSubquery,  // (SELECT ...): text the statement; name "Any" or "All" where one of them
                    // (or Some, as Any) quantifies a comparison with it, else empty. Also
                    // args[1] of kIn, its only item.
        kExists,    // Exists args[0], a kSubquery
    };
    Kind kind = Kind::kNull;
    std::u16string text;   // kText: the text; kCall: the name; kUnary, kBinary: the operator;
                           // kSubquery: the SELECT statement
    std::u16string table;  // kColumn, kStar
    std::u16string name;   // kColumn
    double number = 0;
    bool isInteger = false;
    bool negated = false;
    std::vector<std::unique_ptr<Expression>> args;
};

// Parses `text`; 3075 naming the expression for text that is no expression.
Status ParseExpression(const std::u16string& text, std::unique_ptr<Expression>* out);

// The automation date of a date literal's text ("1/31/2024", "2024-01-31 13:05:00",
// "10:30 PM"); false when it is none.
bool ParseDateLiteral(const std::u16string& text, double* oaDate);

// The automation date's day number of year-month-day (proleptic Gregorian; month 1 to 12).
int64_t AutomationDay(int64_t year, int64_t month, int64_t day);

}  // namespace qvx::dao::query
