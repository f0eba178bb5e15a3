//===- BrivelInterfaces.h - The structured-op interface ---------*- C++ -*-===//
//
// Every structured op of the dialect implements BrivelOp. A structured op
// describes a perfectly nested loop nest:
//
//   loops           one per entry of the op's iterator types; a loop is
//                   parallel (its iterations are independent) or reduction
//                   (its iterations combine into the same init elements).
//                   Loop d is the affine dimension d of every indexing map.
//   indexing maps   one affine map per operand, in operand order, from the
//                   loop indices to the operand's indices. Scalars and
//                   vectors count as rank 0 (their map has no results).
//   payload         the single block of region 0; argument i stands for one
//                   element of operand i (inputs first, then inits), and its
//                   `brivel.yield` hands one value per init to the outputs.
//   inits           the destination-style outputs: the op writes into them,
//                   and on tensors each init gives one result of its type.
//
// The interface has 32 operations, all with default bodies (in
// detail::BrivelOpTrait) that read the op through its own iterator types,
// inits group, payload block and indexing maps; an op replaces a default by
// defining a method of the same name. Each op type's table (the Concept)
// also points at the op's tables of the two base interfaces,
// DestinationStyleOpInterface and IndexingMapOpInterface, found when the
// table is registered.
//
// Every method answers empty, null, zero or false on an op that
// verification would reject (no payload block, maps missing or of the wrong
// size): nothing here reads outside the op's operands, arguments or maps.
// detail::verifyStructuredOpInterface, run in the region stage of every
// structured op, reports such faults.
//
// Also here: the op-kind marker interfaces AggregatedOpInterface and
// RelayoutOpInterface, the dim helpers used by shape reification, and the
// query remarks of the driver's --test-brivel-queries.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELINTERFACES_H
#define TAVREL_BRIVEL_BRIVELINTERFACES_H

#include "tavrel/brivel/BrivelDialect.h"

