// The operation hook: one observer of the host objects that the testing aids install to count,
// trace or fail host operations and to count objects. The runtime itself keeps no record: with
// no hook installed an operation costs one load and a branch.
#pragma once

#include <atomic>
#include <string>

#include "host/host.h"

namespace hostrt {

class ObjectBase;

// One host operation about to be made: a member call of a host interface (IUnknown's aside) or
// the creation of an object through one of the host's class factories.
struct Operation {
  const ObjectBase* object = nullptr;  // nothing for a creation through a class factory
  const char* className = "";          // "Variable"
  const char* name = "";               // "put_Label", "Create", "BaseItem.AsVariable", ...
  // Appends the input arguments as text to `out` (5, true, "text", Integer:5, ItemRef#3(x)).
  void (*appendArgs)(const void* args, std::string& out) = nullptr;
  const void* args = nullptr;

  std::string Args() const;  // "" without arguments
  // ObjectBase::Describe() of the object, or the class name for a creation.
  std::string ObjectText() const;
};

class OperationHook {
 public:
  // Before every host operation. A failure code makes the operation do nothing but answer it
  // (the hook sets the error info it wants).
  virtual gdx::HRESULT Before(const Operation& op) = 0;
  // Every host object's construction and destruction, on the thread that makes it.
  virtual void Created() = 0;
  virtual void Destroyed() = 0;
  // A computation that the Kernel started to hand out a current item begins (+1) or ends (-1).
  virtual void InnerComputation(int delta) = 0;

 protected:
  ~OperationHook() = default;
};

namespace detail {
extern constinit std::atomic<OperationHook*> g_hook;
}  // namespace detail

// The hook of the process, or nothing. Install it before the first host object is made and
// keep it for the rest of the process: objects count their creation and destruction with it.
inline OperationHook* InstalledHook() {
  return detail::g_hook.load(std::memory_order_relaxed);
}
void InstallHook(OperationHook* hook);

}  // namespace hostrt
