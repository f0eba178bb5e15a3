//===- OpDefinition.h - Op classes, traits and interfaces -------*- C++ -*-===//
//
// An op class is a thin copyable handle over an Operation:
//
//   class AddOp : public Op<AddOp, OpTrait::NOperands<2>::Impl,
//                           OpTrait::OneResult, OpTrait::ZeroRegions> {
//   public:
//     using Op::Op;
//     static constexpr StringRef getOperationName() { return "test.add"; }
//     static void build(OpBuilder &, OperationState &, Value, Value);
//     LogicalResult verify();                     // optional
//     OpFoldResult fold(FoldAdaptor adaptor);     // optional
//   };
//
// Registering it (Dialect::addOperations<AddOp>()) installs the hooks the
// class provides, detected at compile time: parse/print, verify/
// verifyRegions, fold in either form, getCanonicalizationPatterns, the
// properties hooks (when the class declares `using Properties = ...`) and
// getAttributeNames. Traits verify in declaration order; interface traits
// contribute their models to the op's interface map in the same order.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_OPDEFINITION_H
#define TAVREL_IR_OPDEFINITION_H

#include "quarn/ErrorHandling.h"
#include "quarn/TypeName.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/OpFoldResult.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/Region.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>

namespace tavrel {
class Dialect;
class OpAsmParser;
class OpAsmPrinter;
class OpBuilder;
class RewritePatternSet;

//===----------------------------------------------------------------------===//
// OpState
//===----------------------------------------------------------------------===//

/// The untyped part of every op handle.
class OpState {
public:
  explicit operator bool() const { return state != nullptr; }
  operator Operation*() const { return state; }
  Operation* operator->() const { return state; }
  Operation* getOperation() const { return state; }

  TavrelContext* getContext() const { return state->getContext(); }
  Location getLoc() const { return state->getLoc(); }
  InFlightDiagnostic emitOpError() { return state->emitOpError(); }
  InFlightDiagnostic emitOpError(const Twine& message) { return state->emitOpError(message); }
  InFlightDiagnostic emitError() { return state->emitError(); }
  InFlightDiagnostic emitError(const Twine& message) { return state->emitError(message); }
  InFlightDiagnostic emitWarning(const Twine& message) { return state->emitWarning(message); }
  InFlightDiagnostic emitRemark(const Twine& message) { return state->emitRemark(message); }
  void erase() { state->erase(); }
  void print(raw_ostream& os, const OpPrintingFlags& flags = OpPrintingFlags()) {
    state->print(os, flags);
  }
  void dump() { state->dump(); }
  template <WalkOrder Order = WalkOrder::PostOrder, typename FnT> auto walk(FnT&& callback) {
    return state->walk<Order>(std::forward<FnT>(callback));
  }

  /// Defaults hidden by op classes that verify more.
  LogicalResult verify() { return success(); }
  LogicalResult verifyRegions() { return success(); }

