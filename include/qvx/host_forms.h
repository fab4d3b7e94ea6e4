// The host's two forms of one field value, shared by the driver's value conversion and the
// engine's row writer (qvx/row_writer.h), so that both write the same bytes from one code: the
// host record buffer's encodings (numbers scaled by 100 in a double, currency through its
// byte-wise sum, dates as day numbers or the date-time text, text cut at a character) and the
// engine-form buffer's binary form. Pure functions over the platform's code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvxwin/oleauto.h"

// A value in the type its field's encodings read: `number` holds it in the member of its VARIANT
// type (VT_BOOL, VT_I2 for Byte and Integer, VT_I4, VT_CY, VT_R4, VT_R8, VT_DATE) and owns
// nothing; a text is `text`, 8-bit in the ANSI code page, terminated.
struct FormValue {
    VARIANT number;
    const char* text;
};

// The currency amount of a count of ten-thousandths, as the host computes it: the count's
// magnitude summed byte by byte in double precision, least significant first, then the sign,
// times 0.0001. Exact below 2^53.
double CurrencyAmount(CY currency) noexcept;

// The engine form of a number in its read type: the bytes the VARIANT holds it in, at *bytes, and
// how many there are (2 for a boolean or a 16-bit integer, 4 for a long or a single, 8 for the
// others). Not for text.
size_t ValueBytes(const VARIANT& value, const uint8_t** bytes) noexcept;

// Copies at most capacity - 1 bytes of `source` (null: the empty text) and a terminator, cut at
// a character boundary of the code page. Returns destination; null for a null destination or
// no capacity.
char* CopyTextBounded(char* destination, const char* source, size_t capacity) noexcept;

// Writes the host record buffer's form of a value of a field of `engineType` (one the
// conversions read) at `at`. False, nothing written, for a date outside what the host's forms
// hold. `datesAsText` writes a date as its date-time text and terminator.
bool WriteHostForm(const FormValue& value, uint16_t engineType, uint16_t engineSize,
                   bool datesAsText, uint8_t* at) noexcept;

// Writes the engine-form buffer's form: the value's own bytes, at most engineSize of them, the
// rest of the field's engineSize bytes zero; a text cleared and then copied with its terminator
// (which may take one byte more). A value of no form (number.vt VT_EMPTY: memo, binary and the
// other types the conversions do not read) leaves its engineSize bytes zero.
void WriteEngineForm(const FormValue& value, uint16_t engineType, uint16_t engineSize,
                     uint8_t* at) noexcept;
