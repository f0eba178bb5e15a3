//===- TransposeOp.cpp - brivel.transpose ---------------------------------===//
//
// brivel.transpose copies its input into its init with the dimensions
// permuted: init dimension i is input dimension permutation[i]. One
// parallel loop per init dimension; the init is read through the identity,
// the input through the inverse of the permutation; the payload yields the
// input element.
//
//===----------------------------------------------------------------------===//

#include "ops/core/CopyLikeOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/ir/IndexingUtils.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

// The builders, parser, printer and payload hand their work to helpers for copy-like ops, so what
// is particular to a permutation sits in the verifier, the folder and the indexing maps. These
// three read the same permutation attribute, and all must use the same direction: its entry i
// names the input dimension that lands in init dimension i. The verifier establishes that the
// permutation is well formed and fits both ranks.
void TransposeOp::build(OpBuilder& builder, OperationState& state, Value input, Value init,
                        DenseI64ArrayAttr permutation, ArrayRef<NamedAttribute> attributes) {
  buildCopyLikeOp(builder, state, input, init, getPermutationAttrName(), permutation, attributes);
}

void TransposeOp::build(OpBuilder& builder, OperationState& state, Value input, Value init,
                        ArrayRef<int64_t> permutation, ArrayRef<NamedAttribute> attributes) {
  build(builder, state, input, init, builder.getDenseI64ArrayAttr(permutation), attributes);
}

void TransposeOp::regionBuilder(ImplicitLocOpBuilder& b, Block& block, ArrayRef<NamedAttribute>,
                                function_ref<InFlightDiagnostic()> emitError) {
  buildCopyLikePayload(b, block, "brivel.transpose", emitError);
}

// The literal must name the same attribute as getPermutationAttrName, which the builders and print
// pass, or printed text would not read back.
ParseResult TransposeOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseCopyLikeOp(parser, result, "permutation");
}

void TransposeOp::print(OpAsmPrinter& p) {
  printCopyLikeOp(p, getOperation(), getDpsInputs(), getDpsInits(), getPermutationAttrName(),
                  getPermutation());
}

LogicalResult TransposeOp::verify() {
  ArrayRef<int64_t> permutation = getPermutation();
  // This check and the two rank checks below must precede the extent loop: together they keep
  // permutation[i] within the input shape and i within the init shape.
  if (!isPermutationVector(permutation))
    return emitOpError("permutation is not valid");
  auto inputType = cast<ShapedType>(getInput().getType());
  auto initType = cast<ShapedType>(getInit().getType());
  if (failed(verifyRanksMatch(getOperation(), inputType, initType, "input", "init")))
    return failure();
  int64_t rank = inputType.getRank();
  if (int64_t(permutation.size()) != rank)
    return emitOpError("size of permutation ")
           << int64_t(permutation.size()) << " does not match the argument rank " << rank;
  ArrayRef<int64_t> inputShape = inputType.getShape();
  ArrayRef<int64_t> initShape = initType.getShape();
  for (int64_t i = 0; i < rank; ++i) {
    int64_t initExtent = initShape[size_t(i)];
    int64_t inputExtent = inputShape[size_t(permutation[size_t(i)])];
    // Extents are compared exactly, so a dynamic extent matches only another dynamic one. With
    // permutation [2, 0, 1], an input of 5x7x9 needs an init of 9x5x7.
    if (initExtent != inputExtent)
      return emitOpError("dim(result, ")
             << i << ") = " << initExtent << " doesn't match dim(input, permutation[" << i
             << "]) = " << inputExtent;
  }
  return success();
}

OpFoldResult TransposeOp::fold(FoldAdaptor) {
  Value input = getInput();
  if (!input || !isa<TensorType>(input.getType()))
    return {};
  // Only a result of the input's own type can be replaced by the input.
  if (getOperation()->getNumResults() != 1 ||
      getOperation()->getResult(0).getType() != input.getType())
    return {};
  ArrayRef<int64_t> permutation = getPermutation();
  // Equal types alone are not enough: [1, 0] on a 4x4 tensor keeps the type but moves elements, so
  // it stays. An empty permutation is the rank-0 case, with nothing to reorder.
  if (permutation.empty() || isIdentityPermutation(permutation))
    return input;
  return {};
}

SmallVector<utils::IteratorType> TransposeOp::getIteratorTypesArray() {
  return getCopyLikeIteratorTypes(getInit());
}

ArrayAttr TransposeOp::getIndexingMaps() {
  TavrelContext* ctx = getContext();
  Value init = getInit();
  unsigned rank = init ? getLoopRankOfType(init.getType()) : 0;
  // An invalid permutation has no maps; the verifier reports it first.
  AffineMap permutationMap = AffineMap::getPermutationMap(getPermutation(), ctx);
  // For [2, 0, 1] the permutation map is (d0, d1, d2) -> (d2, d0, d1) and its inverse (d0, d1, d2)
  // -> (d1, d2, d0), so init element (i, j, k) reads input element (j, k, i).
  AffineMap inputMap = permutationMap ? inversePermutation(permutationMap) : AffineMap();
  // Both maps must range over the same loops; a permutation whose length differs from the init
  // rank gives an empty array instead.
  if (!inputMap || inputMap.getNumDims() != rank)
    return ArrayAttr::get(ctx, {});
  AffineMap initMap = AffineMap::getMultiDimIdentityMap(rank, ctx);
  return ArrayAttr::get(ctx, {AffineMapAttr::get(inputMap), AffineMapAttr::get(initMap)});
}

void TransposeOp::getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
  if (getOperation()->getNumResults() != 0)
    setNameFn(getOperation()->getResult(0), "transposed");
}