  friend bool operator==(const OpState& a, const OpState& b) { return a.state == b.state; }
  friend bool operator!=(const OpState& a, const OpState& b) { return a.state != b.state; }

protected:
  explicit OpState(Operation* state) : state(state) {}

private:
  Operation* state;
};

/// The fold adaptor of ops that do not declare one: the constant value of
/// each operand (null when not constant) and the op.
class OpFoldAdaptor {
public:
  OpFoldAdaptor(ArrayRef<Attribute> operands, Operation* op) : operands(operands), op(op) {}
  ArrayRef<Attribute> getOperands() const { return operands; }
  Attribute getOperand(unsigned i) const { return i < operands.size() ? operands[i] : Attribute(); }
  DictionaryAttr getAttributes() const { return op->getAttrDictionary(); }
  RegionRange getRegions() const { return RegionRange(op->getRegions()); }

private:
  ArrayRef<Attribute> operands;
  Operation* op;
};

//===----------------------------------------------------------------------===//
// Traits
//===----------------------------------------------------------------------===//

namespace OpTrait {

/// CRTP base of traits: gives the trait access to the op.
template <typename ConcreteType, template <typename> class TraitType> class TraitBase {
protected:
  Operation* getOperation() { return static_cast<ConcreteType*>(this)->getOperation(); }
};

namespace impl {
LogicalResult verifyZeroOperands(Operation* op);
LogicalResult verifyOneOperand(Operation* op);
LogicalResult verifyNOperands(Operation* op, unsigned numOperands);
LogicalResult verifyAtLeastNOperands(Operation* op, unsigned numOperands);
LogicalResult verifyZeroRegions(Operation* op);
LogicalResult verifyOneRegion(Operation* op);
LogicalResult verifyNRegions(Operation* op, unsigned numRegions);
LogicalResult verifyAtLeastNRegions(Operation* op, unsigned numRegions);
LogicalResult verifyZeroResults(Operation* op);
LogicalResult verifyOneResult(Operation* op);
LogicalResult verifyNResults(Operation* op, unsigned numResults);
LogicalResult verifyAtLeastNResults(Operation* op, unsigned numResults);
LogicalResult verifyZeroSuccessors(Operation* op);
LogicalResult verifyOneSuccessor(Operation* op);
LogicalResult verifySingleBlock(Operation* op);
LogicalResult verifyIsTerminator(Operation* op);
LogicalResult verifyImplicitTerminator(Operation* op, StringRef terminatorName,
                                       TypeID terminatorID);
LogicalResult verifyOperandSizeAttr(Operation* op, StringRef sizeAttrName);
/// The same check over counts read straight from the op's properties (what
/// the attribute would hold), so no attribute is built to verify them.
LogicalResult verifyOperandSizeCounts(Operation* op, StringRef sizeAttrName,
                                      ArrayRef<int32_t> counts);
LogicalResult verifyResultSizeAttr(Operation* op, StringRef sizeAttrName);
LogicalResult verifySameOperandsAndResultType(Operation* op);
LogicalResult verifyHasParent(Operation* op, ArrayRef<TypeID> parentIDs,
                              ArrayRef<StringRef> parentNames);
} // namespace impl

// Operand counts.
template <typename ConcreteType> class ZeroOperands : public TraitBase<ConcreteType, ZeroOperands> {
public:
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyZeroOperands(op); }
  static bool countsFit(Operation* op) { return op->getNumOperands() == 0; }
};
template <typename ConcreteType> class OneOperand : public TraitBase<ConcreteType, OneOperand> {
public:
  Value getOperand() { return this->getOperation()->getOperand(0); }
  void setOperand(Value v) { this->getOperation()->setOperand(0, v); }
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyOneOperand(op); }
  static bool countsFit(Operation* op) { return op->getNumOperands() == 1; }
};
template <unsigned N> class NOperands {
public:
  template <typename ConcreteType> class Impl : public TraitBase<ConcreteType, NOperands<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) { return impl::verifyNOperands(op, N); }
    static bool countsFit(Operation* op) { return op->getNumOperands() == N; }
  };
};
template <unsigned N> class AtLeastNOperands {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, AtLeastNOperands<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) { return impl::verifyAtLeastNOperands(op, N); }
    static bool countsFit(Operation* op) { return op->getNumOperands() >= N; }
  };
};
template <typename ConcreteType>
class VariadicOperands : public TraitBase<ConcreteType, VariadicOperands> {};

// Region counts.
template <typename ConcreteType> class ZeroRegions : public TraitBase<ConcreteType, ZeroRegions> {
public:
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyZeroRegions(op); }
  static bool countsFit(Operation* op) { return op->getNumRegions() == 0; }
};
template <typename ConcreteType> class OneRegion : public TraitBase<ConcreteType, OneRegion> {
public:
  Region& getRegion() { return this->getOperation()->getRegion(0); }
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyOneRegion(op); }
  static bool countsFit(Operation* op) { return op->getNumRegions() == 1; }
};
template <unsigned N> class NRegions {
public:
  template <typename ConcreteType> class Impl : public TraitBase<ConcreteType, NRegions<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) { return impl::verifyNRegions(op, N); }
    static bool countsFit(Operation* op) { return op->getNumRegions() == N; }
  };
};
template <unsigned N> class AtLeastNRegions {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, AtLeastNRegions<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) { return impl::verifyAtLeastNRegions(op, N); }
    static bool countsFit(Operation* op) { return op->getNumRegions() >= N; }
  };
};
template <typename ConcreteType>
class VariadicRegions : public TraitBase<ConcreteType, VariadicRegions> {};

// Result counts.
template <typename ConcreteType> class ZeroResults : public TraitBase<ConcreteType, ZeroResults> {
public:
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyZeroResults(op); }
  static bool countsFit(Operation* op) { return op->getNumResults() == 0; }
};
template <typename ConcreteType> class OneResult : public TraitBase<ConcreteType, OneResult> {
public:
  OpResult getResult() { return this->getOperation()->getResult(0); }
  Type getType() { return getResult().getType(); }
  /// A one-result op stands for its result.
  operator Value() { return getResult(); }
  void replaceAllUsesWith(Value newValue) { getResult().replaceAllUsesWith(newValue); }
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyOneResult(op); }
  static bool countsFit(Operation* op) { return op->getNumResults() == 1; }
};
template <unsigned N> class NResults {
public:
  template <typename ConcreteType> class Impl : public TraitBase<ConcreteType, NResults<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) { return impl::verifyNResults(op, N); }
    static bool countsFit(Operation* op) { return op->getNumResults() == N; }
  };
};
template <unsigned N> class AtLeastNResults {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, AtLeastNResults<N>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) { return impl::verifyAtLeastNResults(op, N); }
    static bool countsFit(Operation* op) { return op->getNumResults() >= N; }
  };
};
template <typename ConcreteType>
class VariadicResults : public TraitBase<ConcreteType, VariadicResults> {};

