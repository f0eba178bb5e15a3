//===- SoftmaxDecomposition.cpp - brivel.softmax as fills and generics ----===//
//
// The sequence that defines what softmax computes, for a rank-2 input
// normalized along dimension 1:
//
//   %e   = tensor.empty() : tensor<4xf32>
//   %m0  = brivel.fill ins(<most negative finite>) outs(%e)
//   %max = brivel.generic [(d0, d1), (d0)] [parallel, reduction] max
//   %num = brivel.generic [(d0, d1), (d0), (d0, d1)] exp(x - max)  outs(%out)
//   %s0  = brivel.fill ins(0.0) outs(%e)
//   %sum = brivel.generic [(d0, d1), (d0)] [parallel, reduction] add
//   %r   = brivel.generic [(d0, d1), (d0), (d0, d1)] num / sum     outs(%out)
//
// Everything the sequence needs is checked before the first op is made, so
// a refusal leaves the IR untouched. The elementwise generics have the
// output's type, the type of the init they write.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

#include "ops/core/OpClassSupport.h"

#include "tavrel/dialects/math/MathOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"
#include "tavrel/dialects/tensor/TensorOps.h"

using namespace tavrel;
using namespace tavrel::brivel;

std::pair<SmallVector<AffineMap>, SmallVector<utils::IteratorType>>
brivel::computeIteratorTypesAndIndexingMaps(OpBuilder& builder, int64_t rank, int64_t dim,
                                            bool allParallel) {
  TavrelContext* ctx = builder.getContext();
  SmallVector<utils::IteratorType> iterators(size_t(std::max<int64_t>(rank, 0)),
                                             utils::IteratorType::parallel);
  if (!allParallel && dim >= 0 && dim < rank)
    iterators[size_t(dim)] = utils::IteratorType::reduction;
  unsigned numDims = unsigned(std::max<int64_t>(rank, 0));
  AffineMap identity = AffineMap::getMultiDimIdentityMap(numDims, ctx);
  SmallVector<AffineExpr> reducedResults;
  for (unsigned i = 0; i < numDims; ++i)
    if (int64_t(i) != dim)
      reducedResults.push_back(getAffineDimExpr(i, ctx));
  AffineMap reduced = AffineMap::get(numDims, 0, reducedResults, ctx);
  return {SmallVector<AffineMap>{identity, reduced}, iterators};
}

namespace {

void yieldValue(OpBuilder& builder, Location loc, Value value) {
  OperationState state(loc, OperationName(YieldOp::getOperationName(), builder.getContext()));
  state.addOperands(ValueRange(value));
  builder.create(state);
}

/// The two payloads of the reductions: running maximum and running sum.
template <typename CombineOp> void reduce(OpBuilder& builder, Location loc, ValueRange args) {
  Value combined = builder.create<CombineOp>(loc, args[0], args[1]).getOperation()->getResult(0);
  yieldValue(builder, loc, combined);
}

void buildSubAndExpOp(OpBuilder& builder, Location loc, ValueRange args) {
  Value diff = builder.create<numra::SubFOp>(loc, args[0], args[1]).getOperation()->getResult(0);
  Value exp = builder.create<math::ExpOp>(loc, diff).getOperation()->getResult(0);
  yieldValue(builder, loc, exp);
}

void buildDivOp(OpBuilder& builder, Location loc, ValueRange args) {
  Value quotient =
      builder.create<numra::DivFOp>(loc, args[0], args[1]).getOperation()->getResult(0);
  yieldValue(builder, loc, quotient);
}

/// A brivel.fill of `value` into `init`, built as the named op builds it.
Value buildFill(OpBuilder& builder, Location loc, Value value, Value init) {
  OperationState state(loc, OperationName(FillOp::getOperationName(), builder.getContext()));
  brivel::detail::buildStructuredOp(builder, state, std::nullopt, ValueRange(value),
                                    ValueRange(init), {}, FillOp::regionBuilder);
  return builder.create(state)->getResult(0);
}

Value buildGeneric(OpBuilder& builder, Location loc, Type resultType, ValueRange inputs,
                   Value output, ArrayRef<AffineMap> maps, ArrayRef<utils::IteratorType> iterators,
                   function_ref<void(OpBuilder&, Location, ValueRange)> body) {
  GenericOp generic = GenericOp::create(builder, loc, TypeRange(resultType), inputs,
                                        ValueRange(output), maps, iterators, "", "", body);
  return generic.getOperation()->getResult(0);
}

} // namespace