#include "quarn/FunctionRef.h"
#include "quarn/LogicalResult.h"
#include "quarn/SmallVector.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/IndexingMapOpInterface.h"
#include "tavrel/interfaces/InferTypeOpInterface.h"
#include "tavrel/interfaces/ViewLikeInterface.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/InterfaceSupport.h"
#include "tavrel/ir/IteratorType.h"
#include "tavrel/ir/OpDefinition.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tavrel {
namespace brivel {
class BrivelOp;

namespace detail {

//===--- Default bodies, shared by every op's instantiation ---------------===//

unsigned countLoopsOfKind(ArrayRef<utils::IteratorType> iterators, utils::IteratorType kind);
void appendLoopsOfKind(ArrayRef<utils::IteratorType> iterators, utils::IteratorType kind,
                       SmallVectorImpl<unsigned>& positions);
/// The first block of region 0, null without one.
Block* getPayloadBlock(Operation* op);
/// Payload argument `number` has a use (false when it does not exist).
bool payloadArgumentHasUses(Block* block, unsigned number);
bool isInitWithUsedArgument(MutableOperandRange inits, Block* block, OpOperand* operand);
int64_t getOperandRank(OpOperand* operand);
ArrayRef<int64_t> getOperandShape(OpOperand* operand);
Block::BlockArgListType getLeadingArguments(Block* block, unsigned count);
Block::BlockArgListType getTrailingArguments(Block* block, unsigned count);
BlockArgument getArgumentOfOperand(Block* block, OpOperand* operand);
OpOperand* getOperandOfArgument(Operation* op, BlockArgument argument);
/// The yield operand of an init, null when it does not exist.
Value getYieldValueOfInit(Block* block, OpOperand* init, unsigned numInputs);
bool hasDynamicOperandShape(Operation* op);
bool hasDirectIndexOp(Block* block);
SmallVector<OpOperand*> getAllOpOperands(Operation* op);
LogicalResult findFirstOperandDimOfLoop(Operation* op, ArrayRef<AffineMap> indexingMaps,
                                        unsigned loop, Value& operandValue, unsigned& operandDim);
void findAllOperandDimsOfLoop(Operation* op, ArrayRef<AffineMap> indexingMaps, unsigned loop,
                              SmallVectorImpl<std::pair<Value, unsigned>>& operandDims);
bool allProjectedPermutations(ArrayRef<AffineMap> indexingMaps);
/// Whether the maps of the operands outside `dropped` still determine every
/// loop (their concatenation has an inverse permutation).
bool canOpOperandsBeDroppedImpl(BrivelOp op, ArrayRef<OpOperand*> dropped);

//===--- The per-op table -------------------------------------------------===//

struct BrivelOpInterfaceTraits {
  struct Concept {
    unsigned (*getNumParallelLoops)(const Concept* impl, Operation* op);
    bool (*isAllParallelLoops)(const Concept* impl, Operation* op);
    void (*getParallelDims)(const Concept* impl, Operation* op, SmallVectorImpl<unsigned>& dims);
    unsigned (*getNumReductionLoops)(const Concept* impl, Operation* op);
    void (*getReductionDims)(const Concept* impl, Operation* op, SmallVectorImpl<unsigned>& dims);
    unsigned (*getNumLoops)(const Concept* impl, Operation* op);
    bool (*hasSingleReductionLoop)(const Concept* impl, Operation* op);
    bool (*payloadUsesValueFromOperand)(const Concept* impl, Operation* op, OpOperand* operand);
    bool (*isSingleInputOutput)(const Concept* impl, Operation* op);
    bool (*isInitTensor)(const Concept* impl, Operation* op, OpOperand* operand);
    int64_t (*getRank)(const Concept* impl, Operation* op, OpOperand* operand);
    Block::BlockArgListType (*getRegionInputArgs)(const Concept* impl, Operation* op);
    Block::BlockArgListType (*getRegionOutputArgs)(const Concept* impl, Operation* op);
    BlockArgument (*getMatchingBlockArgument)(const Concept* impl, Operation* op,
                                              OpOperand* operand);
    OpOperand* (*getMatchingOpOperand)(const Concept* impl, Operation* op, BlockArgument argument);
    AffineMap (*getIndexingMapMatchingResult)(const Concept* impl, Operation* op, OpResult result);
    Value (*getMatchingYieldValue)(const Concept* impl, Operation* op, OpOperand* operand);
    Block* (*getBlock)(const Concept* impl, Operation* op);
    SmallVector<utils::IteratorType> (*getIteratorTypesArray)(const Concept* impl, Operation* op);
    bool (*hasDynamicIndexingMaps)(const Concept* impl, Operation* op);
    LogicalResult (*verifyIndexingMapRequiredAttributes)(const Concept* impl, Operation* op);
    bool (*hasDynamicShape)(const Concept* impl, Operation* op);
    std::string (*getLibraryCallName)(const Concept* impl, Operation* op);
    bool (*hasIndexSemantics)(const Concept* impl, Operation* op);
    SmallVector<OpOperand*> (*getOpOperandsMatchingBBargs)(const Concept* impl, Operation* op);
    LogicalResult (*mapIterationSpaceDimToOperandDim)(const Concept* impl, Operation* op,
                                                      unsigned dim, Value& operandValue,
                                                      unsigned& operandDim);
    void (*mapIterationSpaceDimToAllOperandDims)(
        const Concept* impl, Operation* op, unsigned dim,
        SmallVectorImpl<std::pair<Value, unsigned>>& operandDims);
    bool (*hasUserDefinedMaps)(const Concept* impl, Operation* op);
    bool (*canOpOperandsBeDropped)(const Concept* impl, Operation* op,
                                   ArrayRef<OpOperand*> operands);
    ArrayRef<int64_t> (*getShape)(const Concept* impl, Operation* op, OpOperand* operand);
    /// Static: takes no op.
    PayloadRegionBuilderFn (*getRegionBuilder)();
    bool (*hasOnlyProjectedPermutations)(const Concept* impl, Operation* op);

    /// The op's tables of the base interfaces; null when the op lacks one.
    const ::tavrel::detail::DestinationStyleOpInterfaceTraits::Concept*
        implDestinationStyleOpInterface = nullptr;
    const ::tavrel::detail::IndexingMapOpInterfaceTraits::Concept* implIndexingMapOpInterface =
        nullptr;

    /// Runs when the table enters the op's interface map, after the base
    /// interfaces' tables (declared earlier among the op's traits).
    void initializeInterfaceConcept(::tavrel::detail::InterfaceMap& map) {
      implDestinationStyleOpInterface =
          static_cast<const ::tavrel::detail::DestinationStyleOpInterfaceTraits::Concept*>(
              map.lookup(TypeID::get<DestinationStyleOpInterface>()));
      implIndexingMapOpInterface =
          static_cast<const ::tavrel::detail::IndexingMapOpInterfaceTraits::Concept*>(
              map.lookup(TypeID::get<IndexingMapOpInterface>()));
    }
  };

