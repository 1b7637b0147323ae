/*
 * Compare lists every name in either configuration, first a's values then a's refusals, then b's,
 * and a set drops repeats. Secret variables are always left out, and dynamic ones are left out
 * unless all is set. A Difference is returned for each remaining name whose two sides are not the
 * same.
 */
#include "online/diff.h"

#include "text/language.h"
#include "text/text.h"

#include <set>

namespace online {

namespace {

// Returns a copy of the mapped value, or nothing when the key is absent.
template <class T>
std::optional<T> Lookup(const std::map<std::wstring, T, std::less<>>& m, const std::wstring& k) {
  const auto it = m.find(k);
  return it == m.end() ? std::nullopt : std::optional<T>(it->second);
}

}  // namespace

bool IsDynamic(hostrt::Host& host, std::wstring_view variable) {
  // The variable must compute before Find is used. An unknown variable or one that fails to
  // compute counts as not dynamic, so it stays in the comparison.
  if (!host.Compute(host::kVariableKind, variable).ok()) return false;
  const auto* v = host.Find<hostrt::Variable>(variable);
  if (!v || !v->cls) return false;
  const auto it = v->cls->flags.find(kDynamicClassFlag);
  return it != v->cls->flags.end() && it->second;
}

std::vector<Difference> Compare(hostrt::Host& host, const Configuration& a, const Configuration& b,
                                bool all) {
  std::vector<std::wstring> names;
  std::set<std::wstring> seen;
  for (const auto* c : {&a, &b}) {
    for (const auto& [name, value] : c->values)
      if (seen.insert(name).second) names.push_back(name);
    for (const auto& [name, refusal] : c->refused)
      if (seen.insert(name).second) names.push_back(name);
  }
  std::vector<Difference> out;
  for (const std::wstring& name : names) {
    if (text::IsSecretVariable(name)) continue;
    if (!all && IsDynamic(host, name)) continue;
    Difference d;
    d.variable = name;
    if (const Variant* v = a.Find(name)) d.a = *v;
    if (const Variant* v = b.Find(name)) d.b = *v;
    d.refusedA = Lookup(a.refused, name);
    d.refusedB = Lookup(b.refused, name);
    // Two values are compared with SameValue, and a value on one side only is always a difference.
    // With no value on either side, the sides match only when both were refused with the same
    // response code and both have, or both lack, a notRead reason.
    const bool same = d.a && d.b ? SameValue(*d.a, *d.b)
                                 : !d.a && !d.b && d.refusedA && d.refusedB &&
                                       d.refusedA->responseCode == d.refusedB->responseCode &&
                                       d.refusedA->notRead.empty() == d.refusedB->notRead.empty();
    if (!same) out.push_back(std::move(d));
  }
  return out;
}

}  // namespace online
