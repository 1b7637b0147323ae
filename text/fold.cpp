/*
 * Normalises byte texts for comparison. Folded converts to wide text, lowers the case and converts
 * back. MatchKey builds on Folded and collapses separators and markers into single blanks. OneLine
 * turns control characters into blanks.
 */
#include "text/fold.h"

#include "text/text.h"

namespace text {

std::string Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Folded(std::string_view s) {
  std::wstring w = Wide(s);
  for (wchar_t& c : w)
    if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
  return Utf8(w);
}

std::string MatchKey(std::string_view s) {
  const std::string in = Folded(s);
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // ".b." or ".e." counts as a separator. For example, "Flow_.b.Rate" becomes "flow rate".
    const bool marker = c == '.' && i + 2 < in.size() && (in[i + 1] == 'b' || in[i + 1] == 'e') &&
                        in[i + 2] == '.';
    if (marker) i += 2;
    if (marker || c == ' ' || c == '\t' || c == '_') {
      // No blank is added at the start or after another blank, so runs collapse to one blank and
      // leading separators vanish.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace text