// Successor counts.
template <typename ConcreteType>
class ZeroSuccessors : public TraitBase<ConcreteType, ZeroSuccessors> {
public:
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyZeroSuccessors(op); }
  static bool countsFit(Operation* op) { return op->getNumSuccessors() == 0; }
};
template <typename ConcreteType> class OneSuccessor : public TraitBase<ConcreteType, OneSuccessor> {
public:
  Block* getSuccessor() { return this->getOperation()->getSuccessor(0); }
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyOneSuccessor(op); }
  static bool countsFit(Operation* op) { return op->getNumSuccessors() == 1; }
};
template <typename ConcreteType>
class VariadicSuccessors : public TraitBase<ConcreteType, VariadicSuccessors> {};

// Blocks and terminators.

/// The op's regions need not end with a terminator.
template <typename ConcreteType>
class NoTerminator : public TraitBase<ConcreteType, NoTerminator> {};

/// The op defines what its regions hold (a payload rebuilt from the op's
/// name and attributes): rewrite drivers leave the ops inside alone, since
/// any change there, even a fold, would make the op disagree with itself.
template <typename ConcreteType>
class FixedRegionContents : public TraitBase<ConcreteType, FixedRegionContents> {};

/// Every region has 0 or 1 blocks; a block is not empty unless the op also
/// has NoTerminator.
template <typename ConcreteType> class SingleBlock : public TraitBase<ConcreteType, SingleBlock> {
public:
  static LogicalResult verifyTrait(Operation* op) { return impl::verifySingleBlock(op); }
  /// The block of region `idx`, created when the region is empty.
  Block* getBody(unsigned idx = 0) {
    Region& region = this->getOperation()->getRegion(idx);
    if (region.empty())
      region.emplaceBlock();
    return &region.front();
  }
  Region& getBodyRegion(unsigned idx = 0) { return this->getOperation()->getRegion(idx); }
  /// Appends to the body (before the terminator when there is one).
  void push_back(Operation* op) {
    Block* body = getBody();
    Operation* terminator = body->getTerminator();
    if (terminator && !this->getOperation()->template hasTrait<OpTrait::NoTerminator>())
      body->insert(Block::iterator(terminator), op);
    else
      body->push_back(op);
  }
};

/// The op ends its block.
template <typename ConcreteType> class IsTerminator : public TraitBase<ConcreteType, IsTerminator> {
public:
  static LogicalResult verifyTrait(Operation* op) { return impl::verifyIsTerminator(op); }
};

/// Marker: the op's regions end with an implicit terminator (the block
/// terminator check of the verifier does not apply).
template <typename ConcreteType>
class HasImplicitTerminator : public TraitBase<ConcreteType, HasImplicitTerminator> {};

/// Single block whose last op is TerminatorOpType (checked in the region
/// stage). Implies SingleBlock.
template <typename TerminatorOpType> class SingleBlockImplicitTerminator {
public:
  template <typename ConcreteType> class Impl : public SingleBlock<ConcreteType> {
  public:
    static LogicalResult verifyRegionTrait(Operation* op) {
      return impl::verifyImplicitTerminator(op, TerminatorOpType::getOperationName(),
                                            TypeID::get<TerminatorOpType>());
    }
    static std::array<TypeID, 2> getImpliedTraitIDs() {
      return {getTraitID<SingleBlock>(), getTraitID<HasImplicitTerminator>()};
    }
  };
};

template <typename ConcreteType> class ReturnLike : public TraitBase<ConcreteType, ReturnLike> {};

/// Nothing inside the op's regions uses a value defined outside it
/// (checked by the verifier's dominance pass).
template <typename ConcreteType>
class IsolatedFromAbove : public TraitBase<ConcreteType, IsolatedFromAbove> {};

/// The op folds to a constant attribute without operands.
template <typename ConcreteType>
class ConstantLike : public TraitBase<ConcreteType, ConstantLike> {};

template <typename ConcreteType> class Commutative : public TraitBase<ConcreteType, Commutative> {};

/// The effects of the ops nested in the regions are the op's own.
template <typename ConcreteType>
class HasRecursiveMemoryEffects : public TraitBase<ConcreteType, HasRecursiveMemoryEffects> {};

/// Operand groups sized by the inherent attribute "operandSegmentSizes".
template <typename ConcreteType>
class AttrSizedOperandSegments : public TraitBase<ConcreteType, AttrSizedOperandSegments> {
public:
  static StringRef getOperandSegmentSizeAttr() { return "operandSegmentSizes"; }
  static LogicalResult verifyTrait(Operation* op) {
    // Ops keeping the counts in their properties record are checked there.
    if constexpr (requires(const typename ConcreteType::Properties& props) {
                    ArrayRef<int32_t>(props.operandSegmentSizes);
                  }) {
      if (OpaqueProperties storage = op->getPropertiesStorage()) {
        const auto& props = *storage.as<typename ConcreteType::Properties>();
        return impl::verifyOperandSizeCounts(op, getOperandSegmentSizeAttr(),
                                             ArrayRef<int32_t>(props.operandSegmentSizes));
      }
    }
    return impl::verifyOperandSizeAttr(op, getOperandSegmentSizeAttr());
  }
};
template <typename ConcreteType>
class AttrSizedResultSegments : public TraitBase<ConcreteType, AttrSizedResultSegments> {
public:
  static StringRef getResultSegmentSizeAttr() { return "resultSegmentSizes"; }
  static LogicalResult verifyTrait(Operation* op) {
    return impl::verifyResultSizeAttr(op, getResultSegmentSizeAttr());
  }
};

