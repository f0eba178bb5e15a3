//===- RewriteTestDialect.h - Small ops for the rewriting tests -*- C++ -*-===//
//
// The "rwtest" dialect: integer constants and arithmetic that fold, ops with
// and without memory effects, a region op, an op that folds in place and
// one whose pattern never settles. The dialect materializes constants as
// `rwtest.constant`. Tests write IR in the generic form:
//
//   %c = "rwtest.constant"() {value = 3 : i32} : () -> i32
//   %s = "rwtest.add"(%c, %c) : (i32, i32) -> i32
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_TEST_REWRITETESTDIALECT_H
#define TAVREL_REWRITE_TEST_REWRITETESTDIALECT_H

#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/rewrite/PatternMatch.h"

namespace tavrel {
namespace rwtest {

/// "rwtest.constant" {value}: the constant of the dialect.
class ConstantOp : public Op<ConstantOp, OpTrait::ZeroOperands, OpTrait::OneResult,
                             OpTrait::ZeroRegions, OpTrait::ConstantLike, Pure> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.constant"; }
  static void build(OpBuilder&, OperationState& state, TypedAttr value) {
    state.addAttribute("value", value);
    state.addTypes(value.getType());
  }
  Attribute getValue() { return getOperation()->getAttr("value"); }
  OpFoldResult fold(FoldAdaptor) { return getValue(); }
};

/// "rwtest.add": folds two constants, and x + 0 to x.
class AddOp : public Op<AddOp, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                        OpTrait::ZeroRegions, Pure> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.add"; }
  static void build(OpBuilder&, OperationState& state, Value lhs, Value rhs) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
  }
  OpFoldResult fold(FoldAdaptor adaptor) {
    auto lhs = dyn_cast_or_null<IntegerAttr>(adaptor.getOperand(0));
    auto rhs = dyn_cast_or_null<IntegerAttr>(adaptor.getOperand(1));
    if (lhs && rhs)
      return IntegerAttr::get(lhs.getType(), lhs.getInt() + rhs.getInt());
    if (rhs && rhs.getInt() == 0)
      return getOperation()->getOperand(0);
    return {};
  }
};

/// "rwtest.neg": no fold; its canonicalization removes double negations.
class NegOp
    : public Op<NegOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions, Pure> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.neg"; }
  static void build(OpBuilder&, OperationState& state, Value input) {
    state.addOperands(input);
    state.addTypes(input.getType());
  }
  static void getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* context);
};

/// "rwtest.copy"(%src, %dst): a copy whose canonicalization erases self
/// copies and explains every failure.
class CopyOp
    : public Op<CopyOp, OpTrait::NOperands<2>::Impl, OpTrait::ZeroResults, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.copy"; }
  static LogicalResult canonicalize(CopyOp op, PatternRewriter& rewriter);
  static void getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* context);
};

/// "rwtest.store": one result and a write effect on its operand.
class StoreOp : public Op<StoreOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                          MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.store"; }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
    effects.emplace_back(MemoryEffects::Write::get(), &getOperation()->getOpOperand(0), 0, true,
                         SideEffects::DefaultResource::get());
  }
};

/// "rwtest.opaque": results, but no statement about effects.
class OpaqueOp : public Op<OpaqueOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                           OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.opaque"; }
};

/// "rwtest.pure_sink": no results and no effects (never erased as dead).
class PureSinkOp : public Op<PureSinkOp, OpTrait::VariadicOperands, OpTrait::ZeroResults,
                             OpTrait::ZeroRegions, Pure> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.pure_sink"; }
};

/// "rwtest.wrap": a region whose ops' effects count as its own.
class WrapOp
    : public Op<WrapOp, OpTrait::OneRegion, OpTrait::VariadicResults, OpTrait::VariadicOperands,
                OpTrait::SingleBlock, OpTrait::NoTerminator, OpTrait::HasRecursiveMemoryEffects> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.wrap"; }
};

/// "rwtest.isolated": an isolated-from-above region holder.
class IsolatedOp
    : public Op<IsolatedOp, OpTrait::OneRegion, OpTrait::ZeroResults, OpTrait::ZeroOperands,
                OpTrait::SingleBlock, OpTrait::NoTerminator, OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.isolated"; }
};

/// "rwtest.inplace": folds once in place by marking itself "folded".
class InPlaceOp
    : public Op<InPlaceOp, OpTrait::VariadicOperands, OpTrait::OneResult, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.inplace"; }
  LogicalResult fold(FoldAdaptor, SmallVectorImpl<OpFoldResult>&) {
    if (getOperation()->getDiscardableAttr("folded"))
      return failure();
    getOperation()->setDiscardableAttr("folded", UnitAttr::get(getContext()));
    return success();
  }
};

/// "rwtest.toggle": its pattern flips an attribute every time it runs.
class ToggleOp
    : public Op<ToggleOp, OpTrait::ZeroOperands, OpTrait::ZeroResults, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.toggle"; }
  static void getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* context);
};

/// "rwtest.unfoldable": folds to an attribute the dialect cannot
/// materialize (a string), so folding must change nothing.
class UnfoldableOp : public Op<UnfoldableOp, OpTrait::ZeroOperands, OpTrait::OneResult,
                               OpTrait::ZeroRegions, Pure> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rwtest.unfoldable"; }
  OpFoldResult fold(FoldAdaptor) { return StringAttr::get(getContext(), "nope"); }
};

class RwTestDialect : public Dialect {
public:
  static constexpr StringRef getDialectNamespace() { return "rwtest"; }
  explicit RwTestDialect(TavrelContext* context);
  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;
  void getCanonicalizationPatterns(RewritePatternSet& patterns) const override;
};

} // namespace rwtest
} // namespace tavrel

#endif // TAVREL_REWRITE_TEST_REWRITETESTDIALECT_H
