// Texts compared the way an operator means them (case, surrounding and repeated blanks and
// underscores do not count), and texts kept to one line.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Without leading and trailing blanks and tabs.
std::string Trimmed(std::string_view s);
// Lower case for ASCII and Latin-1 letters; other characters unchanged.
std::string Folded(std::string_view s);
// Folded, trimmed, underscores as blanks, inner runs of blanks as one blank and the
// ".b."/".e." markers of romanised Japanese removed: the form names, labels and entry texts are
// compared in.
std::string MatchKey(std::string_view s);

// Control characters as blanks, trailing blanks dropped: a message that stays on one line.
std::string OneLine(std::string s);

}  // namespace text