  /// Forwards every entry to the op class: its own method where it defines
  /// one, else the default of BrivelOpTrait.
  template <typename ConcreteOp> struct Model : Concept {
    Model()
        : Concept{&getNumParallelLoops,
                  &isAllParallelLoops,
                  &getParallelDims,
                  &getNumReductionLoops,
                  &getReductionDims,
                  &getNumLoops,
                  &hasSingleReductionLoop,
                  &payloadUsesValueFromOperand,
                  &isSingleInputOutput,
                  &isInitTensor,
                  &getRank,
                  &getRegionInputArgs,
                  &getRegionOutputArgs,
                  &getMatchingBlockArgument,
                  &getMatchingOpOperand,
                  &getIndexingMapMatchingResult,
                  &getMatchingYieldValue,
                  &getBlock,
                  &getIteratorTypesArray,
                  &hasDynamicIndexingMaps,
                  &verifyIndexingMapRequiredAttributes,
                  &hasDynamicShape,
                  &getLibraryCallName,
                  &hasIndexSemantics,
                  &getOpOperandsMatchingBBargs,
                  &mapIterationSpaceDimToOperandDim,
                  &mapIterationSpaceDimToAllOperandDims,
                  &hasUserDefinedMaps,
                  &canOpOperandsBeDropped,
                  &getShape,
                  &getRegionBuilder,
                  &hasOnlyProjectedPermutations} {}

    static ConcreteOp self(Operation* op) { return cast<ConcreteOp>(op); }
    static unsigned getNumParallelLoops(const Concept*, Operation* op) {
      return self(op).getNumParallelLoops();
    }
    static bool isAllParallelLoops(const Concept*, Operation* op) {
      return self(op).isAllParallelLoops();
    }
    static void getParallelDims(const Concept*, Operation* op, SmallVectorImpl<unsigned>& dims) {
      self(op).getParallelDims(dims);
    }
    static unsigned getNumReductionLoops(const Concept*, Operation* op) {
      return self(op).getNumReductionLoops();
    }
    static void getReductionDims(const Concept*, Operation* op, SmallVectorImpl<unsigned>& dims) {
      self(op).getReductionDims(dims);
    }
    static unsigned getNumLoops(const Concept*, Operation* op) { return self(op).getNumLoops(); }
    static bool hasSingleReductionLoop(const Concept*, Operation* op) {
      return self(op).hasSingleReductionLoop();
    }
    static bool payloadUsesValueFromOperand(const Concept*, Operation* op, OpOperand* operand) {
      return self(op).payloadUsesValueFromOperand(operand);
    }
    static bool isSingleInputOutput(const Concept*, Operation* op) {
      return self(op).isSingleInputOutput();
    }
    static bool isInitTensor(const Concept*, Operation* op, OpOperand* operand) {
      return self(op).isInitTensor(operand);
    }
    static int64_t getRank(const Concept*, Operation* op, OpOperand* operand) {
      return self(op).getRank(operand);
    }
    static Block::BlockArgListType getRegionInputArgs(const Concept*, Operation* op) {
      return self(op).getRegionInputArgs();
    }
    static Block::BlockArgListType getRegionOutputArgs(const Concept*, Operation* op) {
      return self(op).getRegionOutputArgs();
    }
    static BlockArgument getMatchingBlockArgument(const Concept*, Operation* op,
                                                  OpOperand* operand) {
      return self(op).getMatchingBlockArgument(operand);
    }
    static OpOperand* getMatchingOpOperand(const Concept*, Operation* op, BlockArgument argument) {
      return self(op).getMatchingOpOperand(argument);
    }
    static AffineMap getIndexingMapMatchingResult(const Concept*, Operation* op, OpResult result) {
      return self(op).getIndexingMapMatchingResult(result);
    }
    static Value getMatchingYieldValue(const Concept*, Operation* op, OpOperand* operand) {
      return self(op).getMatchingYieldValue(operand);
    }
    static Block* getBlock(const Concept*, Operation* op) { return self(op).getBlock(); }
    static SmallVector<utils::IteratorType> getIteratorTypesArray(const Concept*, Operation* op) {
      return self(op).getIteratorTypesArray();
    }
    static bool hasDynamicIndexingMaps(const Concept*, Operation* op) {
      return self(op).hasDynamicIndexingMaps();
    }
    static LogicalResult verifyIndexingMapRequiredAttributes(const Concept*, Operation* op) {
      return self(op).verifyIndexingMapRequiredAttributes();
    }
    static bool hasDynamicShape(const Concept*, Operation* op) {
      return self(op).hasDynamicShape();
    }
    static std::string getLibraryCallName(const Concept*, Operation* op) {
      return self(op).getLibraryCallName();
    }
    static bool hasIndexSemantics(const Concept*, Operation* op) {
      return self(op).hasIndexSemantics();
    }
    static SmallVector<OpOperand*> getOpOperandsMatchingBBargs(const Concept*, Operation* op) {
      return self(op).getOpOperandsMatchingBBargs();
    }
    static LogicalResult mapIterationSpaceDimToOperandDim(const Concept*, Operation* op,
                                                          unsigned dim, Value& operandValue,
                                                          unsigned& operandDim) {
      return self(op).mapIterationSpaceDimToOperandDim(dim, operandValue, operandDim);
    }
    static void
    mapIterationSpaceDimToAllOperandDims(const Concept*, Operation* op, unsigned dim,
                                         SmallVectorImpl<std::pair<Value, unsigned>>& operandDims) {
      self(op).mapIterationSpaceDimToAllOperandDims(dim, operandDims);
    }
    static bool hasUserDefinedMaps(const Concept*, Operation* op) {
      return self(op).hasUserDefinedMaps();
    }
    static bool canOpOperandsBeDropped(const Concept*, Operation* op,
                                       ArrayRef<OpOperand*> operands) {
      return self(op).canOpOperandsBeDropped(operands);
    }
    static ArrayRef<int64_t> getShape(const Concept*, Operation* op, OpOperand* operand) {
      return self(op).getShape(operand);
    }
    static PayloadRegionBuilderFn getRegionBuilder() { return ConcreteOp::getRegionBuilder(); }
    static bool hasOnlyProjectedPermutations(const Concept*, Operation* op) {
      return self(op).hasOnlyProjectedPermutations();
    }
  };
};

} // namespace detail

//===----------------------------------------------------------------------===//
// BrivelOp
//===----------------------------------------------------------------------===//

/// The structured-op interface: the pair (op, the op type's table).
class BrivelOp : public OpInterface<BrivelOp, detail::BrivelOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  //===--- Loops ----------------------------------------------------------===//

