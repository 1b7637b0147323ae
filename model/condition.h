// Value conditions: comparisons of other variables' current values with whole-number constants
// (or with another variable), combined with and / or. A condition is a constant expression kept
// in postfix order, so its terms are evaluated in the order they are written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace dd {

enum class Cmp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct CondOp {
  enum Kind : uint8_t { kTerm, kTermVar, kAnd, kOr };
  Kind kind = kTerm;
  Cmp cmp = Cmp::Eq;
  std::wstring_view var;   // the variable a term reads
  std::wstring_view var2;  // kTermVar: the variable it is compared with
  int32_t k = 0;           // kTerm: the constant
};

struct Cond {
  static constexpr size_t kCapacity = 16;
  std::array<CondOp, kCapacity> ops{};
  uint8_t size = 0;
  // The first term guards the rest: when it is false nothing more is read.
  bool guarded = false;
};

namespace cond_detail {
constexpr Cond Term(std::wstring_view var, Cmp cmp, int32_t k) {
  Cond c;
  c.ops[0] = CondOp{CondOp::kTerm, cmp, var, {}, k};
  c.size = 1;
  return c;
}
constexpr Cond Join(const Cond& a, const Cond& b, CondOp::Kind op) {
  if (static_cast<size_t>(a.size) + b.size + 1 > Cond::kCapacity) throw "condition too long";
  Cond c;
  for (uint8_t i = 0; i < a.size; ++i) c.ops[c.size++] = a.ops[i];
  for (uint8_t i = 0; i < b.size; ++i) c.ops[c.size++] = b.ops[i];
  c.ops[c.size++] = CondOp{op, Cmp::Eq, {}, {}, 0};
  return c;
}
}  // namespace cond_detail

constexpr Cond Eq(std::wstring_view v, int32_t k) {
  return cond_detail::Term(v, Cmp::Eq, k);
}
constexpr Cond Ne(std::wstring_view v, int32_t k) {
  return cond_detail::Term(v, Cmp::Ne, k);
}
constexpr Cond Lt(std::wstring_view v, int32_t k) {
  return cond_detail::Term(v, Cmp::Lt, k);
}
constexpr Cond Le(std::wstring_view v, int32_t k) {
  return cond_detail::Term(v, Cmp::Le, k);
}
constexpr Cond Gt(std::wstring_view v, int32_t k) {
  return cond_detail::Term(v, Cmp::Gt, k);
}
constexpr Cond Ge(std::wstring_view v, int32_t k) {
  return cond_detail::Term(v, Cmp::Ge, k);
}
// Compares two variables' values: a <cmp> b.
constexpr Cond Compare(std::wstring_view a, Cmp cmp, std::wstring_view b) {
  Cond c;
  c.ops[0] = CondOp{CondOp::kTermVar, cmp, a, b, 0};
  c.size = 1;
  return c;
}
constexpr Cond operator&&(const Cond& a, const Cond& b) {
  return cond_detail::Join(a, b, CondOp::kAnd);
}
constexpr Cond operator||(const Cond& a, const Cond& b) {
  return cond_detail::Join(a, b, CondOp::kOr);
}
// `first and rest`, where a false `first` ends the evaluation before `rest` reads anything.
constexpr Cond Guarded(const Cond& first, const Cond& rest) {
  if (first.size != 1) throw "a guard is a single term";
  Cond c = first && rest;
  c.guarded = true;
  return c;
}

// Evaluates a condition against the variables' current values, each term looking its variable
// up afresh through the kernel. Empty values count as 0; a value that is not a number raises
// an error naming the variable.
bool Evaluate(const Cond& c, host::IKernel* kernel);

}  // namespace dd
