// The item tables: one declarative entry per description item, kept in registration order.
// Registration and every dispatcher of a kind read the same table, so a name is registered
// exactly when it is computed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

  // Constant time whatever the name's length: the length and the first and last four
  // characters, read as four 64-bit words and mixed independently.
  static size_t Slot(std::wstring_view name) {
    const size_t n = name.size();
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    if (n < 4) {
      for (wchar_t c : name) h = (h ^ static_cast<uint32_t>(c)) * 0x100000001B3ull;
    } else {
      const wchar_t* p = name.data();
      h ^= Word(p) * 0xC2B2AE3D27D4EB4Full ^ Word(p + 2) * 0x165667B19E3779F9ull ^
           Word(p + n - 4) * 0xD6E8FEB86659FD93ull ^ Word(p + n - 2) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32)) & kMask;
  }
  static uint64_t Word(const wchar_t* p) {  // two characters
    uint64_t w = 0;
    std::memcpy(&w, p, sizeof w < 2 * sizeof(wchar_t) ? sizeof w : 2 * sizeof(wchar_t));
    return w;
  }

  std::array<const Def*, kSlots> slots_{};
  bool indexed_ = false;
};

}  // namespace dd
