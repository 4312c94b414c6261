// The kit's conversion of a text into a field value, for dates.
#pragma once

#include <string_view>

#include "platform/dbf/value.h"
#include "platform/os/clock.h"

namespace kit {

// Converts `text` into a value of `type`; only 'D' (date) is supported, any
// other type throws std::invalid_argument.
//
// Dates: an empty text (or one of blanks only) gives the empty date. A text
// with letters names its month by the first of "JAN", "FEB", .. "DEC" (tried
// in this order, ignoring case) found anywhere in it, the empty date when
// none is; its numbers are the runs of digits, the first the day and the
// second the year, and when the day is above 31 the two change places. A
// colon met while the list holds fewer than two numbers (the digits right
// before the colon not yet counted) first pads it to two empty numbers, so a
// time of day in front of the date leaves day and year empty (0). A text without letters is read as
// day, month, year in this order. A year of 0 is the current year (from `clock`), a year below 100
// lies in 1900 .. 1999. An impossible date gives the empty date.
dbf::Date UCHARTOVAL(std::string_view text, char type, os::Clock& clock = os::SystemClock());

}  // namespace kit
