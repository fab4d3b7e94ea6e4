// Integer expressions of resource scripts and of #if lines: numbers, macros already
// expanded, parentheses, unary + - ~ !, and the C binary operators from * / % down to || at
// their C precedence.
#pragma once

#include <cstdint>

#include "rc_preprocessor.h"

namespace qvx::rcgen {

// Where an expression reads its tokens from.
class TokenSource {
  public:
    virtual ~TokenSource() = default;
    virtual const Token& Peek() = 0;
    virtual Token Take() = 0;
};

enum class ExpressionMode {
    // #if: identifiers left after macro expansion count as 0.
    Condition,
    // Resource statements: an identifier is an error (a misspelt or missing constant).
    Resource,
};

// Precedence of the binary operator a token spells, 0 when it spells none. '|' is
// kOrPrecedence, so that a style term is an expression above it.
int BinaryPrecedence(const Token& token);
inline constexpr int kOrPrecedence = 3;

// Reads one expression of operators binding tighter than minPrecedence - 1 and returns its
// value; throws ScriptError on a malformed one or a division by zero.
int64_t EvaluateExpression(TokenSource& source, ExpressionMode mode, int minPrecedence = 1);

}  // namespace qvx::rcgen