template <typename ConcreteType>
class SameOperandsAndResultType : public TraitBase<ConcreteType, SameOperandsAndResultType> {
public:
  static LogicalResult verifyTrait(Operation* op) {
    return impl::verifySameOperandsAndResultType(op);
  }
};

/// The op's parent is one of ParentOps.
template <typename... ParentOps> class HasParent {
public:
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, HasParent<ParentOps...>::Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) {
      TypeID ids[] = {TypeID::get<ParentOps>()...};
      StringRef names[] = {StringRef(ParentOps::getOperationName())...};
      return impl::verifyHasParent(op, ids, names);
    }
  };
};

/// Runs the op class's generated invariant checks (verifyInvariantsImpl).
template <typename ConcreteType> class OpInvariants : public TraitBase<ConcreteType, OpInvariants> {
public:
  static LogicalResult verifyTrait(Operation* op) {
    return cast<ConcreteType>(op).verifyInvariantsImpl();
  }
};

} // namespace OpTrait

//===----------------------------------------------------------------------===//
// Op
//===----------------------------------------------------------------------===//

namespace detail {
template <typename T>
concept HasVerifyTrait = requires(Operation* op) {
  { T::verifyTrait(op) } -> std::convertible_to<LogicalResult>;
};
template <typename T>
concept HasVerifyRegionTrait = requires(Operation* op) {
  { T::verifyRegionTrait(op) } -> std::convertible_to<LogicalResult>;
};
/// A trait implying others lists them in `static std::array<TypeID, K>
/// getImpliedTraitIDs()`; an op has those traits too.
template <typename T>
concept HasImpliedTraits = requires {
  T::getImpliedTraitIDs();
};
template <typename T>
concept IsInterfaceTrait = requires {
  typename T::ModelT;
};

/// Number of traits T implies.
template <typename T> constexpr size_t numImpliedTraits() {
  if constexpr (HasImpliedTraits<T>)
    return std::tuple_size_v<decltype(T::getImpliedTraitIDs())>;
  else
    return 0;
}
/// Appends T's own id (`id`) and those it implies at `out`, answering the
/// position after them.
template <typename T> const void** appendTraitIDs(const void** out, TypeID id) {
  *out++ = id.getAsOpaquePointer();
  if constexpr (HasImpliedTraits<T>)
    for (TypeID implied : T::getImpliedTraitIDs())
      *out++ = implied.getAsOpaquePointer();
  return out;
}
/// A trait bundling several interfaces (such as Pure) inserts its models
/// itself through `static void insertInterfaceModels(InterfaceMap&)`.
template <typename T> void insertTraitModel(InterfaceMap& map) {
  if constexpr (requires(InterfaceMap & m) { T::insertInterfaceModels(m); })
    T::insertInterfaceModels(map);
  else if constexpr (IsInterfaceTrait<T>)
    map.insertModel<typename T::ModelT>();
}
[[noreturn]] void reportAttachToUnregistered(StringRef opName);
} // namespace detail

template <typename ConcreteType, template <typename T> class... Traits>
class Op : public OpState, public Traits<ConcreteType>... {
public:
  using ConcreteOpType = ConcreteType;
  using FoldAdaptor = OpFoldAdaptor;

  Op() : OpState(nullptr) {}
  Op(std::nullptr_t) : OpState(nullptr) {}
  explicit Op(Operation* state) : OpState(state) {}

  Operation* getOperation() const { return OpState::getOperation(); }

  /// True for registered ops of this class (false on unregistered ops).
  static bool classof(Operation* op) {
    return op && op->getName().getTypeID() == TypeID::get<ConcreteType>();
  }
  static bool classof(const OpState& op) { return classof(op.getOperation()); }

  /// Inherent attribute names in declared order; op classes with
  /// properties hide this.
  static ArrayRef<StringRef> getAttributeNames() { return {}; }

  /// Inserts external models into the registered op's interface map; fatal
  /// when the op is not registered in `ctx`.
  template <typename... Models> static void attachInterface(TavrelContext& ctx) {
    attachInterface<Models...>(&ctx);
  }
  template <typename... Models> static void attachInterface(TavrelContext* ctx) {
    auto info = RegisteredOperationName::lookup(TypeID::get<ConcreteType>(), ctx);
    if (!info)
      detail::reportAttachToUnregistered(ConcreteType::getOperationName());
    info->template attachInterface<Models...>();
  }

  /// The record of ops declaring `using Properties = ...`.
  /// Ops declaring EmptyProperties have no storage: they share one empty
  /// record.
  template <typename C = ConcreteType> typename C::Properties& getProperties() {
    if constexpr (std::is_same_v<typename C::Properties, EmptyProperties>) {
      static EmptyProperties empty;
      return empty;
    } else {
      return *getOperation()->getPropertiesStorage().template as<typename C::Properties>();
    }
  }

