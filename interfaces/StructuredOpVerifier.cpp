//===- StructuredOpVerifier.cpp - The region-stage structured-op checks ----===//
//
// verifyStructuredOpInterface runs after the ops nested in the payload are
// verified. It checks, stopping at the first fault:
//   1. the operands give pure tensor or pure buffer semantics (an op
//      without operands passes);
//   2. the op's checks of the attributes behind dynamic maps;
//   3. the host's indexing-map checks (count, symbols, ranks);
//   4. every operand's map has one dimension per loop (a map that is
//      missing, as in a malformed cache, fails here too);
//   5. the maps are invertible (shapes-to-loops map exists);
//   6. one region holding one block;
//   7. one payload argument per operand;
//   8. each argument has the operand's element type (ranked tensor or
//      Stova) or the operand's own type (anything else);
//   9. every loop that some operand's map reads as a plain `dN` has one
//      static extent across the operands that read it so (dynamic extents
//      and compound results such as `d1 + d4` are not compared). Without it
//      a matmul of 4x8 by 7x16 verified. On contraction ops this check
//      runs after the contraction verifier instead, so that its messages
//      keep their place.
// After these, verifyLateStructuredChecks adds the window bounds and the
// cached maps (see their functions below).
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/BuiltinTypes.h"

#include "quarn/APInt.h"

using namespace tavrel;
using namespace tavrel::brivel;

using quarn::APInt;

/// The attribute under which a structured op keeps its indexing maps.
static constexpr StringRef kMemoizedIndexingMapsName = BrivelDialect::kMemoizedIndexingMapsAttrName;

Type brivel::detail::getPayloadArgumentType(Type operandType) {
  if (isa_and_nonnull<RankedTensorType, StovaType>(operandType))
    return cast<ShapedType>(operandType).getElementType();
  return operandType;
}

namespace {

/// The first operand dimension that fixed a loop's static extent.
struct LoopExtentSource {
  int64_t extent = ShapedType::kDynamic;
  unsigned operandNumber = 0;
};

} // namespace

/// The op's maps, fetched once rather than once per operand: building them
/// costs more than the checks that read them.
static ArrayAttr getIndexingMapsOnce(Operation* op) {
  auto indexingMapOp = dyn_cast<IndexingMapOpInterface>(op);
  return indexingMapOp ? indexingMapOp.getIndexingMaps() : ArrayAttr();
}

/// Calls `fn(operand, dim, extent, result)` for each dimension of each ranked
/// operand that the operand's indexing map reads; stops at the first failure.
template <typename Fn>
static LogicalResult forEachMappedDimension(Operation* op, ArrayAttr maps, Fn&& fn) {
  for (OpOperand& operand : op->getOpOperands()) {
    auto shaped = dyn_cast<ShapedType>(operand.get().getType());
    AffineMap map = ::tavrel::detail::defaultGetMatchingIndexingMap(maps, &operand);
    if (!shaped || !shaped.hasRank() || !map)
      continue;
    ArrayRef<int64_t> shape = shaped.getShape();
    ArrayRef<AffineExpr> results = map.getResults();
    for (size_t dim = 0; dim < results.size() && dim < shape.size(); ++dim)
      if (failed(fn(operand, dim, shape[dim], results[dim])))
        return failure();
  }
  return success();
}

/// Each loop's static extent, from the first operand dimension that reads it
/// as a plain dN; a second such dimension of another static extent is
/// reported.
static LogicalResult inferStaticLoopExtents(Operation* op, ArrayAttr maps, unsigned numLoops,
                                            SmallVectorImpl<LoopExtentSource>& sources) {
  sources.assign(numLoops, LoopExtentSource());
  return forEachMappedDimension(
      op, maps, [&](OpOperand& operand, size_t dim, int64_t extent, AffineExpr result) {
        auto loop = dyn_cast<AffineDimExpr>(result);
        if (!loop || loop.getPosition() >= numLoops || ShapedType::isDynamic(extent))
          return success();
        LoopExtentSource& source = sources[loop.getPosition()];
        if (ShapedType::isDynamic(source.extent)) {
          source = {extent, operand.getOperandNumber()};
          return success();
        }
        if (source.extent == extent)
          return success();
        return LogicalResult(op->emitOpError("inferred extent ")
                             << source.extent << " of loop d" << loop.getPosition()
                             << " from operand #" << source.operandNumber
                             << " disagrees with extent " << extent << " of operand #"
                             << operand.getOperandNumber() << " dimension #" << dim);
      });
}

