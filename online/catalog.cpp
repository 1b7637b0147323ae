/*
 * Resolves what an operator types to one registered item. Build runs at most once. It gathers each
 * registered item whose kind has a section, plus each built standard menu, and takes labels in the
 * catalogue's language. It then walks menus breadth first, so each item keeps the first menu path
 * that reaches it. Find tries exact registered names before building anything, and keeps those
 * results in the exact_ deque so references it returned stay valid as more arrive. It then tries
 * looser matches in turn: each stage returns its single fit, throws when several fit or passes on,
 * and the last throws with near-miss suggestions.
 */
#include "online/catalog.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "online/present.h"
#include "online/server_host.h"
#include "online/standard_menus.h"
#include "text/fold.h"

namespace online {

namespace {

constexpr size_t kListed = 8;     // candidates named in an "ambiguous" refusal
constexpr size_t kSuggested = 3;  // "did you mean" suggestions

using text::MatchKey;
using text::Trimmed;

// Edit distance (insertions, deletions, substitutions) kept in one row; diagonal holds the
// previous row's value at j-1 before it is overwritten. Example: "flow" against "flaw" gives 1,
// and against "" gives 4.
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// The catalogue.

Catalog::Catalog(ServerHost& session, std::string language)
    : session_(session), language_(std::move(language)) {}

const std::vector<CatalogItem>& Catalog::items() {
  Build();
  return items_;
}

void Catalog::Build() {
  // The flag is set before filling, so later calls from items() or Find skip the work.
  if (built_) return;
  built_ = true;
  hostrt::Host& host = session_.host();
  // Maps (name, kind) to the item's index in items_ so menu entries met during the walk can set
  // its path; emplace keeps the first index if a pair repeats.
  std::map<std::pair<std::string, int32_t>, size_t> at;
  auto add = [&](const std::string& name, int32_t kind, const std::string& label) {
    at.emplace(std::make_pair(name, kind), items_.size());
    items_.push_back(CatalogItem{name, kind, label, ""});
  };
  for (const auto& view : host.registered()) {
    const hostrt::ItemBase* item = hostrt::ItemOf(view.get());
    // Skips views ItemOf can't resolve and kinds without a section.
    if (!item || !SectionOf(item->kind())) continue;
    const std::string name = Utf8(item->name());
    std::string label;
    // Commands and relations are not computed here and keep an empty label.
    if (item->kind() != host::kCommandKind && item->kind() != host::kRelationKind) {
      const Json j = session_.Compute(item->kind(), item->name());
      label = Trimmed(TextIn(j, "label", language_));
    }
    add(name, item->kind(), label);
  }
  std::vector<StandardMenu> standard = StandardMenus(session_);
  // A built standard menu is listed as an item whose label comes from the status display, not from
  // a menu computation.
  for (const StandardMenu& m : standard)
    if (m.built)
      add(m.name, host::kMenuKind,
          Trimmed(TextIn(StatusDisplayJson(session_), "label", language_)));

  // Menu paths: breadth first from each standard menu in turn (the online tree first), then
  // from the other menus no menu lists; an item keeps the first path found.
  std::set<std::string> seen;
  // A top already seen in an earlier walk is skipped, so each menu is expanded at most once across
  // all walks.
  auto walk = [&](const std::string& top) {
    std::deque<std::pair<std::string, std::string>> queue;  // menu, the labels up to it
    if (seen.insert(top).second) queue.emplace_back(top, "");
    while (!queue.empty()) {
      auto [menu, path] = queue.front();
      queue.pop_front();
      const Json j = session_.Compute(host::kMenuKind, Wide(menu));
      std::string label = Trimmed(TextIn(j, "label", language_));
      if (label.empty()) label = menu;
      std::string here = path;
      // Appends the menu's label unless the path already ends with it: path "Online" with label
      // "Setup" gives "Online > Setup", while with label "Online" it stays "Online".
      if (path.size() < label.size() ||
          path.compare(path.size() - label.size(), label.size(), label) != 0)
        here = path.empty() ? label : path + " > " + label;  // a repeated label once
      for (const Json& entry : j.value("items", Json::array())) {
        const Json& ref = entry["ref"];
        if (!ref.is_object()) continue;
        const std::string name = ref.value("name", std::string());
        const int32_t kind = ref.value("kind", -1);
        auto it = at.find({name, kind});
        if (it == at.end()) continue;
        // Breadth-first order makes the first recorded path the shallowest within a walk, and
        // earlier walks win over later ones.
        if (items_[it->second].path.empty()) items_[it->second].path = here;
        // seen keeps a menu listed twice, or reached through a cycle, from being queued again.
        if (kind == host::kMenuKind && seen.insert(name).second) queue.emplace_back(name, here);
      }
    }
  };
  // Unbuilt standard menus are walked first, then the menus OtherTopMenus returns; built standard
  // menus are never walked.
  for (const StandardMenu& m : standard)
    if (!m.built) walk(m.name);
  for (const std::string& m : OtherTopMenus(session_)) walk(m);
}

// Example: name "pv", path "Online" and label "Value" give "pv (Online > Value)"; with neither
// path nor label the result is just "pv".
std::string Catalog::Describe(const CatalogItem& item) {
  std::string where = item.path;
  if (!item.label.empty()) where += (where.empty() ? "" : " > ") + item.label;
  return where.empty() ? item.name : item.name + " (" + where + ")";
}

const CatalogItem& Catalog::Find(std::string_view query, const std::vector<int32_t>& kinds,
                                 std::string_view what) {
  auto wanted = [&](int32_t kind) {
    return kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  // The exact lookup uses the raw query and takes the first kind, in kinds order or the default
  // list, under which the name is registered.
  const std::string q(query);
  // The exact name needs no labels.
  for (int32_t kind :
       kinds.empty() ? std::vector<int32_t>{host::kVariableKind, host::kCommandKind,
                                            host::kMenuKind, host::kMethodKind, host::kRelationKind,
                                            host::kItemArrayKind, host::kCollectionKind}
                     : kinds)
    if (session_.host().Registered(Wide(q), kind)) {
      // Once built, returns the catalogue's own entry so its label and path come along; before
      // that, a bare entry is stored in exact_.
      if (built_)
        for (const CatalogItem& item : items_)
          if (item.kind == kind && item.name == q) return item;
      return exact_.emplace_back(CatalogItem{q, kind, "", ""});
    }
  Build();
  // From here on, matching compares MatchKey forms of the query and of names, labels and paths.
  const std::string key = MatchKey(q);
  auto pick = [&](auto&& fits) {
    std::vector<const CatalogItem*> found;
    for (const CatalogItem& item : items_)
      if (wanted(item.kind) && fits(item)) found.push_back(&item);
    return found;
  };
  // Returns the one fit, or null so the next stage runs. Several fits throw, describing at most
  // kListed of them: with 10 fits, 8 are listed followed by "; ...".
  auto decide = [&](const std::vector<const CatalogItem*>& found) -> const CatalogItem* {
    if (found.size() == 1) return found.front();
    if (found.empty()) return nullptr;
    std::string list;
    for (size_t i = 0; i < found.size() && i < kListed; ++i)
      list += (i ? "; " : "") + Describe(*found[i]);
    if (found.size() > kListed) list += "; ...";
    errors::Throw(errors::Kind::kBadInput,
                  "'" + q + "' fits " + std::to_string(found.size()) + " " + std::string(what) +
                      "s: " + list + "; give the name or a menu path ending in the label");
  };

  // An empty key is refused here, after the exact lookup has already failed for the raw query.
  if (key.empty()) errors::Throw(errors::Kind::kBadInput, "empty " + std::string(what) + " name");
  if (auto* f = decide(pick([&](const CatalogItem& i) { return MatchKey(i.name) == key; })))
    return *f;
  if (auto* f = decide(pick([&](const CatalogItem& i) { return MatchKey(i.label) == key; })))
    return *f;

  // A path of menu labels: the last part is the label, the others name menus on its path.
  if (q.find('>') != std::string::npos || q.find('/') != std::string::npos) {
    std::vector<std::string> parts;
    std::string part;
    // The appended '>' flushes the last part; parts whose key is empty are dropped, so "Online >>
    // Setup/" yields two parts.
    for (char c : q + ">") {
      if (c == '>' || c == '/') {
        if (!MatchKey(part).empty()) parts.push_back(MatchKey(part));
        part.clear();
      } else {
        part += c;
      }
    }
    // The last part must equal the label's key (whole) or occur in it. Each earlier part must
    // occur in the path key, in order, as a substring rather than a whole menu label. A query of
    // separators alone fits nothing.
    auto onPath = [&](const CatalogItem& item, bool whole) {
      if (parts.empty()) return false;
      const std::string label = MatchKey(item.label);
      if (whole ? label != parts.back() : label.find(parts.back()) == std::string::npos)
        return false;
      std::string path = MatchKey(item.path);
      size_t from = 0;
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        from = path.find(parts[i], from);
        if (from == std::string::npos) return false;
        from += parts[i].size();
      }
      return true;
    };
    // Whole-label path matches come first; a partial label is tried only when none fits.
    if (auto* f = decide(pick([&](const CatalogItem& i) { return onPath(i, true); }))) return *f;
    if (auto* f = decide(pick([&](const CatalogItem& i) { return onPath(i, false); }))) return *f;
  }

  if (auto* f = decide(pick([&](const CatalogItem& i) {
        return MatchKey(i.label).find(key) != std::string::npos ||
               MatchKey(i.name).find(key) != std::string::npos;
      })))
    return *f;

  // A near miss: the closest names and labels.
  std::vector<std::pair<size_t, const CatalogItem*>> near;
  // The tolerance is a third of the key's length, but at least 2: a 12-character key accepts
  // distance 4, a 4-character key distance 2.
  const size_t limit = std::max<size_t>(2, key.size() / 3);
  for (const CatalogItem& item : items_) {
    if (!wanted(item.kind)) continue;
    size_t d = Distance(key, MatchKey(item.name));
    // An item is ranked by the nearer of its name and its label.
    if (!item.label.empty()) d = std::min(d, Distance(key, MatchKey(item.label)));
    if (d <= limit) near.emplace_back(d, &item);
  }
  // stable_sort keeps registration order among equal distances; only the first kSuggested are
  // named.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string message = "unknown " + std::string(what) + " '" + q + "'";
  if (!near.empty()) {
    message += "; did you mean ";
    for (size_t i = 0; i < near.size() && i < kSuggested; ++i)
      message += (i ? ", " : "") + Describe(*near[i].second);
    message += "?";
  }
  // Find returns only through a match; every miss ends in this throw.
  errors::Throw(errors::Kind::kBadInput, message);
}

}  // namespace online