  //===--- Hooks used by the registration ---------------------------------===//

  /// The ids of the op's traits and of those they imply, sorted. The
  /// registration keeps them (a static here would cost every op class a
  /// symbol the loader resolves at start-up) and builds them on the op's
  /// first trait query.
  static constexpr size_t kNumTraitIDs =
      (size_t(0) + ... + (1 + detail::numImpliedTraits<Traits<ConcreteType>>()));
  static std::array<const void*, kNumTraitIDs> getSortedTraitIDs() {
    std::array<const void*, kNumTraitIDs> ids{};
    const void** out = ids.data();
    ((out = detail::appendTraitIDs<Traits<ConcreteType>>(out, getTraitID<Traits>())), ...);
    (void)out;
    std::sort(ids.begin(), ids.end(), std::less<>());
    return ids;
  }
  /// The operand, result, region and successor counts the traits declare,
  /// checked silently: folders and patterns run only where these hold.
  static bool runCountsFit(Operation* op) {
    return (traitCountsFit<Traits<ConcreteType>>(op) && ...);
  }
  /// Traits and interfaces in declaration order, then verify().
  static LogicalResult runVerifyInvariants(Operation* op) {
    bool ok = true;
    ((ok = ok && succeeded(verifyOneTrait<Traits<ConcreteType>>(op))), ...);
    if (!ok)
      return failure();
    return cast<ConcreteType>(op).verify();
  }
  /// Region-stage traits in declaration order, then verifyRegions().
  static LogicalResult runVerifyRegionInvariants(Operation* op) {
    bool ok = true;
    ((ok = ok && succeeded(verifyOneRegionTrait<Traits<ConcreteType>>(op))), ...);
    if (!ok)
      return failure();
    return cast<ConcreteType>(op).verifyRegions();
  }
  static detail::InterfaceMap buildInterfaceMap() {
    detail::InterfaceMap map;
    (detail::insertTraitModel<Traits<ConcreteType>>(map), ...);
    return map;
  }

private:
  template <typename T> static bool traitCountsFit(Operation* op) {
    if constexpr (requires { T::countsFit(op); })
      return T::countsFit(op);
    else
      return true;
  }
  template <typename T> static LogicalResult verifyOneTrait(Operation* op) {
    if constexpr (detail::HasVerifyTrait<T>)
      return T::verifyTrait(op);
    else
      return success();
  }
  template <typename T> static LogicalResult verifyOneRegionTrait(Operation* op) {
    if constexpr (detail::HasVerifyRegionTrait<T>)
      return T::verifyRegionTrait(op);
    else
      return success();
  }
};

//===----------------------------------------------------------------------===//
// OpInterface
//===----------------------------------------------------------------------===//

namespace detail {
/// The table of `interfaceID` for `op`: the registered op's map, else the
/// table the op's dialect supplies (also for unregistered ops).
void* lookupOpInterface(Operation* op, TypeID interfaceID);
/// Fatal error for a handle built on an op lacking the interface; names the
/// op and the interface, and says when the interface was promised.
[[noreturn]] void reportMissingInterface(Operation* op, TypeID interfaceID,
                                         StringRef interfaceName);
} // namespace detail

/// Base of op interface handles: the pair (op, concept table). `Traits` holds
/// Concept, Model, FallbackModel and ExternalModel (see InterfaceSupport.h).
template <typename ConcreteType, typename Traits> class OpInterface : public Op<ConcreteType> {
public:
  using Concept = typename Traits::Concept;
  using InterfaceBase = OpInterface;
  template <typename T> struct Model : Traits::template Model<T> {
    using Interface = ConcreteType;
  };
  template <typename T> struct FallbackModel : Traits::template FallbackModel<T> {
    using Interface = ConcreteType;
  };
  template <typename ModelT, typename OpT>
  struct ExternalModel : Traits::template ExternalModel<ModelT, OpT> {
    using Interface = ConcreteType;
  };
  /// Listed among an op's traits to implement the interface; interfaces with
  /// default method bodies derive their own Trait from this one.
  template <typename ConcreteOp> struct Trait : public OpTrait::TraitBase<ConcreteOp, Trait> {
    using ModelT = Model<ConcreteOp>;
  };

  OpInterface() : Op<ConcreteType>(nullptr), impl(nullptr) {}
  OpInterface(std::nullptr_t) : OpInterface() {}
  /// Fatal when `op` lacks the interface (use dyn_cast to test).
  explicit OpInterface(Operation* op)
      : Op<ConcreteType>(op), impl(op ? getInterfaceFor(op) : nullptr) {
    if (op && !impl)
      detail::reportMissingInterface(op, getInterfaceID(), quarn::getTypeName<ConcreteType>());
  }
  /// From an op class handle that implements the interface.
  template <typename OpT>
  requires(std::is_base_of_v<OpState, OpT> && !std::is_base_of_v<OpInterface, OpT>)
      OpInterface(OpT op)
      : OpInterface(op.getOperation()) {}

  static TypeID getInterfaceID() { return TypeID::get<ConcreteType>(); }
  static Concept* getInterfaceFor(Operation* op) {
    return static_cast<Concept*>(detail::lookupOpInterface(op, getInterfaceID()));
  }
  static bool classof(Operation* op) { return op && getInterfaceFor(op) != nullptr; }
  static bool classof(const OpState& op) { return classof(op.getOperation()); }

  /// `op` as the interface, or a null handle when `op` is null or lacks it.
  /// The one table lookup serves both the test and the handle, which is why
  /// dyn_cast and cast come here instead of testing and then constructing.
  static ConcreteType getIfImplemented(Operation* op) {
    ConcreteType result;
    if (op)
      if (Concept* table = getInterfaceFor(op))
        static_cast<OpInterface&>(result) = OpInterface(op, table);
    return result;
  }

  Concept* getImpl() const { return impl; }

private:
  OpInterface(Operation* op, Concept* table) : Op<ConcreteType>(op), impl(table) {}

  Concept* impl;
};

