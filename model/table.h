// The item tables: one declarative entry per description item, kept in registration order.
// Registration and every dispatcher of a kind read the same table, so a name is registered
// exactly when it is computed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace dd {

// A constant text of the item tables that carries its length. A Text that was never given is
// "not set", which differs from the empty text L"".
class Text {
 public:
  constexpr Text() = default;
  constexpr Text(std::nullptr_t) {}
  constexpr Text(const wchar_t* s)
      : view_(s ? std::wstring_view(s) : std::wstring_view()), set_(s) {}
  constexpr Text(std::wstring_view s) : view_(s), set_(true) {}

  constexpr explicit operator bool() const { return set_; }
  constexpr operator std::wstring_view() const { return view_; }
  constexpr std::wstring_view view() const { return view_; }

 private:
  std::wstring_view view_;
  bool set_ = false;
};

// A kind's entries, possibly split into groups kept in different sources; the groups are
// listed in registration order. Every entry type starts with `std::wstring_view name`.
template <class Def>
struct ItemTable {
  std::span<const std::span<const Def>> groups;

  template <class F>
  void ForEach(F&& f) const {
    for (const auto& g : groups)
      for (const Def& d : g) f(d);
  }

  // Exact, case-sensitive comparison in registration order; the first match wins.
  const Def* Find(std::wstring_view name) const {
    for (const auto& g : groups)
      for (const Def& d : g)
        if (d.name == name) return &d;
    return nullptr;
  }

  size_t Count() const {
    size_t n = 0;
    for (const auto& g : groups) n += g.size();
    return n;
  }
};

}  // namespace dd