  unsigned getNumParallelLoops() const { return call(&Concept::getNumParallelLoops); }
  /// True for an op without loops.
  bool isAllParallelLoops() const { return call(&Concept::isAllParallelLoops); }
  /// Appends the parallel loop positions, ascending; keeps what `dims` held.
  void getParallelDims(SmallVectorImpl<unsigned>& dims) const {
    getImpl()->getParallelDims(getImpl(), getOperation(), dims);
  }
  unsigned getNumReductionLoops() const { return call(&Concept::getNumReductionLoops); }
  void getReductionDims(SmallVectorImpl<unsigned>& dims) const {
    getImpl()->getReductionDims(getImpl(), getOperation(), dims);
  }
  unsigned getNumLoops() const { return call(&Concept::getNumLoops); }
  /// Exactly one loop, and it is a reduction.
  bool hasSingleReductionLoop() const { return call(&Concept::hasSingleReductionLoop); }
  SmallVector<utils::IteratorType> getIteratorTypesArray() const {
    return call(&Concept::getIteratorTypesArray);
  }

  //===--- Operands and the payload ----------------------------------------===//

  /// The payload argument of the operand has a use.
  bool payloadUsesValueFromOperand(OpOperand* operand) const {
    return getImpl()->payloadUsesValueFromOperand(getImpl(), getOperation(), operand);
  }
  /// Exactly one input and one init.
  bool isSingleInputOutput() const { return call(&Concept::isSingleInputOutput); }
  /// An init whose payload argument is read.
  bool isInitTensor(OpOperand* operand) const {
    return getImpl()->isInitTensor(getImpl(), getOperation(), operand);
  }
  /// The rank of a ranked tensor or Stova operand; 0 for vectors, scalars
  /// and unranked types.
  int64_t getRank(OpOperand* operand) const {
    return getImpl()->getRank(getImpl(), getOperation(), operand);
  }
  /// The shape of a ranked tensor or Stova operand; empty otherwise.
  ArrayRef<int64_t> getShape(OpOperand* operand) const {
    return getImpl()->getShape(getImpl(), getOperation(), operand);
  }
  /// The first min(arguments, inputs) payload arguments.
  Block::BlockArgListType getRegionInputArgs() const { return call(&Concept::getRegionInputArgs); }
  /// The last min(arguments, inits) payload arguments.
  Block::BlockArgListType getRegionOutputArgs() const {
    return call(&Concept::getRegionOutputArgs);
  }
  /// Payload argument i of operand i; null when it does not exist.
  BlockArgument getMatchingBlockArgument(OpOperand* operand) const {
    return getImpl()->getMatchingBlockArgument(getImpl(), getOperation(), operand);
  }
  /// Operand i of payload argument i; null when it does not exist.
  OpOperand* getMatchingOpOperand(BlockArgument argument) const {
    return getImpl()->getMatchingOpOperand(getImpl(), getOperation(), argument);
  }
  /// The indexing map of the init a result belongs to.
  AffineMap getIndexingMapMatchingResult(OpResult result) const {
    return getImpl()->getIndexingMapMatchingResult(getImpl(), getOperation(), result);
  }
  /// The value the payload yields for an init; null when there is none.
  Value getMatchingYieldValue(OpOperand* operand) const {
    return getImpl()->getMatchingYieldValue(getImpl(), getOperation(), operand);
  }
  /// The payload block; null when region 0 has none.
  Block* getBlock() const { return call(&Concept::getBlock); }
  /// Every operand, in order: the operands that have a payload argument.
  SmallVector<OpOperand*> getOpOperandsMatchingBBargs() const {
    return call(&Concept::getOpOperandsMatchingBBargs);
  }
  /// Some op placed directly in the payload block is a `brivel.index`.
  bool hasIndexSemantics() const { return call(&Concept::hasIndexSemantics); }
  /// Some ranked operand has a dynamic extent.
  bool hasDynamicShape() const { return call(&Concept::hasDynamicShape); }

