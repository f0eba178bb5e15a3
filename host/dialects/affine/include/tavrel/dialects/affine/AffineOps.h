//===- AffineOps.h - Affine application and its composition -----*- C++ -*-===//
//
// `affine.apply` evaluates a one-result affine map on index operands (the
// map's dimensions, then its symbols) and the helpers build such applies
// composed and folded: constant operands are substituted into the map,
// operands produced by `affine.apply` are composed in, repeated operands
// merged and the map simplified. A division or modulo by zero never folds.
//
// Custom text form:
//   %r = affine.apply affine_map<(d0)[s0] -> (d0 ceildiv s0)>(%a)[%b]
// (the symbol list is printed only when the map has symbols).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_AFFINE_AFFINEOPS_H
#define TAVREL_DIALECTS_AFFINE_AFFINEOPS_H

#include "tavrel/dialects/common/DialectOpBase.h"
#include "tavrel/ir/AffineMap.h"

namespace tavrel {
namespace affine {

class AffineApplyOp
    : public SiblingOpWithAttrs<AffineApplyOp, 1, OpTrait::VariadicOperands, OpTrait::OneResult,
                                OpTrait::ZeroRegions,
                                OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "affine.apply"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {
      {{"map", &tavrel::detail::isAffineMapAttr, "affine map attribute", true}}};

  /// Operands: the map's dimensions, then its symbols.
  static void build(OpBuilder& builder, OperationState& state, AffineMap map,
                    ValueRange mapOperands);

  AffineMap getAffineMap();
  AffineMapAttr getMapAttr() { return dyn_cast_or_null<AffineMapAttr>(getInherentSlot(0)); }
  OperandRange getMapOperands() { return getOperation()->getOperands(); }
  /// The operands bound to dimensions / symbols (clamped to those present).
  OperandRange getDimOperands();
  OperandRange getSymbolOperands();

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// All operands constant: the index attribute of the value; a result that
  /// is a plain dimension or symbol: that operand.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// `map` (one result) applied to `operands`, composed as the file comment
/// says; always creates an op.
AffineApplyOp makeComposedAffineApply(OpBuilder& builder, Location loc, AffineMap map,
                                      ArrayRef<OpFoldResult> operands);
/// The same for an expression over dimensions and symbols: the dimension
/// and symbol counts are the largest positions used plus one, and
/// `operands` lists the dimensions then the symbols.
AffineApplyOp makeComposedAffineApply(OpBuilder& builder, Location loc, AffineExpr expr,
                                      ArrayRef<OpFoldResult> operands);

/// The same composition, then: an index attribute when the result is
/// constant, the operand when it is a plain dimension or symbol, else the
/// value of a new `affine.apply`.
OpFoldResult makeComposedFoldedAffineApply(OpBuilder& builder, Location loc, AffineMap map,
                                           ArrayRef<OpFoldResult> operands);
OpFoldResult makeComposedFoldedAffineApply(OpBuilder& builder, Location loc, AffineExpr expr,
                                           ArrayRef<OpFoldResult> operands);
/// One folded apply per result of `map`.
SmallVector<OpFoldResult> makeComposedFoldedMultiResultAffineApply(OpBuilder& builder, Location loc,
                                                                   AffineMap map,
                                                                   ArrayRef<OpFoldResult> operands);

} // namespace affine
} // namespace tavrel

#endif // TAVREL_DIALECTS_AFFINE_AFFINEOPS_H
