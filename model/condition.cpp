/*
 * Evaluates the postfix conditions of condition.h with a small bool stack: each term reads its
 * variable's numeric value through the kernel, compares it with a constant or a second variable
 * and pushes the result, and each and/or replaces the top two results with their combination.
 */
#include "model/condition.h"

#include "host/call.h"

namespace dd {

namespace {

bool Compare(double a, Cmp cmp, double b) {
  switch (cmp) {
    case Cmp::Eq:
      return a == b;
    case Cmp::Ne:
      return a != b;
    case Cmp::Lt:
      return a < b;
    case Cmp::Le:
      return a <= b;
    case Cmp::Gt:
      return a > b;
    case Cmp::Ge:
      return a >= b;
  }
  return false;
}

bool EvaluateTerm(const CondOp& op, host::IKernel* kernel) {
  double a = host::NumericValue(kernel, op.var);
  double b =
      op.kind == CondOp::kTermVar ? host::NumericValue(kernel, op.var2) : static_cast<double>(op.k);
  return Compare(a, op.cmp, b);
}

}  // namespace

bool Evaluate(const Cond& c, host::IKernel* kernel) {
  bool stack[Cond::kCapacity];
  int top = 0;
  for (uint8_t i = 0; i < c.size; ++i) {
    const CondOp& op = c.ops[i];
    switch (op.kind) {
      case CondOp::kTerm:
      case CondOp::kTermVar:
        stack[top++] = EvaluateTerm(op, kernel);
        // In a guarded condition the guard is op 0, so a false guard returns before any later term
        // reads its variable.
        if (c.guarded && i == 0 && !stack[0]) return false;
        break;
      case CondOp::kAnd:
        --top;
        stack[top - 1] = stack[top - 1] && stack[top];
        break;
      case CondOp::kOr:
        --top;
        stack[top - 1] = stack[top - 1] || stack[top];
        break;
    }
  }
  return top == 1 && stack[0];
}

}  // namespace dd