LogicalResult brivel::detail::verifyStaticLoopExtents(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  SmallVector<LoopExtentSource, 8> sources;
  return inferStaticLoopExtents(op, getIndexingMapsOnce(op), brivelOp.getNumLoops(), sources);
}

LogicalResult brivel::detail::verifyStructuredOpInterface(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();

  if (op->getNumOperands() > 0 && !brivelOp.hasPureTensorSemantics() &&
      !brivelOp.hasPureBufferSemantics())
    return op->emitOpError("expected to have pure tensor or buffer semantics");

  // The op's own check has reported.
  if (brivelOp.hasDynamicIndexingMaps() && failed(brivelOp.verifyIndexingMapRequiredAttributes()))
    return failure();

  if (auto indexingMapOp = dyn_cast<IndexingMapOpInterface>(op))
    if (failed(indexingMapOp.verifyImpl()))
      return failure();

  unsigned numLoops = brivelOp.getNumLoops();
  for (OpOperand& operand : op->getOpOperands()) {
    AffineMap map = brivelOp.getMatchingIndexingMap(&operand);
    if (!map || map.getNumDims() != numLoops)
      return op->emitOpError("expected indexing_map #")
             << operand.getOperandNumber() << " to have " << numLoops
             << " dim(s) to match the number of loops";
  }

  if (!brivelOp.getShapesToLoopsMap())
    return op->emitOpError("expected the shape-to-loops map to be non-null");

  if (op->getNumRegions() != 1 || !op->getRegion(0).hasOneBlock())
    return op->emitOpError("expects to have 1 region with 1 block");
  Block& block = op->getRegion(0).front();

  if (brivelOp.getOpOperandsMatchingBBargs().size() != block.getNumArguments())
    return op->emitOpError("expected as many non-induction variable region arguments as "
                           "the number of input/output operands");

  for (OpOperand& operand : op->getOpOperands()) {
    Type expected = getPayloadArgumentType(operand.get().getType());
    BlockArgument argument = block.getArgument(operand.getOperandNumber());
    if (argument.getType() != expected)
      return op->emitOpError("expected type of bb argument #")
             << operand.getOperandNumber() << " (" << argument.getType() << ")"
             << " to match element or self type of the corresponding operand (" << expected << ")";
  }
  if (isa<ContractionOpInterface>(op))
    return success();
  if (failed(verifyStaticLoopExtents(op)))
    return failure();
  return verifyLateStructuredChecks(op);
}

namespace {

/// Wide enough that sums of products of 64-bit coefficients and extents
/// never wrap; a sum that would is left unchecked.
constexpr unsigned kWideBits = 256;

APInt wide(int64_t value) {
  return APInt(kWideBits, uint64_t(value), /*isSigned=*/true);
}

/// A map result as `constant + sum(coefficients[d] * d)`.
struct LinearIndex {
  SmallVector<APInt, 8> coefficients;
  APInt constant;
};

/// Adds `factor * expr` to `index`; false when `expr` is no sum of loop
/// terms with constant coefficients (symbols, divisions, modulo, products
/// of loops) or a number leaves the wide range.
bool addScaled(AffineExpr expr, const APInt& factor, LinearIndex& index) {
  bool overflow = false;
  switch (expr.getKind()) {
  case AffineExprKind::DimId: {
    unsigned position = cast<AffineDimExpr>(expr).getPosition();
    if (position >= index.coefficients.size())
      return false;
    index.coefficients[position] = index.coefficients[position].sadd_ov(factor, overflow);
    return !overflow;
  }
  case AffineExprKind::Constant: {
    APInt term = factor.smul_ov(wide(cast<AffineConstantExpr>(expr).getValue()), overflow);
    index.constant = index.constant.sadd_ov(term, overflow);
    return !overflow;
  }
  case AffineExprKind::Add: {
    auto binary = cast<AffineBinaryOpExpr>(expr);
    return addScaled(binary.getLHS(), factor, index) && addScaled(binary.getRHS(), factor, index);
  }
  case AffineExprKind::Mul: {
    auto binary = cast<AffineBinaryOpExpr>(expr);
    AffineExpr scaled = binary.getLHS();
    auto constant = dyn_cast<AffineConstantExpr>(binary.getRHS());
    if (!constant) {
      constant = dyn_cast<AffineConstantExpr>(binary.getLHS());
      scaled = binary.getRHS();
    }
    if (!constant)
      return false;
    APInt product = factor.smul_ov(wide(constant.getValue()), overflow);
    return !overflow && addScaled(scaled, product, index);
  }
  default:
    return false;
  }
}

} // namespace