namespace detail {
template <typename T> struct IsOpInterfaceHandleImpl : std::false_type {};
template <typename T>
requires requires {
  typename T::InterfaceBase;
}
struct IsOpInterfaceHandleImpl<T> : std::is_base_of<typename T::InterfaceBase, T> {};
/// A handle class of an op interface.
template <typename T>
concept IsOpInterfaceHandle = IsOpInterfaceHandleImpl<T>::value;
/// From an op class or another interface's handle to interface `To`.
template <typename To, typename From>
concept IsHandleToInterfaceCast =
    IsOpInterfaceHandle<To> && std::is_base_of_v<OpState, From> && !std::is_base_of_v<To, From>;
} // namespace detail

//===----------------------------------------------------------------------===//
// Registration model
//===----------------------------------------------------------------------===//

namespace detail {
/// Hash of an empty record.
hash_code getEmptyPropertiesHash();
/// The empty-properties answer to setPropertiesFromAttr: null succeeds,
/// anything else fails with "this operation has empty properties".
LogicalResult setEmptyPropertiesFromAttr(Attribute attr,
                                         function_ref<InFlightDiagnostic()> emitError);
/// Record without conversion hooks: a dictionary's entries are handed to
/// setInherentAttr one by one.
LogicalResult setPropertiesFromDictionaryEntries(
    OperationName name, OpaqueProperties storage, Attribute attr,
    function_ref<InFlightDiagnostic()> emitError,
    function_ref<void(OpaqueProperties, StringRef, Attribute)> setInherent);

/// `attr` as the dictionary a properties record is set from; null, after
/// reporting "expected DictionaryAttr to set properties", for anything else
/// (a null `attr` included).
DictionaryAttr getPropertiesDictionary(Attribute attr,
                                       function_ref<InFlightDiagnostic()> emitError);
/// Reports "Invalid attribute `<name>` in property conversion: <value>".
LogicalResult reportInvalidPropertyEntry(StringRef name, Attribute value,
                                         function_ref<InFlightDiagnostic()> emitError);
/// Sets `slot` from entry `name` of `dict` when present; an entry of
/// another kind is reported as above.
template <typename AttrT>
LogicalResult readPropertyEntry(DictionaryAttr dict, StringRef name, AttrT& slot,
                                function_ref<InFlightDiagnostic()> emitError) {
  Attribute value = dict.get(name);
  if (!value)
    return success();
  auto typed = dyn_cast<AttrT>(value);
  if (!typed)
    return reportInvalidPropertyEntry(name, value, emitError);
  slot = typed;
  return success();
}

template <typename OpT> struct PropertiesOf { using type = EmptyProperties; };
template <typename OpT>
requires requires {
  typename OpT::Properties;
}
struct PropertiesOf<OpT> {
  using type = typename OpT::Properties;
};
} // namespace detail

template <typename ConcreteOp>
class RegisteredOperationName::Model final : public detail::OperationModel {
  using Props = typename detail::PropertiesOf<ConcreteOp>::type;
  static constexpr bool kHasProps = !std::is_same_v<Props, EmptyProperties>;
  /// Filled on the first trait query, read-only afterwards: filling them at
  /// registration would resolve every trait id of every op at start-up.
  /// `traitIDsReady` publishes them; concurrent first queries meet in the
  /// once-flag.
  mutable std::array<const void*, ConcreteOp::kNumTraitIDs> sortedTraitIDs{};
  mutable std::atomic<bool> traitIDsReady{false};
  mutable std::once_flag traitIDsOnce;

