/*
 * Parses, formats and checks HART dates. ParseDate reads up to four digits, a '/' or '-', up to
 * two digits, the same separator and up to four digits, and the separator decides whether the
 * first or last field is the day. IsCalendarDate then checks real month lengths, because ParseDate
 * accepts any day and month up to 255.
 */
#include "text/date.h"

#include <cstdio>

namespace text {

namespace {

// Digits from `at`, at most `max` of them; nothing when there is none.
std::optional<unsigned> Digits(std::wstring_view s, size_t* at, size_t max) {
  // Callers allow at most four digits, so v stays below 10000.
  unsigned v = 0;
  size_t n = 0;
  while (*at < s.size() && n < max && s[*at] >= L'0' && s[*at] <= L'9') {
    v = v * 10 + static_cast<unsigned>(s[*at] - L'0');
    ++*at;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Date> ParseDate(std::wstring_view s) {
  size_t at = 0;
  auto a = Digits(s, &at, 4);
  if (!a || at >= s.size() || (s[at] != L'/' && s[at] != L'-')) return std::nullopt;
  const wchar_t sep = s[at++];
  auto b = Digits(s, &at, 2);
  if (!b || at >= s.size() || s[at++] != sep) return std::nullopt;
  auto c = Digits(s, &at, 4);
  if (!c || at != s.size()) return std::nullopt;
  // "1/2/2020" gives day 1, month 2, year 2020. "2020-02-01" gives day 1 and year 2020.
  // "2020/02/01" reads 2020 as the day, which is refused below.
  const unsigned day = sep == L'/' ? *a : *c, month = *b, year = sep == L'/' ? *c : *a;
  if (day > 255 || month > 255 || year < 1900 || year > 1900 + 255) return std::nullopt;
  return Date{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year)};
}

std::wstring FormatDate(const Date& d) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", unsigned{d.day}, unsigned{d.month},
                unsigned{d.year});
  return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

bool IsCalendarDate(const Date& d) {
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = d.year % 4 == 0 && (d.year % 100 != 0 || d.year % 400 == 0);
  // The month range is tested before kDays is indexed, so month 0 or 13 never reads outside the
  // table. The table's February allows 29, and the leap test refuses it in common years.
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= kDays[d.month - 1] &&
         !(d.month == 2 && d.day == 29 && !leap);
}

}  // namespace text
