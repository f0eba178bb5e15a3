//===- SpeculationInterface.h - May an op run before its guard? -*- C++ -*-===//
//
// ConditionallySpeculatable answers whether executing an op speculatively
// (hoisted out of a condition or loop) is safe. `RecursivelySpeculatable`
// means the op itself is safe and the answer depends on the ops of its
// regions (a structured op with a payload). Ops list
// `AlwaysSpeculatableImplTrait` (or `Pure`, see SideEffectInterfaces.h) to
// answer `Speculatable` without writing the method.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_SPECULATIONINTERFACE_H
#define TAVREL_INTERFACES_SPECULATIONINTERFACE_H

#include "tavrel/ir/OpDefinition.h"

namespace tavrel {

namespace Speculation {
enum Speculatability {
  NotSpeculatable = 0,
  Speculatable = 1,
  RecursivelySpeculatable = 2,
};
} // namespace Speculation

namespace detail {
struct ConditionallySpeculatableInterfaceTraits {
  struct Concept {
    Speculation::Speculatability (*getSpeculatability)(const Concept* impl, Operation* op);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&getSpeculatabilityImpl} {}
    static Speculation::Speculatability getSpeculatabilityImpl(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getSpeculatability();
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&getSpeculatabilityImpl} {}
    static Speculation::Speculatability getSpeculatabilityImpl(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->getSpeculatability(op);
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail

class ConditionallySpeculatable
    : public OpInterface<ConditionallySpeculatable,
                         detail::ConditionallySpeculatableInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  Speculation::Speculatability getSpeculatability() {
    return getImpl()->getSpeculatability(getImpl(), getOperation());
  }
};

/// Implements ConditionallySpeculatable with the answer `Speculatable`.
template <typename ConcreteOp>
struct AlwaysSpeculatableImplTrait : public ConditionallySpeculatable::Trait<ConcreteOp> {
  Speculation::Speculatability getSpeculatability() { return Speculation::Speculatable; }
};

/// Implements ConditionallySpeculatable with `RecursivelySpeculatable`.
template <typename ConcreteOp>
struct RecursivelySpeculatableImplTrait : public ConditionallySpeculatable::Trait<ConcreteOp> {
  Speculation::Speculatability getSpeculatability() { return Speculation::RecursivelySpeculatable; }
};

/// True when `op` implements the interface and it, and for recursive
/// answers every op nested in its regions, may be speculated.
bool isSpeculatable(Operation* op);

} // namespace tavrel

#endif // TAVREL_INTERFACES_SPECULATIONINTERFACE_H