  //===--- Maps -----------------------------------------------------------===//

  /// The maps depend on attributes (strides, dilations, user-given maps).
  bool hasDynamicIndexingMaps() const { return call(&Concept::hasDynamicIndexingMaps); }
  /// Checks the attributes behind dynamic maps; reports on failure.
  LogicalResult verifyIndexingMapRequiredAttributes() const {
    return call(&Concept::verifyIndexingMapRequiredAttributes);
  }
  bool hasUserDefinedMaps() const { return call(&Concept::hasUserDefinedMaps); }
  /// Every indexing map is a projected permutation (no constant results).
  bool hasOnlyProjectedPermutations() const { return call(&Concept::hasOnlyProjectedPermutations); }
  /// The first operand whose map is a projected permutation reading loop
  /// `dim` plainly: its value and the position of that result. Failure,
  /// outputs untouched, when none qualifies.
  LogicalResult mapIterationSpaceDimToOperandDim(unsigned dim, Value& operandValue,
                                                 unsigned& operandDim) const {
    return getImpl()->mapIterationSpaceDimToOperandDim(getImpl(), getOperation(), dim, operandValue,
                                                       operandDim);
  }
  /// Every such operand, in operand order.
  void mapIterationSpaceDimToAllOperandDims(
      unsigned dim, SmallVectorImpl<std::pair<Value, unsigned>>& operandDims) const {
    getImpl()->mapIterationSpaceDimToAllOperandDims(getImpl(), getOperation(), dim, operandDims);
  }
  /// Whether the remaining operands' maps still determine every loop.
  bool canOpOperandsBeDropped(ArrayRef<OpOperand*> operands) const {
    return getImpl()->canOpOperandsBeDropped(getImpl(), getOperation(), operands);
  }

  //===--- Lowering -------------------------------------------------------===//

  /// The mangled name of the external routine the op lowers to; empty when
  /// an operand type has no mangling.
  std::string getLibraryCallName() const { return call(&Concept::getLibraryCallName); }
  /// The op type's static region builder; empty for ops without one.
  PayloadRegionBuilderFn getRegionBuilder() const { return getImpl()->getRegionBuilder(); }

  //===--- Destination-style base -----------------------------------------===//

