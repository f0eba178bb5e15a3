//===- LoopRanges.cpp - Operand extents, loop ranges, result shapes --------===//
//
// Turns a structured op's maps and operand types into IR: the extent of
// every operand dimension (the flat list, whose positions are the results
// of the loops-to-shapes map), one range per loop, and one extent list per
// init for shape reification. Static extents become index attributes and
// create nothing; dynamic ones become dim ops (folded where they fold).
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelInterfaces.h"

#include "quarn/BitVector.h"
#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"
#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/rewrite/PatternMatch.h"

using namespace tavrel;
using namespace tavrel::brivel;

Value brivel::createOrFoldDimOp(OpBuilder& builder, Location loc, Value value, int64_t dim) {
  if (isa<BaseStovaType>(value.getType()))
    return builder.createOrFold<stova::DimOp>(loc, value, dim);
  return builder.createOrFold<tensor::DimOp>(loc, value, dim);
}

OpFoldResult brivel::createFoldedDimOp(OpBuilder& builder, Location loc, Value value, int64_t dim) {
  auto shaped = dyn_cast<ShapedType>(value.getType());
  if (!shaped)
    return OpFoldResult();
  if (shaped.hasRank() && dim >= 0 && dim < shaped.getRank() &&
      !ShapedType::isDynamic(shaped.getShape()[dim]))
    return builder.getIndexAttr(shaped.getShape()[dim]);
  return createOrFoldDimOp(builder, loc, value, dim);
}

SmallVector<OpFoldResult> BrivelOp::createFlatListOfOperandDims(OpBuilder& builder,
                                                                Location loc) const {
  SmallVector<OpFoldResult> dims;
  for (OpOperand& operand : getOperation()->getOpOperands())
    for (int64_t i = 0, e = getRank(&operand); i < e; ++i)
      dims.push_back(createFoldedDimOp(builder, loc, operand.get(), i));
  return dims;
}

SmallVector<int64_t> BrivelOp::createFlatListOfOperandStaticDims() const {
  SmallVector<int64_t> dims;
  for (OpOperand& operand : getOperation()->getOpOperands())
    for (int64_t extent : getShape(&operand))
      dims.push_back(extent);
  return dims;
}

SmallVector<Range, 4> BrivelOp::createLoopRanges(OpBuilder& builder, Location loc) const {
  AffineMap loopsToShapes = getLoopsToShapesMap();
  if (!loopsToShapes)
    return {};
  unsigned numLoops = loopsToShapes.getNumDims();
  SmallVector<OpFoldResult> operandDims = createFlatListOfOperandDims(builder, loc);
  SmallVector<Range, 4> ranges(numLoops);
  IntegerAttr zero = builder.getIndexAttr(0);
  IntegerAttr one = builder.getIndexAttr(1);
  unsigned numResults =
      std::min<unsigned>(loopsToShapes.getNumResults(), unsigned(operandDims.size()));
  for (unsigned i = 0; i < numResults; ++i) {
    auto dim = dyn_cast<AffineDimExpr>(loopsToShapes.getResult(i));
    if (!dim || dim.getPosition() >= numLoops)
      continue;
    Range& range = ranges[dim.getPosition()];
    // The first operand dimension that reads the loop plainly wins.
    if (!range.isUnset())
      continue;
    range = Range{zero, operandDims[i], one};
  }
  return ranges;
}

namespace {
/// Whether an expression reads one of a set of dimensions.
class HasAffineDimExprVisitor : public AffineExprVisitor<HasAffineDimExprVisitor, bool> {
public:
  explicit HasAffineDimExprVisitor(const quarn::BitVector& positions) : positions(positions) {}

  bool visitDimExpr(AffineDimExpr dim) { return positions.test(dim.getPosition()); }
  bool visitAffineBinaryOpExpr(AffineBinaryOpExpr expr) {
    return visit(expr.getLHS()) || visit(expr.getRHS());
  }
  bool visitSymbolExpr(AffineSymbolExpr) { return false; }
  bool visitConstantExpr(AffineConstantExpr) { return false; }

private:
  const quarn::BitVector& positions;
};
} // namespace

LogicalResult BrivelOp::reifyResultShapes(OpBuilder& builder,
                                          ReifiedRankedShapedTypeDims& reifiedReturnShapes) const {
  Operation* op = getOperation();
  AffineMap loopsToShapes = getLoopsToShapesMap();
  AffineMap shapesToLoops = getShapesToLoopsMap();
  if (!loopsToShapes || !shapesToLoops)
    return failure();

  unsigned inputDims = 0, initDims = 0;
  for (OpOperand* input : getDpsInputOperands())
    inputDims += unsigned(getRank(input));
  MutableOperandRange inits = getDpsInitsMutable();
  for (OpOperand& init : inits)
    initDims += unsigned(getRank(&init));
  if (inputDims + initDims > loopsToShapes.getNumResults())
    return failure();

  // The init dimensions as functions of every flat operand dimension.
  AffineMap initsOfLoops = loopsToShapes.getSliceMap(inputDims, initDims);
  AffineMap initsOfOperandDims = initsOfLoops.compose(shapesToLoops);
  quarn::BitVector initPositions(initsOfOperandDims.getNumDims());
  for (unsigned i = inputDims; i < inputDims + initDims; ++i)
    initPositions.set(i);
  HasAffineDimExprVisitor readsInitDims(initPositions);

  Location loc = op->getLoc();
  IRRewriter rewriter(builder);
  SmallVector<OpFoldResult> operandDims = createFlatListOfOperandDims(builder, loc);
  SmallVector<OpFoldResult> applied = affine::makeComposedFoldedMultiResultAffineApply(
      rewriter, loc, initsOfOperandDims, operandDims);

  unsigned position = 0;
  for (OpOperand& init : inits) {
    SmallVector<OpFoldResult> shape;
    ArrayRef<int64_t> staticShape = getShape(&init);
    for (int64_t j = 0, e = getRank(&init); j < e; ++j, ++position) {
      if (!ShapedType::isDynamic(staticShape[j])) {
        shape.push_back(builder.getIndexAttr(staticShape[j]));
        continue;
      }
      // An extent that would be computed from an init's own extent is
      // read off the init itself.
      OpFoldResult extent;
      if (position < applied.size() && !readsInitDims.visit(initsOfOperandDims.getResult(position)))
        extent = applied[position];
      else
        extent = createOrFoldDimOp(builder, loc, init.get(), j);
      shape.push_back(getValueOrCreateConstantIndexOp(builder, loc, extent));
    }
    reifiedReturnShapes.push_back(std::move(shape));
  }
  return success();
}
