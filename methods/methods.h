// The methods: attributes, validity and bodies.
//
// A method's entry holds its attributes, its locals in declaration order and its body. Bodies
// run in a frame (methods.cpp): locals created fresh per run, the run's method services, the
// abort check after every communicating or prompting step and the abort procedure. Where a body
// is a plain sequence of service calls it is a step list; the computing bodies are code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/call.h"
#include "model/table.h"

namespace dd {

// A method-local variable.
struct LocalDef {
  enum Kind : uint8_t { kChars, kInt, kInts };
  std::wstring_view name;
  Kind kind = kInt;
  int32_t size = 1;  // characters of a kChars, elements of a kInts
};

class MethodFrame;
using MethodBody = void (*)(MethodFrame& frame);

struct MethodDef {
  std::wstring_view name;
  std::wstring_view label = {};
  std::wstring_view help = {};  // empty: Help is not written
  bool helpFirst = false;       // Help is written before Label
  int32_t classFlag = -1;       // >= 0: flags 0..10 cleared, then this one set; < 0: untouched
  std::span<const LocalDef> locals = {};
  MethodBody body = nullptr;
};

const ItemTable<MethodDef>& MethodTable();

// Writes the item's attributes onto `obj` and returns it.
host::ComPtr<host::IMethod> ComputeMethod(const MethodDef& def, host::IKernel* kernel,
                                          host::IComponentModel* cm, host::IMethod* obj);

}  // namespace dd

namespace dd {

// Runs the method's body through the run's method services.
void ExecuteMethod(const MethodDef& def, host::IKernel* kernel, host::IComponentModel* cm,
                   std::wstring_view name, gdx::Variant* obj, gdx::Bool* inAbort);

}  // namespace dd