  MutableOperandRange getDpsInitsMutable() const;
  /// The init group's first operand and length.
  std::pair<unsigned, unsigned> getDpsInitsPosition() const;
  OperandRange getDpsInits() const {
    auto [start, length] = getDpsInitsPosition();
    return getOperation()->getOperands().slice(start, length);
  }
  int64_t getNumDpsInits() const { return getDpsInitsPosition().second; }
  int64_t getNumDpsInputs() const {
    return int64_t(getOperation()->getNumOperands()) - getNumDpsInits();
  }
  /// Init `i`, null out of range.
  OpOperand* getDpsInitOperand(int64_t i) const;
  bool isDpsInit(OpOperand* operand) const;
  bool isDpsInput(OpOperand* operand) const;
  /// The result of a tensor init; null for anything else.
  OpResult getTiedOpResult(OpOperand* operand) const;
  /// The operands before the init range, then those after it.
  SmallVector<OpOperand*> getDpsInputOperands() const;
  /// For an init its operand number; for another operand, (inputs) +
  /// (operand number) - (first init's number).
  int64_t getIndexingMapIndex(OpOperand* operand) const;
  /// No Stova operand and at least one tensor operand.
  bool hasPureTensorSemantics() const;
  /// No tensor operand and at least one Stova operand.
  bool hasPureBufferSemantics() const;

  //===--- Indexing-map base ----------------------------------------------===//

  ArrayAttr getIndexingMaps() const;
  SmallVector<AffineMap> getIndexingMapsArray() const;
  AffineMap getMatchingIndexingMap(OpOperand* operand) const;
  /// All maps' results concatenated in operand order.
  AffineMap getLoopsToShapesMap() const;
  /// Its inverse permutation; null when it has none.
  AffineMap getShapesToLoopsMap() const;
  ArrayRef<int64_t> getStaticOperandShape(OpOperand* operand) const;
  /// One static extent per loop (dynamic where unknown); empty without a
  /// shapes-to-loops map.
  SmallVector<int64_t> getStaticLoopRanges() const;

  //===--- Shapes as IR ---------------------------------------------------===//

  /// Every dimension of every operand, in order: an index attribute for a
  /// static extent, a dim op's value for a dynamic one.
  SmallVector<OpFoldResult> createFlatListOfOperandDims(OpBuilder& builder, Location loc) const;
  /// The operands' shapes concatenated (dynamic sentinel where dynamic).
  SmallVector<int64_t> createFlatListOfOperandStaticDims() const;
  /// One range per loop: offset 0, stride 1, and the size of the first
  /// operand dimension that reads the loop plainly; unset for a loop read
  /// only inside expressions.
  SmallVector<Range, 4> createLoopRanges(OpBuilder& builder, Location loc) const;
  /// Appends, per init in order, one extent per init dimension.
  LogicalResult reifyResultShapes(OpBuilder& builder,
                                  ReifiedRankedShapedTypeDims& reifiedReturnShapes) const;

  template <typename ConcreteOp> struct Trait;

private:
  template <typename R> R call(R (*Concept::*entry)(const Concept*, Operation*)) const {
    return (getImpl()->*entry)(getImpl(), getOperation());
  }
};

