// The testing aids of the host runtime: operation accounting, fault injection, host-operation
// tracing and object counts, all through the runtime's operation hook (hostrt/hook.h). Tests,
// benchmarks, fuzz targets and the fault sweeps use them; production code never does.
//
// Linking this library installs its hook when the program starts, before any host object is
// made, so that the object counts cover the whole process. Operations, traces and injected
// failures are counted per thread (accounting() is the calling thread's record); object counts
// are the whole process's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace testing {

// One traced host operation (recorded while Accounting::tracing is on).
struct TraceEntry {
  std::string object;  // hostrt::ObjectBase::Describe(): "Variable#12(CURROUTPTIMECONST)"
  std::string op;      // "put_Label", "Create" (object creation), "GetVariable", ...
  std::string args;    // the input arguments as text: 5, true, "text", Integer:5, ItemRef#3(x)
  bool inner = false;  // made by a computation the Kernel started to hand out a current item
  std::string ToString() const;  // object.op(args)
};

struct Accounting {
  // Host objects of the process, on every thread: created so far, destroyed so far, alive now.
  static int64_t created();
  static int64_t destroyed();
  static int64_t alive() { return created() - destroyed(); }

  // Host operations made on this thread so far: every member call of a host interface except
  // IUnknown's, and every object creation through a class factory.
  int64_t operations = 0;
  // When > 0, the operation with this number fails with failWith: the member does nothing but
  // gdx::SetErrorInfo(failWith, L"refhost", L"injected failure of <Class>.<op>") and answers
  // the code (object creation: "<Class>.Create").
  int64_t failAt = 0;
  gdx::HRESULT failWith = gdx::E_FAIL;
  bool failed = false;          // the injected failure has happened
  std::string failedOperation;  // "Variable.put_Label" when it has

  bool tracing = false;  // record every operation into `trace`
  std::vector<TraceEntry> trace;
  int innerComputations = 0;  // Kernel-started computations in progress
};

// The calling thread's record.
Accounting& accounting();

// Makes the n-th operation from now (n >= 1) fail with hr.
void ArmFailure(int64_t n, gdx::HRESULT hr = gdx::E_FAIL);
void DisarmFailure();

}  // namespace testing
