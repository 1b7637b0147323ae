// Date text: how the host and the simulated device write a HART date, and which texts they read
// as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hart/frame.h"

namespace text {

// The three bytes of a HART date: day, month, year.
using Date = hart::Date;

// "DD/MM/YYYY" (one or two digits for day and month) or "YYYY-MM-DD", with day and month in
// 0..255 and the year in 1900..2155: what the three bytes of a HART date carry. Nothing else.
// Every reader of a date takes it here: the value check, the encoder, the simulated device.
std::optional<Date> ParseDate(std::wstring_view text);
// "DD/MM/YYYY", as the host keeps and shows dates and writes them to a device.
std::wstring FormatDate(const Date& d);
// A day of the calendar (31/04 and 29/02 of a common year are not).
bool IsCalendarDate(const Date& d);

}  // namespace text