namespace detail {
/// The structured-op verifier, in the region stage of every structured op:
/// operand kinds, the attributes behind the maps, the indexing-map checks,
/// each map's dimension count, invertibility, the region shape and the
/// payload arguments. Exactly one diagnostic on failure.
LogicalResult verifyStructuredOpInterface(Operation* op);
/// The payload argument type of an operand type: the element type of a
/// ranked tensor or ranked Stova type, the type itself otherwise (scalars,
/// vectors and unranked types keep theirs).
Type getPayloadArgumentType(Type operandType);
/// What op->getAttr(name) answers (the inherent attribute, else the
/// discardable one), without searching an empty dictionary: the checks ask
/// for attributes that most ops carry in neither.
Attribute getAttrOrNull(Operation* op, StringRef name);

/// The last structured-op check: a loop read as a plain `dN` by several
/// operands has one static extent. Run at the end of the structured-op
/// verifier, or after the contraction verifier on contraction ops.
LogicalResult verifyStaticLoopExtents(Operation* op);
/// After verifyStaticLoopExtents: every index a map result reads, when it
/// is a sum of loop terms with constant coefficients over loops of static
/// extent, lies inside its operand dimension's static extent.
LogicalResult verifyStaticWindows(Operation* op);
/// Last: a cache of the maps that the op reads equals the maps the op
/// defines from its record and properties.
LogicalResult verifyCachedIndexingMaps(Operation* op);
/// verifyStaticWindows, then verifyCachedIndexingMaps; run right after
/// verifyStaticLoopExtents.
LogicalResult verifyLateStructuredChecks(Operation* op);
/// verifyStaticLoopExtents, then verifyLateStructuredChecks, with the maps
/// fetched and the loop extents inferred once.
LogicalResult verifyStaticExtentsAndLateChecks(Operation* op);

/// The default bodies. An op class lists BrivelOp::Trait among its traits
/// after DestinationStyleOpInterface::Trait and
/// IndexingMapOpInterface::Trait, supplies getIteratorTypesArray() and a
/// static regionBuilder (or its own getRegionBuilder()), and may define any
/// other operation itself.
template <typename ConcreteOp>
struct BrivelOpTrait : public OpInterface<BrivelOp, BrivelOpInterfaceTraits>::Trait<ConcreteOp> {
  unsigned getNumParallelLoops() {
    return countLoopsOfKind(op().getIteratorTypesArray(), utils::IteratorType::parallel);
  }
  bool isAllParallelLoops() { return op().getNumParallelLoops() == op().getNumLoops(); }
  void getParallelDims(SmallVectorImpl<unsigned>& dims) {
    appendLoopsOfKind(op().getIteratorTypesArray(), utils::IteratorType::parallel, dims);
  }
  unsigned getNumReductionLoops() {
    return countLoopsOfKind(op().getIteratorTypesArray(), utils::IteratorType::reduction);
  }
  void getReductionDims(SmallVectorImpl<unsigned>& dims) {
    appendLoopsOfKind(op().getIteratorTypesArray(), utils::IteratorType::reduction, dims);
  }
  unsigned getNumLoops() { return unsigned(op().getIteratorTypesArray().size()); }
  bool hasSingleReductionLoop() {
    SmallVector<utils::IteratorType> iterators = op().getIteratorTypesArray();
    return iterators.size() == 1 && iterators[0] == utils::IteratorType::reduction;
  }
  bool payloadUsesValueFromOperand(OpOperand* operand) {
    if (!operand)
      return false;
    return payloadArgumentHasUses(op().getBlock(), operand->getOperandNumber());
  }
  bool isSingleInputOutput() { return numInputs() == 1 && numInits() == 1; }
  bool isInitTensor(OpOperand* operand) {
    return isInitWithUsedArgument(op().getDpsInitsMutable(), op().getBlock(), operand);
  }
  int64_t getRank(OpOperand* operand) { return getOperandRank(operand); }
  ArrayRef<int64_t> getShape(OpOperand* operand) { return getOperandShape(operand); }
  Block::BlockArgListType getRegionInputArgs() {
    return getLeadingArguments(op().getBlock(), numInputs());
  }
  Block::BlockArgListType getRegionOutputArgs() {
    return getTrailingArguments(op().getBlock(), numInits());
  }
  BlockArgument getMatchingBlockArgument(OpOperand* operand) {
    return getArgumentOfOperand(op().getBlock(), operand);
  }
  OpOperand* getMatchingOpOperand(BlockArgument argument) {
    return getOperandOfArgument(this->getOperation(), argument);
  }
  AffineMap getIndexingMapMatchingResult(OpResult result) {
    if (!result)
      return AffineMap();
    SmallVector<AffineMap> maps = op().getIndexingMapsArray();
    size_t index = size_t(numInputs()) + result.getResultNumber();
    return index < maps.size() ? maps[index] : AffineMap();
  }
  Value getMatchingYieldValue(OpOperand* operand) {
    return getYieldValueOfInit(op().getBlock(), operand, numInputs());
  }
  Block* getBlock() { return getPayloadBlock(this->getOperation()); }
  bool hasDynamicIndexingMaps() { return false; }
  LogicalResult verifyIndexingMapRequiredAttributes() { return success(); }
  bool hasDynamicShape() { return hasDynamicOperandShape(this->getOperation()); }
  std::string getLibraryCallName();
  bool hasIndexSemantics() { return hasDirectIndexOp(op().getBlock()); }
  SmallVector<OpOperand*> getOpOperandsMatchingBBargs() {
    return getAllOpOperands(this->getOperation());
  }
  LogicalResult mapIterationSpaceDimToOperandDim(unsigned dim, Value& operandValue,
                                                 unsigned& operandDim) {
    return findFirstOperandDimOfLoop(this->getOperation(), op().getIndexingMapsArray(), dim,
                                     operandValue, operandDim);
  }
  void
  mapIterationSpaceDimToAllOperandDims(unsigned dim,
                                       SmallVectorImpl<std::pair<Value, unsigned>>& operandDims) {
    findAllOperandDimsOfLoop(this->getOperation(), op().getIndexingMapsArray(), dim, operandDims);
  }
  bool hasUserDefinedMaps() { return false; }
  bool canOpOperandsBeDropped(ArrayRef<OpOperand*> operands) {
    return canOpOperandsBeDroppedImpl(BrivelOp(this->getOperation()), operands);
  }
  static PayloadRegionBuilderFn getRegionBuilder() {
    return PayloadRegionBuilderFn(&ConcreteOp::regionBuilder);
  }
  bool hasOnlyProjectedPermutations() {
    return allProjectedPermutations(op().getIndexingMapsArray());
  }

