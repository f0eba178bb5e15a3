//===- ControlFlowInterfaces.h - Terminators of nested regions --*- C++ -*-===//
//
// A terminator that ends a region of a region-holding op (a payload yield,
// a function return) implements RegionBranchTerminatorOpInterface: for the
// place control goes next — back to the parent op or into another region —
// it names the operands passed on. The default, used by every return-like
// terminator (OpTrait::ReturnLike), passes all operands.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_CONTROLFLOWINTERFACES_H
#define TAVREL_INTERFACES_CONTROLFLOWINTERFACES_H

#include "tavrel/ir/MutableOperandRange.h"
#include "tavrel/ir/OpDefinition.h"

namespace tavrel {

/// Where control goes from a region terminator: a region of the parent op
/// (with that region's entry arguments as inputs) or the parent op itself
/// (null region; the parent's results as inputs).
class RegionSuccessor {
public:
  /// Into `region`, whose entry block arguments receive the values.
  explicit RegionSuccessor(Region* region, Block::BlockArgListType regionInputs = {})
      : region(region), inputs(regionInputs) {}
  /// Back to the parent op, whose `results` receive the values.
  explicit RegionSuccessor(ResultRange results) : region(nullptr), inputs(results) {}
  /// Back to the parent op, inputs unnamed.
  static RegionSuccessor parent() { return RegionSuccessor(ResultRange()); }

  Region* getSuccessor() const { return region; }
  bool isParent() const { return region == nullptr; }
  ValueRange getSuccessorInputs() const { return inputs; }

private:
  Region* region;
  ValueRange inputs;
};

namespace detail {
struct RegionBranchTerminatorOpInterfaceTraits {
  struct Concept {
    MutableOperandRange (*getMutableSuccessorOperands)(const Concept* impl, Operation* op,
                                                       RegionSuccessor point);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&getMutableSuccessorOperandsImpl} {}
    static MutableOperandRange getMutableSuccessorOperandsImpl(const Concept*, Operation* op,
                                                               RegionSuccessor point) {
      return cast<ConcreteOp>(op).getMutableSuccessorOperands(point);
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&getMutableSuccessorOperandsImpl} {}
    static MutableOperandRange getMutableSuccessorOperandsImpl(const Concept* impl, Operation* op,
                                                               RegionSuccessor point) {
      return static_cast<const ModelT*>(impl)->getMutableSuccessorOperands(op, point);
    }
  };
  /// Defaults to all operands.
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {
    MutableOperandRange getMutableSuccessorOperands(Operation* op, RegionSuccessor) const {
      return MutableOperandRange(op);
    }
  };
};
} // namespace detail

class RegionBranchTerminatorOpInterface
    : public OpInterface<RegionBranchTerminatorOpInterface,
                         detail::RegionBranchTerminatorOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  MutableOperandRange getMutableSuccessorOperands(RegionSuccessor point) {
    return getImpl()->getMutableSuccessorOperands(getImpl(), getOperation(), point);
  }
  OperandRange getSuccessorOperands(RegionSuccessor point) {
    return getMutableSuccessorOperands(point);
  }

  template <typename ConcreteOp> struct Trait;
};

/// Listed among a terminator's traits; passes all operands unless the op
/// hides `getMutableSuccessorOperands`.
template <typename ConcreteOp>
struct RegionBranchTerminatorOpInterface::Trait
    : public OpInterface<RegionBranchTerminatorOpInterface,
                         detail::RegionBranchTerminatorOpInterfaceTraits>::Trait<ConcreteOp> {
  MutableOperandRange getMutableSuccessorOperands(RegionSuccessor) {
    return MutableOperandRange(this->getOperation());
  }
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_CONTROLFLOWINTERFACES_H
