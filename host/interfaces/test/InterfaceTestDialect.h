//===- InterfaceTestDialect.h - Ops implementing the interfaces -*- C++ -*-===//
//
// The "iftest" dialect: one small op per framework interface, written the
// way dialects write them (interface traits in the op's trait list, methods
// on the op class, defaults from the traits), plus an op that only receives
// its interfaces from external models and an inliner interface.
//
//   "iftest.dps"(%in..., %init...) {num_inits = N, maps = [...]}
//       destination-style over its last N operands, indexing maps read
//       from the "maps" attribute
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_TEST_INTERFACETESTDIALECT_H
#define TAVREL_INTERFACES_TEST_INTERFACETESTDIALECT_H

#include "tavrel/interfaces/BufferizableOpInterface.h"
#include "tavrel/interfaces/BytecodeOpInterface.h"
#include "tavrel/interfaces/ControlFlowInterfaces.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/IndexingMapOpInterface.h"
#include "tavrel/interfaces/InferTypeOpInterface.h"
#include "tavrel/interfaces/InliningUtils.h"
#include "tavrel/interfaces/OpAsmOpInterface.h"
#include "tavrel/interfaces/ShardingInterface.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SubsetOpInterface.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/interfaces/ValueBoundsOpInterface.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace iftest {

/// "iftest.dps": destination-style with maps from an attribute.
class DpsOp
    : public Op<DpsOp, OpTrait::VariadicOperands, OpTrait::VariadicResults, OpTrait::ZeroRegions,
                DestinationStyleOpInterface::Trait, IndexingMapOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.dps"; }
  MutableOperandRange getDpsInitsMutable() {
    Operation* op = getOperation();
    auto attr = op->getAttrOfType<IntegerAttr>("num_inits");
    unsigned n = attr ? unsigned(attr.getInt()) : 0;
    n = std::min(n, op->getNumOperands());
    return MutableOperandRange(op, op->getNumOperands() - n, n);
  }
  ArrayAttr getIndexingMaps() { return getOperation()->getAttrOfType<ArrayAttr>("maps"); }
};

/// "iftest.pure": no effects, always speculatable.
class PureOp
    : public Op<PureOp, OpTrait::VariadicOperands, OpTrait::OneResult, OpTrait::ZeroRegions, Pure> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.pure"; }
};

/// "iftest.read": reads its operand; speculatable only when told so.
class ReadOp : public Op<ReadOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                         MemoryEffectOpInterface::Trait, ConditionallySpeculatable::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.read"; }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
    effects.emplace_back(MemoryEffects::Read::get(), &getOperation()->getOpOperand(0), 0, true,
                         SideEffects::DefaultResource::get());
  }
  Speculation::Speculatability getSpeculatability() {
    return getOperation()->getDiscardableAttr("speculatable") ? Speculation::Speculatable
                                                              : Speculation::NotSpeculatable;
  }
};

/// "iftest.region": effects and speculation come from its payload.
class RegionOp : public Op<RegionOp, OpTrait::OneRegion, OpTrait::VariadicResults,
                           OpTrait::ZeroOperands, OpTrait::SingleBlock, OpTrait::NoTerminator,
                           OpTrait::HasRecursiveMemoryEffects, RecursivelySpeculatableImplTrait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.region"; }
};

/// "iftest.yield": returns all its operands to the parent.
class YieldOp
    : public Op<YieldOp, OpTrait::VariadicOperands, OpTrait::ZeroResults, OpTrait::IsTerminator,
                OpTrait::ReturnLike, RegionBranchTerminatorOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.yield"; }
};

/// "iftest.exec": a region ending in iftest.yield, whose operands stand
/// for the op's results when inlined.
class ExecOp
    : public Op<ExecOp, OpTrait::OneRegion, OpTrait::VariadicResults, OpTrait::VariadicOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.exec"; }
};

/// "iftest.index": result type inferred (index), shapes reified.
class IndexOp : public Op<IndexOp, OpTrait::ZeroOperands, OpTrait::OneResult, OpTrait::ZeroRegions,
                          InferTypeOpInterface::Trait, ReifyRankedShapedTypeOpInterface::Trait,
                          TilingInterface::Trait, BytecodeOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.index"; }
  static LogicalResult inferReturnTypes(TavrelContext* context, std::optional<Location>, ValueRange,
                                        DictionaryAttr, OpaqueProperties, RegionRange,
                                        SmallVectorImpl<Type>& types) {
    types.push_back(IndexType::get(context));
    return success();
  }
  /// Answers one list too many when "bad" is set.
  LogicalResult reifyResultShapes(OpBuilder&, ReifiedRankedShapedTypeDims& shapes) {
    shapes.emplace_back();
    if (getOperation()->getDiscardableAttr("bad"))
      shapes.emplace_back();
    return success();
  }
  SmallVector<utils::IteratorType> getLoopIteratorTypes() {
    return {utils::IteratorType::parallel, utils::IteratorType::reduction};
  }
  static LogicalResult readProperties(DialectBytecodeReader&, OperationState&) { return success(); }
  void writeProperties(DialectBytecodeWriter&) {}
};

/// "iftest.plain": no interface of its own; external models attach them.
class PlainOp : public Op<PlainOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                          OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.plain"; }
};

/// "iftest.named": suggests "sum" for its result and "lane" for the
/// argument of its region's block.
class NamedOp : public Op<NamedOp, OpTrait::ZeroOperands, OpTrait::OneResult, OpTrait::OneRegion,
                          OpTrait::NoTerminator, OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "iftest.named"; }
  void getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
    setNameFn(getOperation()->getResult(0), "sum");
  }
  void getAsmBlockArgumentNames(Region& region, OpAsmSetValueNameFn setNameFn) {
    for (Block& block : region)
      for (BlockArgument arg : block.getArguments())
        setNameFn(arg, "lane");
  }
};

class IfTestDialect : public Dialect {
public:
  static constexpr StringRef getDialectNamespace() { return "iftest"; }
  explicit IfTestDialect(TavrelContext* context);
};

/// Attaches the value-bounds model of iftest.plain (once per registry).
void registerPlainValueBoundsModel(DialectRegistry& registry);

} // namespace iftest
} // namespace tavrel

#endif // TAVREL_INTERFACES_TEST_INTERFACETESTDIALECT_H