  /// The answer of the reify-ranked-shaped-type interface.
  LogicalResult reifyResultShapes(OpBuilder& builder, ReifiedRankedShapedTypeDims& shapes) {
    return BrivelOp(this->getOperation()).reifyResultShapes(builder, shapes);
  }

  static LogicalResult verifyRegionTrait(Operation* op) { return verifyStructuredOpInterface(op); }

private:
  ConcreteOp op() { return cast<ConcreteOp>(this->getOperation()); }
  unsigned numInits() { return op().getDpsInitsMutable().size(); }
  unsigned numInputs() {
    unsigned operands = this->getOperation()->getNumOperands();
    unsigned inits = numInits();
    return inits <= operands ? operands - inits : 0;
  }
};

} // namespace detail

/// The library-call name of any op (LibraryCall.h has the shared map
/// routines beside it); the default of getLibraryCallName.
std::string generateLibraryCallName(Operation* op);

template <typename ConcreteOp> std::string detail::BrivelOpTrait<ConcreteOp>::getLibraryCallName() {
  return generateLibraryCallName(this->getOperation());
}

template <typename ConcreteOp> struct BrivelOp::Trait : public detail::BrivelOpTrait<ConcreteOp> {};

//===----------------------------------------------------------------------===//
// Op-kind interfaces without a recognizer
//===----------------------------------------------------------------------===//

namespace detail {
struct AggregatedOpInterfaceTraits {
  struct Concept {
    FailureOr<SmallVector<Value>> (*decomposeOperation)(const Concept* impl, Operation* op,
                                                        OpBuilder& builder);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&decomposeOperation} {}
    static FailureOr<SmallVector<Value>> decomposeOperation(const Concept*, Operation* op,
                                                            OpBuilder& builder) {
      return cast<ConcreteOp>(op).decomposeOperation(builder);
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&decomposeOperation} {}
    static FailureOr<SmallVector<Value>> decomposeOperation(const Concept* impl, Operation* op,
                                                            OpBuilder& builder) {
      return static_cast<const ModelT*>(impl)->decomposeOperation(op, builder);
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};

struct RelayoutOpInterfaceTraits {
  struct Concept {};
  template <typename ConcreteOp> struct Model : Concept {};
  template <typename ModelT> struct FallbackModel : Concept {};
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail

/// An op that rewrites itself into simpler ops (brivel.softmax).
class AggregatedOpInterface
    : public OpInterface<AggregatedOpInterface, detail::AggregatedOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  /// Builds the replacement with `builder` and answers its values; failure
  /// leaves the IR as it was.
  FailureOr<SmallVector<Value>> decomposeOperation(OpBuilder& builder) const {
    return getImpl()->decomposeOperation(getImpl(), getOperation(), builder);
  }
};

/// Marker of the relayout ops (brivel.pack, brivel.unpack); no operations.
class RelayoutOpInterface
    : public OpInterface<RelayoutOpInterface, detail::RelayoutOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

//===----------------------------------------------------------------------===//
// Dims as IR
//===----------------------------------------------------------------------===//

/// The extent of dimension `dim` of a shaped value as an index value: a
/// `stova.dim` for Stova values, a `tensor.dim` otherwise, through
/// create-or-fold (a folding dim gives its folded value and no op).
Value createOrFoldDimOp(OpBuilder& builder, Location loc, Value value, int64_t dim);
/// An index attribute when the extent is static in a ranked type (no IR);
/// otherwise createOrFoldDimOp.
OpFoldResult createFoldedDimOp(OpBuilder& builder, Location loc, Value value, int64_t dim);

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELINTERFACES_H