  [[gnu::noinline]] void fillTraitIDs() const {
    std::call_once(traitIDsOnce, [this] {
      sortedTraitIDs = ConcreteOp::getSortedTraitIDs();
      traitIDsReady.store(true, std::memory_order_release);
    });
  }

public:
  bool hasParseHook() const override {
    return requires(OpAsmParser & p, OperationState & s) {
      ConcreteOp::parse(p, s);
    };
  }
  ParseResult parseAssembly(OpAsmParser& parser, OperationState& state) const override {
    if constexpr (requires(OpAsmParser & p, OperationState & s) { ConcreteOp::parse(p, s); })
      return ConcreteOp::parse(parser, state);
    else
      return ParseResult(failure());
  }
  bool hasPrintHook() const override {
    return requires(ConcreteOp op, OpAsmPrinter & p) {
      op.print(p);
    };
  }
  void printAssembly(Operation* op, OpAsmPrinter& printer) const override {
    if constexpr (requires(ConcreteOp o, OpAsmPrinter & p) { o.print(p); })
      cast<ConcreteOp>(op).print(printer);
  }

  LogicalResult verifyInvariants(Operation* op) const override {
    return ConcreteOp::runVerifyInvariants(op);
  }
  LogicalResult verifyRegionInvariants(Operation* op) const override {
    return ConcreteOp::runVerifyRegionInvariants(op);
  }

  bool hasFoldHook() const override { return kHasMultiFold || kHasSingleFold; }
  bool countsFit(Operation* op) const override { return ConcreteOp::runCountsFit(op); }
  LogicalResult foldHook(Operation* op, ArrayRef<Attribute> operands,
                         SmallVectorImpl<OpFoldResult>& results) const override {
    // Folders read operands and results by position.
    if (!ConcreteOp::runCountsFit(op))
      return failure();
    if constexpr (kHasMultiFold) {
      typename ConcreteOp::FoldAdaptor adaptor(operands, cast<ConcreteOp>(op));
      return cast<ConcreteOp>(op).fold(adaptor, results);
    } else if constexpr (kHasSingleFold) {
      typename ConcreteOp::FoldAdaptor adaptor(operands, cast<ConcreteOp>(op));
      OpFoldResult result = cast<ConcreteOp>(op).fold(adaptor);
      if (!result)
        return failure();
      // Folding to the op's own result means "updated in place".
      if (auto value = result.template dyn_cast<Value>())
        if (op->getNumResults() == 1 && value == Value(op->getResult(0)))
          return success();
      results.push_back(result);
      return success();
    } else {
      return failure();
    }
  }
  void getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* ctx) const override {
    if constexpr (requires(RewritePatternSet & r, TavrelContext * c) {
                    ConcreteOp::getCanonicalizationPatterns(r, c);
                  })
      ConcreteOp::getCanonicalizationPatterns(patterns, ctx);
  }
  // Asked for every op the parser and the verifier meet: a search of the
  // sorted ids instead of fetching and comparing each trait's id in turn.
  bool hasTrait(TypeID traitID) const override {
    if (!traitIDsReady.load(std::memory_order_acquire)) [[unlikely]]
      fillTraitIDs();
    return std::binary_search(sortedTraitIDs.begin(), sortedTraitIDs.end(),
                              traitID.getAsOpaquePointer(), std::less<>());
  }

  // Operations place the record at an 8-byte boundary.
  static_assert(alignof(Props) <= 8, "properties records are at most 8-byte aligned");
  size_t getPropertiesByteSize() const override { return kHasProps ? sizeof(Props) : 0; }
  TypeID getPropertiesTypeID() const override { return TypeID::get<Props>(); }
  void initProperties(OpaqueProperties storage, OpaqueProperties init) const override {
    if constexpr (kHasProps) {
      if (init)
        new (storage.get()) Props(*init.as<Props>());
      else
        new (storage.get()) Props();
    }
  }
  void deleteProperties(OpaqueProperties storage) const override {
    if constexpr (kHasProps)
      storage.as<Props>()->~Props();
  }
  void copyProperties(OpaqueProperties dst, OpaqueProperties src) const override {
    if constexpr (kHasProps)
      *dst.as<Props>() = *src.as<Props>();
  }
  bool comparesPropertiesExactly() const override {
    if constexpr (!kHasProps)
      return true;
    else
      return requires(const Props& x) {
        x == x;
      };
  }
  bool compareProperties(OpaqueProperties a, OpaqueProperties b) const override {
    if constexpr (!kHasProps)
      return true;
    else if constexpr (requires(const Props& x) { x == x; })
      return *a.as<Props>() == *b.as<Props>();
    else
      return hashProperties(a) == hashProperties(b);
  }
  hash_code hashProperties(OpaqueProperties storage) const override {
    if constexpr (kHasProps && requires(const Props& p) { ConcreteOp::computePropertiesHash(p); })
      return ConcreteOp::computePropertiesHash(*storage.as<Props>());
    else
      return detail::getEmptyPropertiesHash();
  }

  LogicalResult setPropertiesFromAttr(OperationName name, OpaqueProperties storage, Attribute attr,
                                      function_ref<InFlightDiagnostic()> emitError) const override {
    if constexpr (!kHasProps) {
      return detail::setEmptyPropertiesFromAttr(attr, emitError);
    } else if constexpr (requires(Props & p, Attribute a, function_ref<InFlightDiagnostic()> e) {
                           ConcreteOp::setPropertiesFromAttr(p, a, e);
                         }) {
      return ConcreteOp::setPropertiesFromAttr(*storage.as<Props>(), attr, emitError);
    } else {
      return detail::setPropertiesFromDictionaryEntries(
          name, storage, attr, emitError,
          [this](OpaqueProperties s, StringRef n, Attribute v) { setInherentAttr(s, n, v); });
    }
  }
  LogicalResult
  setPropertiesFromParsedAttr(OperationName name, OpaqueProperties storage, Attribute attr,
                              function_ref<InFlightDiagnostic()> emitError) const override {
    if constexpr (kHasProps &&
                  requires(Props & p, Attribute a, function_ref<InFlightDiagnostic()> e) {
                    ConcreteOp::setPropertiesFromParsedAttr(p, a, e);
                  })
      return ConcreteOp::setPropertiesFromParsedAttr(*storage.as<Props>(), attr, emitError);
    else
      return setPropertiesFromAttr(name, storage, attr, emitError);
  }
  Attribute getPropertiesAsAttr(TavrelContext* ctx, OpaqueProperties storage) const override {
    if constexpr (kHasProps && requires(TavrelContext * c, const Props& p) {
                    ConcreteOp::getPropertiesAsAttr(c, p);
                  })
      return ConcreteOp::getPropertiesAsAttr(ctx, *storage.as<Props>());
    else
      return Attribute();
  }
  std::optional<Attribute> getInherentAttr(TavrelContext* ctx, OpaqueProperties storage,
                                           StringRef name) const override {
    if constexpr (kHasProps && requires(TavrelContext * c, const Props& p, StringRef n) {
                    ConcreteOp::getInherentAttr(c, p, n);
                  })
      return ConcreteOp::getInherentAttr(ctx, *storage.as<Props>(), name);
    else
      return std::nullopt;
  }
  void setInherentAttr(OpaqueProperties storage, StringRef name, Attribute value) const override {
    if constexpr (kHasProps && requires(Props & p, StringRef n, Attribute v) {
                    ConcreteOp::setInherentAttr(p, n, v);
                  })
      ConcreteOp::setInherentAttr(*storage.as<Props>(), name, value);
  }
  void populateInherentAttrs(TavrelContext* ctx, OpaqueProperties storage,
                             NamedAttrList& attrs) const override {
    if constexpr (kHasProps && requires(TavrelContext * c, const Props& p, NamedAttrList& l) {
                    ConcreteOp::populateInherentAttrs(c, p, l);
                  })
      ConcreteOp::populateInherentAttrs(ctx, *storage.as<Props>(), attrs);
  }
  LogicalResult verifyInherentAttrs(OperationName name, NamedAttrList& attrs,
                                    function_ref<InFlightDiagnostic()> emitError) const override {
    if constexpr (kHasProps && requires(OperationName o, NamedAttrList & l,
                                        function_ref<InFlightDiagnostic()> e) {
                    ConcreteOp::verifyInherentAttrs(o, l, e);
                  })
      return ConcreteOp::verifyInherentAttrs(name, attrs, emitError);
    else
      return success();
  }

