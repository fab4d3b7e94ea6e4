// The conversions of one engine value into the host's two buffers: the host record buffer in
// the host's encodings, and the engine-form buffer in the engine's own binary form. Each writes
// only the bytes of its field: at most the host length the field's description gives (the
// engine size and a terminator for text), so a value never reaches the next field.
//
// The encodings are the host's and must hold bit for bit: numbers scaled by 100 with one double
// multiplication, currency through its byte-wise sum, dates as day numbers or the date-time
// text. Memo and long-binary fields are not converted here: they become references to the
// read's bookmark list (memo/memo_bookmark_list.h). The forms themselves are written by
// qvx/host_forms.h, which the engine's row writer shares, so both give the same bytes.
#pragma once

#include <cstdint>

#include "qvx/host_forms.h"  // the forms themselves (CurrencyAmount, ValueBytes, ...)
#include "qvxwin/oleauto.h"
#include "read/field_slot.h"

// Whether an engine value counts as no value (Empty or Null).
bool IsNoValue(const VARIANT& value) noexcept;

// Whether the encodings convert values of `engineType`: the boolean, numeric, date and text
// types. Of the others (binary, memo, long binary, anything unknown) nothing is converted.
bool IsConvertedType(uint16_t engineType) noexcept;

// Brings `value` in place to the VARIANT type the encodings of `engineType` read (a Byte to
// VT_I2, a Text to VT_BSTR, ...); types of which nothing is read stay as they are. False when
// the value cannot be converted, and then it is unchanged.
bool ToReadType(VARIANT* value, uint16_t engineType) noexcept;

// Writes `value` for `slot` at record + slot.bufferOffset in the host encoding of its engine
// type. `value` may be changed in place to the type the encoding reads (a Byte becomes VT_I2;
// a value the engine gave in another type than the field's is converted). True when the field
// delivered a value (its null flag is 0): also for the binary and unknown types, of which
// nothing is written. False for no value, or a value that cannot be brought to the field's
// type, with the buffer untouched. `datesAsText` nonzero writes dates as the date-time text.
// Not for memo and long-binary fields.
bool WriteRecordValue(VARIANT* value, const FieldSlot& slot, uint16_t datesAsText,
                      uint8_t* record) noexcept;

// Writes `value` for `slot` at engineRecord + slot.bufferOffset in the engine's binary form:
// the field's engineSize bytes are zeroed, then the first engineSize bytes of the value (a
// text with its terminator, which may take one byte more). Same results as WriteRecordValue;
// for no value the bytes are untouched. Memo and long-binary fields keep their zeroed bytes.
bool WriteEngineRecordValue(VARIANT* value, const FieldSlot& slot, uint8_t* engineRecord) noexcept;
