//===- FillOpInterface.h - Ops that fill their output with a value -*- C++ -*-===//
//
// FillOpInterface is the op-kind interface of structured ops that set every
// element of their one output to one scalar value (brivel.fill). It gives
// transformations the fill value (operand 0), the filled operand (operand
// 1) and the result (null on buffers) without knowing the op class. Its
// verifier runs in the op's invariant step, after the generated checks:
// one input and one output, a scalar input whose type is the output's
// element type.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_FILLOPINTERFACE_H
#define TAVREL_BRIVEL_FILLOPINTERFACE_H

#include "tavrel/ir/OpDefinition.h"

namespace tavrel {
namespace brivel {
namespace detail {

/// "expected a BrivelOp", "expected op with 1 input and 1 output" and
/// "expected op with scalar input" as plain errors at the op; the value/
/// element type mismatch as an op error. One diagnostic on failure.
LogicalResult verifyFillInterface(Operation* op);

/// Operand `index` of `op`, null when it has fewer.
inline Value getFillOperand(Operation* op, unsigned index) {
  return index < op->getNumOperands() ? op->getOperand(index) : Value();
}
/// Result 0 of `op`, null when it has none (the buffer form).
inline Value getFillResult(Operation* op) {
  return op->getNumResults() ? Value(op->getResult(0)) : Value();
}

struct FillOpInterfaceTraits {
  struct Concept {
    Value (*value)(const Concept* impl, Operation* op);
    Value (*output)(const Concept* impl, Operation* op);
    Value (*result)(const Concept* impl, Operation* op);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&value, &output, &result} {}
    static Value value(const Concept*, Operation* op) { return cast<ConcreteOp>(op).value(); }
    static Value output(const Concept*, Operation* op) { return cast<ConcreteOp>(op).output(); }
    static Value result(const Concept*, Operation* op) { return cast<ConcreteOp>(op).result(); }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&value, &output, &result} {}
    static Value value(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->value(op);
    }
    static Value output(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->output(op);
    }
    static Value result(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->result(op);
    }
  };
  /// External models get the shared bodies.
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {
    Value value(Operation* op) const { return getFillOperand(op, 0); }
    Value output(Operation* op) const { return getFillOperand(op, 1); }
    Value result(Operation* op) const { return getFillResult(op); }
  };
};

} // namespace detail

class FillOpInterface : public OpInterface<FillOpInterface, detail::FillOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  /// The fill value (operand 0).
  Value value() const { return getImpl()->value(getImpl(), getOperation()); }
  /// The filled operand (operand 1).
  Value output() const { return getImpl()->output(getImpl(), getOperation()); }
  /// Result 0, or null when the op has no results.
  Value result() const { return getImpl()->result(getImpl(), getOperation()); }

  template <typename ConcreteOp> struct Trait;
};

/// Listed among an op's traits after its invariant checks.
template <typename ConcreteOp>
struct FillOpInterface::Trait
    : public OpInterface<FillOpInterface, detail::FillOpInterfaceTraits>::Trait<ConcreteOp> {
  Value value() { return detail::getFillOperand(this->getOperation(), 0); }
  Value output() { return detail::getFillOperand(this->getOperation(), 1); }
  Value result() { return detail::getFillResult(this->getOperation()); }
  static LogicalResult verifyTrait(Operation* op) { return detail::verifyFillInterface(op); }
};

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_FILLOPINTERFACE_H