FailureOr<SmallVector<Value>> SoftmaxOp::decomposeOperation(OpBuilder& builder) {
  Operation* op = getOperation();
  if (op->getNumOperands() != 2)
    return failure();
  Value input = getInput();
  Value output = getOutput();
  auto inputType = dyn_cast<RankedTensorType>(input.getType());
  auto outputType = dyn_cast<RankedTensorType>(output.getType());
  // Buffers, unranked tensors and non-float elements have no tensor
  // sequence of this form.
  if (!inputType || !outputType || inputType.getRank() != outputType.getRank())
    return failure();
  Type elementType = inputType.getElementType();
  if (!isa<FloatType>(elementType) || outputType.getElementType() != elementType)
    return failure();
  // The replacement is the last generic, whose type is the output's.
  if (op->getNumResults() != 1 || op->getResult(0).getType() != outputType)
    return failure();
  int64_t rank = inputType.getRank();
  int64_t dim = static_cast<int64_t>(getDimension());
  if (dim < 0 || dim >= rank)
    return failure();
  Location loc = op->getLoc();
  if (!numra::getIdentityValueAttr(numra::AtomicRMWKind::maximumf, elementType, builder, loc,
                                   /*useOnlyFiniteValue=*/true) ||
      !numra::getIdentityValueAttr(numra::AtomicRMWKind::addf, elementType, builder, loc,
                                   /*useOnlyFiniteValue=*/true))
    return failure();

  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPoint(op);

  SmallVector<OpFoldResult> sizes = tensor::getMixedSizes(builder, loc, input);
  sizes.erase(sizes.begin() + dim);
  Value empty =
      builder.create<tensor::EmptyOp>(loc, sizes, elementType).getOperation()->getResult(0);

  Value maxInit = numra::getIdentityValue(numra::AtomicRMWKind::maximumf, elementType, builder, loc,
                                          /*useOnlyFiniteValue=*/true);
  Value fillMax = buildFill(builder, loc, maxInit, empty);
  auto [reductionMaps, reductionIterators] =
      computeIteratorTypesAndIndexingMaps(builder, rank, dim, /*allParallel=*/false);
  Value max = buildGeneric(builder, loc, fillMax.getType(), ValueRange(input), fillMax,
                           reductionMaps, reductionIterators, reduce<numra::MaxNumFOp>);

  auto [elementwiseMaps, elementwiseIterators] =
      computeIteratorTypesAndIndexingMaps(builder, rank, dim, /*allParallel=*/true);
  elementwiseMaps.push_back(elementwiseMaps[0]);
  // The elementwise generics write into `output`, so they have its type even
  // where the input's type is less (or more) static.
  Value numerator = buildGeneric(builder, loc, outputType, ValueRange{input, max}, output,
                                 elementwiseMaps, elementwiseIterators, buildSubAndExpOp);

  Value sumInit = numra::getIdentityValue(numra::AtomicRMWKind::addf, elementType, builder, loc,
                                          /*useOnlyFiniteValue=*/true);
  Value fillSum = buildFill(builder, loc, sumInit, empty);
  Value denominator = buildGeneric(builder, loc, fillSum.getType(), ValueRange(numerator), fillSum,
                                   reductionMaps, reductionIterators, reduce<numra::AddFOp>);

  Value result = buildGeneric(builder, loc, outputType, ValueRange{numerator, denominator}, output,
                              elementwiseMaps, elementwiseIterators, buildDivOp);
  return SmallVector<Value>{result};
}
