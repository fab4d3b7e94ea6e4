// Automation dates: the calendar and the English US date text of the conversions.
#pragma once

#include <string>
#include <string_view>

#include "qvxwin/oleauto.h"

namespace qvxwin::oleauto {

// Whether `date` lies between 100-01-01 and the end of 9999-12-31 (false for NaN).
bool IsDateInRange(double date) noexcept;
// "M/D/YYYY H:MM:SS AM", rounded to the second; the time is left out for whole days, the date
// for times on 1899-12-30. `date` must be in range. May throw std::bad_alloc.
std::string FormatDate(double date);
// S_OK and *out for a date or time text; DISP_E_TYPEMISMATCH when `text` is none,
// DISP_E_OVERFLOW for a well-formed date outside the range.
HRESULT ParseDate(std::string_view text, double* out) noexcept;

}  // namespace qvxwin::oleauto
