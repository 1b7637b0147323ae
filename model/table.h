// The item tables: one declarative entry per description item, kept in registration order.
// Registration and every dispatcher of a kind read the same table, so a name is registered
// exactly when it is computed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
//
// Names are found through a hash index built once, when the table is made: item names are
// unique within a kind, so the first entry with the name in registration order is the only one.
// The index lives inside the table; finding a name allocates nothing and costs the same wherever
// the entry stands.
template <class Def>
class ItemTable {
 public:
  explicit ItemTable(std::span<const std::span<const Def>> g) : groups(g) {
    indexed_ = Count() <= kSlots / 2;
    if (!indexed_) return;
    for (const auto& group : groups)
      for (const Def& d : group) {
        size_t i = Slot(d.name);
        while (slots_[i] && slots_[i]->name != d.name) i = (i + 1) & kMask;
        if (!slots_[i]) slots_[i] = &d;  // the first entry of a name wins
      }
  }
  ItemTable(const ItemTable&) = delete;
  ItemTable& operator=(const ItemTable&) = delete;

  std::span<const std::span<const Def>> groups;

  template <class F>
  void ForEach(F&& f) const {
    for (const auto& g : groups)
      for (const Def& d : g) f(d);
  }

  // Exact, case-sensitive comparison; the first match in registration order.
  const Def* Find(std::wstring_view name) const {
    if (!indexed_) [[unlikely]] {
      for (const auto& g : groups)
        for (const Def& d : g)
          if (d.name == name) return &d;
      return nullptr;
    }
    for (size_t i = Slot(name);; i = (i + 1) & kMask) {
      const Def* d = slots_[i];
      if (!d || d->name == name) return d;
    }
  }

  size_t Count() const {
    size_t n = 0;
    for (const auto& g : groups) n += g.size();
    return n;
  }

 private:
  static constexpr size_t kSlots = 512;  // at most half full
  static constexpr size_t kMask = kSlots - 1;

  static size_t Slot(std::wstring_view name) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (wchar_t c : name) h = (h ^ static_cast<uint32_t>(c)) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 32)) & kMask;
  }

  std::array<const Def*, kSlots> slots_{};
  bool indexed_ = false;
};

}  // namespace dd
