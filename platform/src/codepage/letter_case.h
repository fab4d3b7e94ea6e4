// The two cases of the letters the 8-bit code pages hold (Latin, Greek and Cyrillic), for
// the case conversions and the comparisons. Only letters whose capital and small forms map
// to each other count: dotless i, final sigma and the micro sign have a capital whose small
// form is another letter, and they keep their case.
#pragma once

namespace qvx::codepage {

// The capital of a small letter, else c itself.
char16_t UpperLetter(char16_t c) noexcept;
// The small form of a capital, else c itself.
char16_t LowerLetter(char16_t c) noexcept;

}  // namespace qvx::codepage
