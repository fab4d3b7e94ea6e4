/*
 * Evaluates integer expressions by precedence climbing over a token source. EvaluateExpression
 * reads an operand with Primary, then folds in operators through Apply as long as BinaryPrecedence
 * ranks them high enough. Primary calls back into EvaluateExpression for parentheses; the
 * recursion does the grouping, so no tree is built. The token that ends an expression is peeked at
 * but left in the source for the caller.
 */
#include "rc_expression.h"

#include <string>

namespace qvx::rcgen {

namespace {

[[noreturn]] void Fail(const Token& at, const std::string& message) {
    throw ScriptError(at.file, at.line, message);
}

int64_t Primary(TokenSource& source, ExpressionMode mode) {
    Token t = source.Take();
    switch (t.kind) {
        case TokenKind::Number:
            return t.number;
        case TokenKind::Identifier:
            if (mode == ExpressionMode::Condition) {
                return 0;
            }
            Fail(t, "unknown name '" + t.text + "' (is its header included?)");
        case TokenKind::Punct:
            if (t.text == "(") {
                // Starting again at precedence 1 admits operators down to || inside the
                // parentheses, whatever limit the outer call had.
                int64_t v = EvaluateExpression(source, mode, 1);
                Token close = source.Take();
                if (!close.IsPunct(")")) {
                    Fail(close, "')' expected");
                }
                return v;
            }
            if (t.text == "-") {
                // Recursing into Primary rather than EvaluateExpression binds the sign to one
                // operand: -2 + 3 is (-2) + 3 = 1.
                return -Primary(source, mode);
            }
            if (t.text == "+") {
                return Primary(source, mode);
            }
            if (t.text == "~") {
                // Resource values are 32-bit: ~0 is 0xFFFFFFFF, as the resource compiler has it.
                return mode == ExpressionMode::Resource
                           ? static_cast<int64_t>(~static_cast<uint32_t>(Primary(source, mode)))
                           : ~Primary(source, mode);
            }
            if (t.text == "!") {
                return Primary(source, mode) == 0 ? 1 : 0;
            }
            break;
        default:
            break;
    }
    Fail(t, t.kind == TokenKind::End ? "expression expected at the end of the script"
                                     : "expression expected before '" + t.text + "'");
}

int64_t Apply(const Token& op, int64_t a, int64_t b) {
    const std::string& s = op.text;
    if (s == "*")
        return a * b;
    if (s == "/" || s == "%") {
        if (b == 0) {
            Fail(op, "division by zero");
        }
        return s == "/" ? a / b : a % b;
    }
    if (s == "+")
        return a + b;
    if (s == "-")
        return a - b;
    // The shift is done unsigned so that a negative left operand is well defined, and the mask
    // keeps the count within 0 to 63: 1 << 65 gives 2.
    if (s == "<<")
        return static_cast<int64_t>(static_cast<uint64_t>(a) << (b & 63));
    if (s == ">>")
        return a >> (b & 63);
    if (s == "<")
        return a < b;
    if (s == "<=")
        return a <= b;
    if (s == ">")
        return a > b;
    if (s == ">=")
        return a >= b;
    if (s == "==")
        return a == b;
    if (s == "!=")
        return a != b;
    if (s == "&")
        return a & b;
    if (s == "^")
        return a ^ b;
    if (s == "|")
        return a | b;
    if (s == "&&")
        return a != 0 && b != 0;
    // Whatever gets this far is computed as ||, so an operator added to BinaryPrecedence needs its
    // own branch above.
    return a != 0 || b != 0;  // "||"
}

}  // namespace

int BinaryPrecedence(const Token& token) {
    if (token.kind != TokenKind::Punct) {
        return 0;
    }
    const std::string& s = token.text;
    if (s == "*" || s == "/" || s == "%")
        return 10;
    if (s == "+" || s == "-")
        return 9;
    if (s == "<<" || s == ">>")
        return 8;
    if (s == "<" || s == "<=" || s == ">" || s == ">=")
        return 7;
    if (s == "==" || s == "!=")
        return 6;
    if (s == "&")
        return 5;
    if (s == "^")
        return 4;
    if (s == "|")
        return kOrPrecedence;
    if (s == "&&")
        return 2;
    if (s == "||")
        return 1;
    return 0;
}

int64_t EvaluateExpression(TokenSource& source, ExpressionMode mode, int minPrecedence) {
    int64_t left = Primary(source, mode);
    for (;;) {
        int precedence = BinaryPrecedence(source.Peek());
        if (precedence == 0 || precedence < minPrecedence) {
            return left;
        }
        Token op = source.Take();
        // The + 1 groups equal operators from the left: in 10 - 3 - 2 the right side stops after
        // 3, giving 7 - 2 = 5. In 1 + 2 * 3 the stronger * is still taken inside, giving 7.
        int64_t right = EvaluateExpression(source, mode, precedence + 1);
        left = Apply(op, left, right);
    }
}

}  // namespace qvx::rcgen