private:
  static constexpr bool kHasMultiFold =
      requires(ConcreteOp op, typename ConcreteOp::FoldAdaptor adaptor,
               SmallVectorImpl<OpFoldResult>& results) {
    { op.fold(adaptor, results) } -> std::convertible_to<LogicalResult>;
  };
  static constexpr bool kHasSingleFold =
      requires(ConcreteOp op, typename ConcreteOp::FoldAdaptor adaptor) {
    { op.fold(adaptor) } -> std::convertible_to<OpFoldResult>;
  };
};

template <typename T> void RegisteredOperationName::insert(Dialect& dialect) {
  detail::InterfaceMap interfaces = T::buildInterfaceMap();
  insert(StringRef(T::getOperationName()), dialect, TypeID::get<T>(), std::make_unique<Model<T>>(),
         std::move(interfaces), T::getAttributeNames());
}

} // namespace tavrel

namespace quarn {
/// Casts to an op interface look the interface table up once: the lookup
/// that decides the cast also fills the handle (isa still only tests).
template <typename To>
requires tavrel::detail::IsOpInterfaceHandle<To>
struct CastInfo<To, tavrel::Operation*, void> {
  static bool isPossible(tavrel::Operation* op) { return To::classof(op); }
  static To doCast(tavrel::Operation* op) { return To(op); }
  static To castFailed() { return To(); }
  static To castIfPossible(tavrel::Operation* op) { return To::getIfImplemented(op); }
};
/// The same from another op class or interface handle; a handle of the
/// target class itself (or a derived one) keeps the plain copy.
template <typename To, typename From>
requires tavrel::detail::IsHandleToInterfaceCast<To, From>
struct CastInfo<To, From, void> {
  static bool isPossible(const From& from) { return To::classof(from.getOperation()); }
  static To doCast(const From& from) { return To(from.getOperation()); }
  static To castFailed() { return To(); }
  static To castIfPossible(const From& from) { return To::getIfImplemented(from.getOperation()); }
};
} // namespace quarn

#endif // TAVREL_IR_OPDEFINITION_H
