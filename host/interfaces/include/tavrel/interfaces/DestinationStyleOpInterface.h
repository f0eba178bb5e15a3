//===- DestinationStyleOpInterface.h - Ops writing into inits ---*- C++ -*-===//
//
// A destination-style op takes, besides its inputs, a group of "init"
// operands (also called outputs or destinations) that it writes into. On
// tensors every init yields one result of the same type — the k-th tensor
// init is tied to result k — while on Stova buffers the op writes the init
// in place and has no result for it. The op names its init group with
// `getDpsInitsMutable()`; everything else (inputs, ties, semantics) is
// derived from that group and offered both on the interface handle and on
// the op class through the trait.
//
// `detail::verifyDestinationStyleOpInterface` runs in the verifier's region
// stage and checks the result/init agreement.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_DESTINATIONSTYLEOPINTERFACE_H
#define TAVREL_INTERFACES_DESTINATIONSTYLEOPINTERFACE_H

#include "tavrel/ir/MutableOperandRange.h"
#include "tavrel/ir/OpDefinition.h"

namespace tavrel {

namespace detail {
struct DestinationStyleOpInterfaceTraits {
  struct Concept {
    MutableOperandRange (*getDpsInitsMutable)(const Concept* impl, Operation* op);
    /// The init group's first operand and length, without building the
    /// mutable range: what the counting and typing queries need.
    std::pair<unsigned, unsigned> (*getDpsInitsPosition)(const Concept* impl, Operation* op);
  };
  static std::pair<unsigned, unsigned> positionOf(const MutableOperandRange& inits) {
    return {inits.getStart(), inits.size()};
  }
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&getDpsInitsMutableImpl, &getDpsInitsPositionImpl} {}
    static MutableOperandRange getDpsInitsMutableImpl(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getDpsInitsMutable();
    }
    // An op may answer the position directly; its answer must match the
    // mutable range's start and size.
    static std::pair<unsigned, unsigned> getDpsInitsPositionImpl(const Concept*, Operation* op) {
      if constexpr (requires(ConcreteOp concrete) { concrete.getDpsInitsPosition(); })
        return cast<ConcreteOp>(op).getDpsInitsPosition();
      else
        return positionOf(cast<ConcreteOp>(op).getDpsInitsMutable());
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&getDpsInitsMutableImpl, &getDpsInitsPositionImpl} {}
    static MutableOperandRange getDpsInitsMutableImpl(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->getDpsInitsMutable(op);
    }
    static std::pair<unsigned, unsigned> getDpsInitsPositionImpl(const Concept* impl,
                                                                 Operation* op) {
      return positionOf(getDpsInitsMutableImpl(impl, op));
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};

/// Region-stage check: as many results as tensor inits, result k of the
/// type of the k-th tensor init. One diagnostic on failure.
LogicalResult verifyDestinationStyleOpInterface(Operation* op);

/// No Stova operand (ranked or unranked) and at least one tensor operand.
bool hasPureTensorSemantics(Operation* op);
/// No tensor operand and at least one Stova operand.
bool hasPureBufferSemantics(Operation* op);
} // namespace detail

class DestinationStyleOpInterface
    : public OpInterface<DestinationStyleOpInterface, detail::DestinationStyleOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  /// The init group.
  MutableOperandRange getDpsInitsMutable() const {
    return getImpl()->getDpsInitsMutable(getImpl(), getOperation());
  }

  /// The init group's first operand and length.
  std::pair<unsigned, unsigned> getDpsInitsPosition() const {
    return getImpl()->getDpsInitsPosition(getImpl(), getOperation());
  }
  OperandRange getDpsInits() const {
    auto [start, length] = getDpsInitsPosition();
    return getOperation()->getOperands().slice(start, length);
  }
  int64_t getNumDpsInits() const { return getDpsInitsPosition().second; }
  /// Init `i`, null out of range.
  OpOperand* getDpsInitOperand(int64_t i) const;
  void setDpsInitOperand(int64_t i, Value value) const;
  bool isDpsInit(OpOperand* operand) const;
  /// An operand of this op that is not an init.
  bool isDpsInput(OpOperand* operand) const;
  /// The operands outside the init group, in operand order.
  SmallVector<OpOperand*> getDpsInputOperands() const;
  SmallVector<Value> getDpsInputs() const;
  int64_t getNumDpsInputs() const;
  /// Input `i` (i-th operand outside the init group), null out of range.
  OpOperand* getDpsInputOperand(int64_t i) const;

  /// The result tied to a tensor init (the k-th tensor init gives result
  /// k); null for inputs, non-tensor inits and missing results.
  OpResult getTiedOpResult(OpOperand* operand) const;
  /// The k-th tensor init for result k; null when there is none.
  OpOperand* getTiedOpOperand(OpResult result) const;

  bool hasPureTensorSemantics() const { return detail::hasPureTensorSemantics(getOperation()); }
  bool hasPureBufferSemantics() const { return detail::hasPureBufferSemantics(getOperation()); }

  template <typename ConcreteOp> struct Trait;
};

/// Listed among an op's traits; gives the op the derived queries and runs
/// the result/init check in the region stage.
template <typename ConcreteOp>
struct DestinationStyleOpInterface::Trait
    : public OpInterface<DestinationStyleOpInterface,
                         detail::DestinationStyleOpInterfaceTraits>::Trait<ConcreteOp> {
  static LogicalResult verifyRegionTrait(Operation* op) {
    return detail::verifyDestinationStyleOpInterface(op);
  }

  OperandRange getDpsInits() { return self().getDpsInits(); }
  int64_t getNumDpsInits() { return self().getNumDpsInits(); }
  OpOperand* getDpsInitOperand(int64_t i) { return self().getDpsInitOperand(i); }
  void setDpsInitOperand(int64_t i, Value value) { self().setDpsInitOperand(i, value); }
  bool isDpsInit(OpOperand* operand) { return self().isDpsInit(operand); }
  bool isDpsInput(OpOperand* operand) { return self().isDpsInput(operand); }
  SmallVector<OpOperand*> getDpsInputOperands() { return self().getDpsInputOperands(); }
  SmallVector<Value> getDpsInputs() { return self().getDpsInputs(); }
  int64_t getNumDpsInputs() { return self().getNumDpsInputs(); }
  OpOperand* getDpsInputOperand(int64_t i) { return self().getDpsInputOperand(i); }
  OpResult getTiedOpResult(OpOperand* operand) { return self().getTiedOpResult(operand); }
  OpOperand* getTiedOpOperand(OpResult result) { return self().getTiedOpOperand(result); }
  bool hasPureTensorSemantics() { return detail::hasPureTensorSemantics(this->getOperation()); }
  bool hasPureBufferSemantics() { return detail::hasPureBufferSemantics(this->getOperation()); }

private:
  DestinationStyleOpInterface self() { return DestinationStyleOpInterface(this->getOperation()); }
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_DESTINATIONSTYLEOPINTERFACE_H