LogicalResult brivel::detail::verifyStaticWindows(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  unsigned numLoops = brivelOp.getNumLoops();
  ArrayAttr maps = getIndexingMapsOnce(op);
  SmallVector<LoopExtentSource, 8> loopExtents;
  if (failed(inferStaticLoopExtents(op, maps, numLoops, loopExtents)))
    return failure();
  // A nest with an empty loop reads nothing.
  for (const LoopExtentSource& loop : loopExtents)
    if (loop.extent == 0)
      return success();

  return forEachMappedDimension(
      op, maps, [&](OpOperand& operand, size_t dim, int64_t extent, AffineExpr result) {
        if (ShapedType::isDynamic(extent))
          return success();
        LinearIndex index{SmallVector<APInt, 8>(numLoops, wide(0)), wide(0)};
        if (!addScaled(result, wide(1), index))
          return success();
        APInt smallest = index.constant, largest = index.constant;
        bool overflow = false;
        for (unsigned loop = 0; loop < numLoops; ++loop) {
          const APInt& coefficient = index.coefficients[loop];
          if (coefficient.isZero())
            continue;
          int64_t loopExtent = loopExtents[loop].extent;
          if (ShapedType::isDynamic(loopExtent))
            return success();
          APInt reach = coefficient.smul_ov(wide(loopExtent - 1), overflow);
          APInt& bound = coefficient.isNegative() ? smallest : largest;
          bound = bound.sadd_ov(reach, overflow);
        }
        if (overflow)
          return success();
        const APInt* offending = nullptr;
        if (smallest.isNegative())
          offending = &smallest;
        else if (largest.sge(wide(extent)))
          offending = &largest;
        if (!offending)
          return success();
        return LogicalResult(op->emitOpError("operand #")
                             << operand.getOperandNumber() << " dimension #" << dim << " of extent "
                             << extent << " is read at index "
                             << offending->toString(/*isSigned=*/true) << " by its indexing map");
      });
}

LogicalResult brivel::detail::verifyCachedIndexingMaps(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  auto cached = dyn_cast_or_null<ArrayAttr>(op->getAttr(kMemoizedIndexingMapsName));
  // Only a cache that the op reads and that holds a map per operand can
  // decide what the op computes; one that does not fit was reported.
  if (!cached || cached.size() != op->getNumOperands() || brivelOp.getIndexingMaps() != cached)
    return success();
  op->removeAttr(kMemoizedIndexingMapsName);
  ArrayAttr defined = brivelOp.getIndexingMaps();
  op->setAttr(kMemoizedIndexingMapsName, cached);
  if (defined == cached)
    return success();
  return op->emitOpError("'") << kMemoizedIndexingMapsName
                              << "' differs from the indexing maps the op defines";
}

LogicalResult brivel::detail::verifyLateStructuredChecks(Operation* op) {
  if (failed(verifyStaticWindows(op)))
    return failure();
  return verifyCachedIndexingMaps(op);
}
