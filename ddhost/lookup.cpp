/*
 * Resolves what an operator types into registered items and acceptable values. A Catalog builds a
 * list of every registered item on first need, with the item's label in one language and the first
 * menu path that reaches it. Find tries the exact registered name before building anything. It
 * then compares folded, blank-normalised keys of names, labels, menu paths and parts of them, and
 * refuses with the candidates or with near-miss suggestions. EntryCode turns enumeration entry
 * texts into codes, and FitValue uses it to check a given value against the variable's computed
 * type. The secret helpers put the mask in place of a secret variable's value in shown text and
 * JSON.
 */
#include "ddhost/lookup.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "ddhost/present.h"
#include "ddhost/session.h"
#include "ddhost/stdmenus.h"
#include "hostrt/text_rules.h"

namespace ddhost {

namespace {

constexpr size_t kListed = 8;     // candidates named in an "ambiguous" refusal
constexpr size_t kSuggested = 3;  // "did you mean" suggestions

// Lower case for ASCII and Latin-1 letters; other characters unchanged.
std::string Folded(std::string_view s) {
  // Widening first lets each Latin-1 capital be tested as one code point. Adding 32 maps 'A' (65)
  // to 'a' (97) and each capital in 0xC0 to 0xDE to its small letter; 0xD7 is skipped because it
  // is not a letter.
  std::wstring w = Wide(s);
  for (wchar_t& c : w)
    if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
  return Utf8(w);
}

std::string Trimmed(std::string_view s) {
  // Only spaces and tabs count as blanks, and an all-blank input returns "" before the substr
  // arithmetic runs.
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Folded, trimmed, underscores as blanks, inner runs of blanks as one blank and the
// ".b."/".e." markers of romanised Japanese removed: the form texts are compared in.
std::string Key(std::string_view s) {
  // Markers are searched after folding, so upper-case forms match too. Each marker becomes a blank
  // that the loop below merges, so "Unit__Volume  Flow " becomes "unit volume flow".
  std::string in = Folded(s);
  for (const char* marker : {".b.", ".e."})
    for (size_t at = in.find(marker); at != std::string::npos; at = in.find(marker, at))
      in.replace(at, 3, " ");
  std::string out;
  for (char c : in) {
    if (c == ' ' || c == '\t' || c == '_') {
      // A blank is written only after a non-blank, which drops leading blanks and collapses runs;
      // the loop after this strips the one trailing blank that can remain.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Byte-wise edit distance (insertions, deletions, substitutions) kept in a single row, where
// `diagonal` holds the previous row's value at j-1 before it is overwritten. For example, "flow"
// and "flaw" give 1.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Every segment of a MultiLanguageText, the untagged leading text included.
std::vector<std::string> Segments(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  auto tagAt = [&](size_t p) {
    // A tag is '|', two lower-case letters and '|', and all four characters must lie inside the
    // text.
    return p + 3 < text.size() && text[p] == '|' && text[p + 3] == '|' &&
           std::islower(text[p + 1]) && std::islower(text[p + 2]);
  };
  // The loop runs one past the end so the final segment is flushed, and empty segments are
  // dropped. "|en|VOLUME FLOW|de|X" gives {"VOLUME FLOW", "X"}, and "OFF|de|AUS" gives {"OFF",
  // "AUS"}.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || tagAt(i)) {
      if (i > start) out.push_back(text.substr(start, i - start));
      if (i == text.size()) break;
      start = i + 4;
      // Together with the loop's own increment, this skips all four tag characters.
      i += 3;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Secrets.

bool IsSecret(std::string_view variable) {
  return hostrt::IsSecretVariable(Wide(variable));
}

Json ShownVariantJson(std::string_view variable, const gdx::Variant& v) {
  Json j = VariantJson(v);
  // Only the "value" member is replaced, so the type stays visible in the shown JSON.
  if (IsSecret(variable)) j["value"] = kMasked;
  return j;
}

std::string ShownVariantText(std::string_view variable, const gdx::Variant& v) {
  return IsSecret(variable) ? std::string(kMasked) : VariantText(v);
}

bool IsMaskedJson(const Json& j) {
  // Both forms a masked output writes are recognised: the bare mask string and an object whose
  // "value" is the mask.
  if (j.is_string()) return j.get<std::string>() == kMasked;
  if (j.is_object() && j.contains("value") && j["value"].is_string())
    return j["value"].get<std::string>() == kMasked;
  return false;
}

// ---------------------------------------------------------------------------------------------
// The catalogue.

Catalog::Catalog(Session& session, std::string language)
    : session_(session), language_(std::move(language)) {}

const std::vector<CatalogItem>& Catalog::items() {
  Build();
  return items_;
}

void Catalog::Build() {
  if (built_) return;
  // The flag is set before the work, so the catalogue is built at most once per Catalog, however
  // often Find and items() call Build.
  built_ = true;
  hostrt::Host& host = session_.host();
  // Maps (name, kind) to an index in items_ so that menu entries can be matched to catalogue
  // items; emplace keeps the first index when a pair repeats.
  std::map<std::pair<std::string, int32_t>, size_t> at;
  auto add = [&](const std::string& name, int32_t kind, const std::string& label) {
    at.emplace(std::make_pair(name, kind), items_.size());
    items_.push_back(CatalogItem{name, kind, label, ""});
  };
  for (const auto& view : host.registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    if (!item || !SectionOf(item->kind())) continue;
    const std::string name = Utf8(item->name());
    std::string label;
    // Every kind except commands and relations gets its label computed; those two keep "".
    if (item->kind() != host::kCommandKind && item->kind() != host::kRelationKind) {
      const Json j = session_.Compute(item->kind(), item->name());
      label = Trimmed(TextIn(j, "label", language_));
    }
    add(name, item->kind(), label);
  }
  std::vector<StandardMenu> standard = StandardMenus(session_);
  for (const StandardMenu& m : standard)
    if (m.built)
      add(m.name, host::kMenuKind,
          Trimmed(TextIn(StatusDisplayJson(session_), "label", language_)));

  // Menu paths: breadth first from each standard menu in turn (the online tree first), then
  // from the other menus no menu lists; an item keeps the first path found.
  std::set<std::string> seen;
  auto walk = [&](const std::string& top) {
    std::deque<std::pair<std::string, std::string>> queue;  // menu, the labels up to it
    // `seen` is shared by all walks, so each menu is expanded only once, and a menu already
    // reached from an earlier tree is not walked again as a top.
    if (seen.insert(top).second) queue.emplace_back(top, "");
    while (!queue.empty()) {
      auto [menu, path] = queue.front();
      queue.pop_front();
      const Json j = session_.Compute(host::kMenuKind, Wide(menu));
      std::string label = Trimmed(TextIn(j, "label", language_));
      if (label.empty()) label = menu;
      std::string here = path;
      // The label is appended unless the path already ends with it. Path "Online" with label
      // "Online" stays "Online", while path "Online" with label "Setup" gives "Online > Setup".
      if (path.size() < label.size() ||
          path.compare(path.size() - label.size(), label.size(), label) != 0)
        here = path.empty() ? label : path + " > " + label;  // a repeated label once
      for (const Json& entry : j.value("items", Json::array())) {
        const Json& ref = entry["ref"];
        if (!ref.is_object()) continue;
        const std::string name = ref.value("name", std::string());
        const int32_t kind = ref.value("kind", -1);
        auto it = at.find({name, kind});
        // Entries without an object ref, or naming no catalogued item, are skipped.
        if (it == at.end()) continue;
        // Because the walk is breadth first, the path stored is the shortest one within the first
        // walk (in the order below) that reaches the item.
        if (items_[it->second].path.empty()) items_[it->second].path = here;
        if (kind == host::kMenuKind && seen.insert(name).second) queue.emplace_back(name, here);
      }
    }
  };
  // Built standard menus are not walked; the unbuilt ones are walked first, then the remaining top
  // menus.
  for (const StandardMenu& m : standard)
    if (!m.built) walk(m.name);
  for (const std::string& m : OtherTopMenus(session_)) walk(m);
}

std::string Catalog::Describe(const CatalogItem& item) {
  std::string where = item.path;
  // Name "x" with path "Online > A" and label "B" gives "x (Online > A > B)"; with neither path
  // nor label it gives just "x".
  if (!item.label.empty()) where += (where.empty() ? "" : " > ") + item.label;
  return where.empty() ? item.name : item.name + " (" + where + ")";
}

const CatalogItem& Catalog::Find(std::string_view query, const std::vector<int32_t>& kinds,
                                 std::string_view what) {
  auto wanted = [&](int32_t kind) {
    return kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  const std::string q(query);
  // The exact name needs no labels.
  for (int32_t kind :
       kinds.empty() ? std::vector<int32_t>{host::kVariableKind, host::kCommandKind,
                                            host::kMenuKind, host::kMethodKind, host::kRelationKind,
                                            host::kItemArrayKind, host::kCollectionKind}
                     : kinds)
    if (session_.host().Registered(Wide(q), kind)) {
      // Before Build has run, a stub without label or path is stored in exact_. That container is
      // a deque, whose elements keep their addresses as more are added, so references returned
      // earlier stay usable.
      if (built_)
        for (const CatalogItem& item : items_)
          if (item.kind == kind && item.name == q) return item;
      return exact_.emplace_back(CatalogItem{q, kind, "", ""});
    }
  Build();
  const std::string key = Key(q);
  // Each matching step below collects the candidates of the wanted kinds. decide returns the
  // single candidate, returns nullptr so the next step runs when none fit, and refuses with up to
  // kListed descriptions when several fit.
  auto pick = [&](auto&& fits) {
    std::vector<const CatalogItem*> found;
    for (const CatalogItem& item : items_)
      if (wanted(item.kind) && fits(item)) found.push_back(&item);
    return found;
  };
  auto decide = [&](const std::vector<const CatalogItem*>& found) -> const CatalogItem* {
    if (found.size() == 1) return found.front();
    if (found.empty()) return nullptr;
    std::string list;
    for (size_t i = 0; i < found.size() && i < kListed; ++i)
      list += (i ? "; " : "") + Describe(*found[i]);
    if (found.size() > kListed) list += "; ...";
    Refuse("'" + q + "' fits " + std::to_string(found.size()) + " " + std::string(what) +
           "s: " + list + "; give the name or a menu path ending in the label");
  };

  // An empty key would match every item that has no label, so it is refused before any step runs.
  if (key.empty()) Refuse("empty " + std::string(what) + " name");
  if (auto* f = decide(pick([&](const CatalogItem& i) { return Key(i.name) == key; }))) return *f;
  if (auto* f = decide(pick([&](const CatalogItem& i) { return Key(i.label) == key; }))) return *f;

  // A path of menu labels: the last part is the label, the others name menus on its path.
  if (q.find('>') != std::string::npos || q.find('/') != std::string::npos) {
    std::vector<std::string> parts;
    std::string part;
    // The appended '>' flushes the last part, and parts whose key is empty are dropped, so "Online
    // > > Flow" gives {"online", "flow"}.
    for (char c : q + ">") {
      if (c == '>' || c == '/') {
        if (!Key(part).empty()) parts.push_back(Key(part));
        part.clear();
      } else {
        part += c;
      }
    }
    // The last part must equal the item's label key (whole) or occur within it. The other parts
    // must appear in order, as substrings, in its path key. The whole-label test runs before the
    // partial one.
    auto onPath = [&](const CatalogItem& item, bool whole) {
      if (parts.empty()) return false;
      const std::string label = Key(item.label);
      if (whole ? label != parts.back() : label.find(parts.back()) == std::string::npos)
        return false;
      std::string path = Key(item.path);
      size_t from = 0;
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        from = path.find(parts[i], from);
        if (from == std::string::npos) return false;
        from += parts[i].size();
      }
      return true;
    };
    if (auto* f = decide(pick([&](const CatalogItem& i) { return onPath(i, true); }))) return *f;
    if (auto* f = decide(pick([&](const CatalogItem& i) { return onPath(i, false); }))) return *f;
  }

  // A substring of the label or name key is accepted only when it picks out a single item.
  if (auto* f = decide(pick([&](const CatalogItem& i) {
        return Key(i.label).find(key) != std::string::npos ||
               Key(i.name).find(key) != std::string::npos;
      })))
    return *f;

  // A near miss: the closest names and labels.
  std::vector<std::pair<size_t, const CatalogItem*>> near;
  // The allowed distance grows with the query: a 5-character key allows 2 edits, a 12-character
  // key allows 4.
  const size_t limit = std::max<size_t>(2, key.size() / 3);
  for (const CatalogItem& item : items_) {
    if (!wanted(item.kind)) continue;
    size_t d = Distance(key, Key(item.name));
    if (!item.label.empty()) d = std::min(d, Distance(key, Key(item.label)));
    if (d <= limit) near.emplace_back(d, &item);
  }
  // The stable sort keeps registration order among equal distances, which decides which kSuggested
  // items are named.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string message = "unknown " + std::string(what) + " '" + q + "'";
  if (!near.empty()) {
    message += "; did you mean ";
    for (size_t i = 0; i < near.size() && i < kSuggested; ++i)
      message += (i ? ", " : "") + Describe(*near[i].second);
    message += "?";
  }
  Refuse(message);
}

// ---------------------------------------------------------------------------------------------
// Values.

std::optional<int64_t> EntryCode(const Json& variable, std::string_view text, std::string* why) {
  const Json type = variable.value("type", Json::object());
  // A type with "bits" is a bit-enumeration whose entries are read by "mask"; otherwise the
  // entries come from "enum" and are read by "code".
  const bool bits = type.contains("bits");
  const Json entries = type.value(bits ? "bits" : "enum", Json::array());
  const char* codeKey = bits ? "mask" : "code";
  // An entry fits when any language segment of its description has the wanted key. Several fitting
  // entries are accepted only when they share one code; otherwise the result is nothing.
  auto codeOf = [&](const std::string& wanted) -> std::optional<int64_t> {
    std::set<int64_t> codes;
    for (const Json& e : entries)
      for (const std::string& segment : Segments(e.value("description", std::string())))
        if (Key(segment) == wanted) codes.insert(e.value(codeKey, int64_t{0}));
    if (codes.size() == 1) return *codes.begin();
    return std::nullopt;
  };
  // The list shows every entry's code with its English description.
  auto refuse = [&](const std::string& part) -> std::optional<int64_t> {
    std::string list;
    for (const Json& e : entries)
      list += (list.empty() ? "" : ", ") + std::to_string(e.value(codeKey, int64_t{0})) + " " +
              TextIn(e, "description", "en");
    *why = "'" + part + "' is no entry of it" + (list.empty() ? "" : " (entries: " + list + ")");
    return std::nullopt;
  };
  // The whole text is tried first, so an entry text that itself contains ';' matches before any
  // splitting.
  if (auto code = codeOf(Key(text))) return code;
  if (!bits) return refuse(std::string(text));
  int64_t sum = 0;
  std::string rest(text);
  // Each ';'-separated part must match an entry on its own. Masks are combined with OR, so "A; B"
  // with masks 1 and 4 gives 5, and a repeated part adds nothing. The loop ends once `at` passes
  // the end after the last part.
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find(';', at);
    if (end == std::string::npos) end = rest.size();
    const std::string part = Trimmed(rest.substr(at, end - at));
    auto code = codeOf(Key(part));
    if (!code) return refuse(part);
    sum |= *code;
    at = end + 1;
  }
  return sum;
}

std::optional<gdx::Variant> FitValue(std::string_view variable, const Json& attrs,
                                     const GivenValue& given, std::string* why) {
  const gdx::Variant& v = given.value;
  // An empty value, and a type without a code, pass through unchanged.
  if (v.IsEmpty()) return v;
  const Json type = attrs.value("type", Json::object());
  if (!type.contains("code")) return v;
  const int code = type["code"].get<int>();
  const int size = type.value("size", 0);
  // Refusal messages quote the mask in place of a secret's text.
  const std::string shown = IsSecret(variable) ? std::string(kMasked) : given.text;
  auto refuse = [&](const std::string& reason) -> std::optional<gdx::Variant> {
    *why = reason;
    return std::nullopt;
  };
  double number = 0;
  // Strings and booleans never count as numbers, even when they would convert.
  const bool numeric =
      v.kind() != gdx::VarKind::String && v.kind() != gdx::VarKind::Boolean && v.ToDouble(&number);
  switch (code) {
    case 0:  // floating point
      if (!numeric) return refuse("'" + shown + "' is not a number, and it holds a number");
      return v;
    case 2:  // signed, unsigned, enumerated, bit-enumerated, index
    case 3:
    case 4:
    case 5:
    case 6: {
      // Codes 4 and 5 may take an entry text, but only as a string given without a written type.
      const bool entries = code == 4 || code == 5;
      if (!numeric) {
        if (!entries || given.typed || v.kind() != gdx::VarKind::String)
          return refuse("'" + shown + "' is not a whole number" +
                        (entries ? " or an entry text" : "") + ", and it holds one");
        std::optional<int64_t> entry = EntryCode(attrs, given.text, why);
        if (!entry) return std::nullopt;
        // The entry code is stored in the smallest fitting form: a byte when the type has at most
        // one byte and the code is 0..255, else a 16-bit integer when it fits, else a 32-bit long.
        if (size <= 1 && *entry >= 0 && *entry <= 255)
          return gdx::Variant::FromByte(static_cast<uint8_t>(*entry));
        if (*entry >= INT16_MIN && *entry <= INT16_MAX)
          return gdx::Variant::FromInteger(static_cast<int16_t>(*entry));
        return gdx::Variant::FromLong(static_cast<int32_t>(*entry));
      }
      if (number != std::floor(number))
        return refuse("'" + shown + "' is not a whole number, and it holds one");
      // The range is checked only for sizes of 1 to 4 bytes, and codes 2 and 6 are signed. Two
      // signed bytes give a span of 65536 and the range -32768 to 32767; one unsigned byte gives 0
      // to 255.
      if (size >= 1 && size <= 4) {
        const bool isSigned = code == 2 || code == 6;
        const double span = std::ldexp(1.0, 8 * size);
        const double lo = isSigned ? -span / 2 : 0, hi = isSigned ? span / 2 - 1 : span - 1;
        if (number < lo || number > hi)
          return refuse("'" + shown + "' does not fit its " + std::to_string(size) + " byte" +
                        (size > 1 ? "s" : "") + " (" + VariantText(gdx::Variant::FromDouble(lo)) +
                        " to " + VariantText(gdx::Variant::FromDouble(hi)) + ")");
      }
      return v;
    }
    case 7:  // texts
    case 8:
      if (v.kind() == gdx::VarKind::String) return v;
      // A value given without a type, such as a bare 42, becomes the operator's own text "42"; a
      // typed value that is not text is refused.
      if (!given.typed) return gdx::Variant::FromString(Wide(given.text));
      return refuse("'" + shown + "' is not a text, and it holds one");
    default:
      return v;
  }
}

}  // namespace ddhost
