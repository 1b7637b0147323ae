// Date text: how the host and the simulated device write a HART date, and which texts they read
// as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

struct Date {
  unsigned day = 0, month = 0, year = 1900;
};

// "DD/MM/YYYY" (one or two digits for day and month) or "YYYY-MM-DD", with day and month in
// 0..255 and the year in 1900..2155: what the three bytes of a HART date carry. Nothing else.
std::optional<Date> ParseDate(std::wstring_view text);
// "DD/MM/YYYY", as the host keeps dates.
std::wstring FormatDate(const Date& d);
// A day of the calendar (31/04 and 29/02 of a common year are not).
bool IsCalendarDate(const Date& d);

}  // namespace text
