//===- SoftmaxOp.cpp - brivel.softmax --------------------------------------===//
//
// The hand-written half of the softmax op (the generated half is
// BrivelAggregateOps.kolt, whose hooks trait gives fold and effects): its
// checks, text form, result shapes and tiling. The decomposition lives in SoftmaxDecomposition.cpp.
//
//   %r = brivel.softmax dimension(1) ins(%x : tensor<2x16xf32>)
//          outs(%y : tensor<2x16xf32>) -> tensor<2x16xf32>
//   brivel.softmax dimension(0) ins(%a : stova<8xf32>) outs(%b : stova<8xf32>)
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelOps.h"

#include "ops/aggregate/AggregateSupport.h"
#include "ops/core/StructuredOpSupport.h"

#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"
#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/rewrite/StaticValueUtils.h"

using namespace tavrel;
using namespace tavrel::brivel;

//===----------------------------------------------------------------------===//
// Accessors and checks
//===----------------------------------------------------------------------===//

ShapedType SoftmaxOp::getInputOperandType() {
  Value input = getInput();
  // A missing operand and one whose type is not shaped both give a null ShapedType, so callers
  // test the result before asking for a rank or an extent.
  return input ? dyn_cast<ShapedType>(input.getType()) : ShapedType();
}

ShapedType SoftmaxOp::getOutputOperandType() {
  Value output = getOutput();
  return output ? dyn_cast<ShapedType>(output.getType()) : ShapedType();
}

// Only the first check applies to an unranked input. For a ranked one the dimension must lie in
// [0, rank): with tensor<2x16xf32>, 0 and 1 pass and 2 is rejected.
LogicalResult SoftmaxOp::verify() {
  ShapedType inputType = getInputOperandType();
  ShapedType outputType = getOutputOperandType();
  if (!inputType || !outputType || failed(verifyCompatibleShape(inputType, outputType)))
    return emitOpError("incompatible output shape");
  // An unranked input has no rank to check the dimension against; the
  // transformations refuse it.
  if (!inputType.hasRank())
    return success();
  // The tiling methods hold this value as uint64_t. The signed cast turns a wrapped negative back
  // into a negative number, which the first half of the test below catches.
  int64_t dimension = static_cast<int64_t>(getDimension());
  if (dimension < 0 || dimension >= inputType.getRank())
    return emitOpError("incorrect dimension specified");
  return success();
}

//===----------------------------------------------------------------------===//
// Text form
//===----------------------------------------------------------------------===//

/// Checks `value` as the "dimension" property, reporting at `loc` as an op
/// error of the op being parsed.
static LogicalResult checkParsedDimension(OpAsmParser& parser, OperationState& result, SMLoc loc,
                                          Attribute value) {
  // Wrapping the value in a one-entry list lets the op's own attribute check serve both spellings,
  // the dictionary entry and the `dimension(...)` clause, so both are held to the same rule.
  NamedAttrList list;
  list.append(SoftmaxOp::getDimensionAttrName(), value);
  return SoftmaxOp::verifyInherentAttrs(result.name, list, [&]() -> InFlightDiagnostic {
    return parser.emitError(loc) << "'" << result.name.getStringRef() << "' op ";
  });
}

/// "KEYWORD" "(" operand ":" shaped type ")".
static ParseResult parseOperandClause(OpAsmParser& parser, StringRef keyword,
                                      OpAsmParser::UnresolvedOperand& operand, Type& type) {
  // Parsing into a ShapedType rather than a plain Type confines the clause to shaped types. `type`
  // is written only once the closing parenthesis has been read.
  ShapedType shaped;
  if (parser.parseKeyword(keyword) || parser.parseLParen() || parser.parseOperand(operand) ||
      parser.parseColon() || parser.parseType(shaped) || parser.parseRParen())
    return failure();
  type = shaped;
  return success();
}

// Reads the pieces in the order print writes them: dictionary, dimension, ins, outs, optional
// result types. Operands are resolved last, when both of their types are known.
ParseResult SoftmaxOp::parse(OpAsmParser& parser, OperationState& result) {
  // Taken before the dictionary is consumed, because both a bad entry and a later conflict with
  // the clause are reported against this position.
  SMLoc dictLoc = parser.getCurrentLocation();
  if (parser.parseOptionalAttrDict(result.attributes))
    return failure();
  // The entry stays in the dictionary for now. It is checked here so that a bad value is reported
  // at the dictionary, and it is erased once the clause has been read and can be compared with it.
  if (Attribute entry = result.attributes.get(getDimensionAttrName()))
    if (failed(checkParsedDimension(parser, result, dictLoc, entry)))
      return failure();

  if (parser.parseKeyword("dimension") || parser.parseLParen())
    return failure();
  // Taken after the parenthesis, so that errors point at the value and not at the keyword.
  SMLoc valueLoc = parser.getCurrentLocation();
  IntegerAttr dimension;
  // The i64 type covers a bare number such as `dimension(1)`.
  if (parser.parseAttribute(dimension, parser.getBuilder().getI64Type()))
    return failure();
  // `dimension(1 : i32)` is reported here rather than kept for the verifier.
  if (failed(checkParsedDimension(parser, result, valueLoc, dimension)))
    return failure();
  if (parser.parseRParen())
    return failure();
  // Given in the dictionary too, it must be the same value: one of the two
  // would be dropped at creation.
  if (Attribute entry = result.attributes.erase(getDimensionAttrName()))
    if (brivel::detail::checkRepeatedProperty(parser, getDimensionAttrName(), entry, dictLoc,
                                              dimension, valueLoc))
      return failure();
  // The value is stored in the op's properties. Any dictionary entry of the same name was erased
  // just above, so the dimension has a single home.
  if (dimension)
    result.getOrAddProperties<Properties>().dimension = dimension;

  OpAsmParser::UnresolvedOperand input, output;
  Type inputType, outputType;
  if (parseOperandClause(parser, "ins", input, inputType) ||
      parseOperandClause(parser, "outs", output, outputType))
    return failure();
  // The arrow is optional because the buffer form has no results; the list then stays empty and no
  // type is added.
  SmallVector<Type, 1> resultTypes;
  if (succeeded(parser.parseOptionalArrow()) && parser.parseTypeList(resultTypes))
    return failure();
  result.addTypes(resultTypes);
  // The order matters: the input must become operand 0 and the output operand 1, which is how
  // print reads them back.
  if (parser.resolveOperand(input, inputType, result.operands) ||
      parser.resolveOperand(output, outputType, result.operands))
    return failure();
  return success();
}

// The dimension is left out of the dictionary because it has a clause of its own; printing it in
// both places would state it twice.
void SoftmaxOp::print(OpAsmPrinter& p) {
  Operation* op = getOperation();
  p.printOptionalAttrDict(op->getAttrs(), {getDimensionAttrName()});
  p << " dimension(";
  // Printed without its type, since parse supplies i64 for a bare number. A missing attribute
  // leaves the parentheses empty instead of being dereferenced.
  if (IntegerAttr dimension = getDimensionAttr())
    p.printAttributeWithoutType(dimension);
  p << ")";
  p << " ins(" << op->getOperand(0) << " : " << op->getOperand(0).getType() << ")";
  p << " outs(" << op->getOperand(1) << " : " << op->getOperand(1).getType() << ")";
  // Without results the arrow is omitted too, which is the form parse accepts for buffers.
  if (op->getNumResults() != 0) {
    p << " -> ";
    for (unsigned i = 0; i < op->getNumResults(); ++i)
      p << (i ? ", " : "") << op->getResult(i).getType();
  }
}

//===----------------------------------------------------------------------===//
// Result shapes
//===----------------------------------------------------------------------===//

LogicalResult SoftmaxOp::reifyResultShapes(OpBuilder& builder,
                                           ReifiedRankedShapedTypeDims& reifiedReturnShapes) {
  // The ranks must agree because the loop below walks the output's dimensions and queries the
  // input at the same index.
  ShapedType outputType = getOutputOperandType();
  ShapedType inputType = getInputOperandType();
  if (!outputType || !outputType.hasRank() || !inputType || !inputType.hasRank() ||
      inputType.getRank() != outputType.getRank())
    return failure();
  Location loc = getOperation()->getLoc();
  SmallVector<OpFoldResult> shape;
  for (int64_t dim = 0; dim < outputType.getRank(); ++dim) {
    // A static extent needs no op. For an output of type tensor<4x?xf32>, dimension 0 becomes the
    // index attribute 4 and only dimension 1 goes on to the query below.
    if (!ShapedType::isDynamic(outputType.getDimSize(dim))) {
      shape.push_back(builder.getIndexAttr(outputType.getDimSize(dim)));
      continue;
    }
    // The extent is read from the input, not the output; verify has required the two shapes to be
    // compatible, so the input's dimension stands for the result's.
    Value extent = createOrFoldDimOp(builder, loc, getInput(), dim);
    shape.push_back(getValueOrCreateConstantIndexOp(builder, loc, extent));
  }
  reifiedReturnShapes.push_back(std::move(shape));
  return success();
}

//===----------------------------------------------------------------------===//
// Tiling
//===----------------------------------------------------------------------===//

SmallVector<utils::IteratorType> SoftmaxOp::getLoopIteratorTypes() {
  ShapedType inputType = getInputOperandType();
  if (!inputType || !inputType.hasRank())
    return {};
  // Each dimension starts as parallel and the normalized one is then overwritten: rank 3 with
  // dimension 1 gives parallel, reduction, parallel. Each result element depends on all inputs
  // along that dimension, so it cannot be split freely.
  SmallVector<utils::IteratorType> iterators(size_t(inputType.getRank()),
                                             utils::IteratorType::parallel);
  uint64_t dimension = getDimension();
  // The unsigned comparison guards the write. A dimension past the rank, or a negative one wrapped
  // to a huge value, leaves the list wholly parallel.
  if (dimension < iterators.size())
    iterators[dimension] = utils::IteratorType::reduction;
  return iterators;
}

// Gives one range per input dimension, from 0 to its extent in steps of 1: tensor<2x16xf32> yields
// extents 2 and 16. The two constants are created once and shared by the ranges. An unranked input
// returns an empty domain before anything is created.
SmallVector<Range> SoftmaxOp::getIterationDomain(OpBuilder& builder) {
  ShapedType inputType = getInputOperandType();
  if (!inputType || !inputType.hasRank())
    return {};
  Location loc = getOperation()->getLoc();
  Value zero = numra::ConstantIndexOp::create(builder, loc, 0).getOperation()->getResult(0);
  Value one = numra::ConstantIndexOp::create(builder, loc, 1).getOperation()->getResult(0);
  SmallVector<Range> domain;
  for (int64_t dim = 0; dim < inputType.getRank(); ++dim)
    domain.push_back(Range{zero, getDimValue(builder, loc, getInput(), dim), one});
  return domain;
}

/// The tile provably leaves part of `dimension` out: a constant offset
/// other than 0, or a constant size below a known static extent.
static bool isProvablyPartialAlongDimension(SoftmaxOp op, OpFoldResult offset, OpFoldResult size,
                                            int64_t dimension) {
  // Only a constant offset can prove anything here; an unknown one falls through to the size test.
  if (std::optional<int64_t> start = getConstantIntValue(offset); start && *start != 0)
    return true;
  std::optional<int64_t> length = getConstantIntValue(size);
  // An unknown size is let through, so a caller that passes one must itself make sure that the
  // tile covers the whole dimension.
  if (!length)
    return false;
  // Both types are consulted because one may be static where the other is dynamic. With input
  // tensor<?x?xf32>, output tensor<2x16xf32> and dimension 1, a size of 8 is caught by the
  // output's 16, while a size of 16 counts as whole.
  for (ShapedType type : {op.getInputOperandType(), op.getOutputOperandType()}) {
    if (!type || !type.hasRank() || dimension >= type.getRank())
      continue;
    int64_t extent = type.getDimSize(dimension);
    if (!ShapedType::isDynamic(extent) && *length < extent)
      return true;
  }
  return false;
}

// Clones the op over one slice of each operand, using the same offsets and sizes for both.
// Normalizing tensor<2x16xf32> along dimension 1, offsets [1, 0] and sizes [1, 16] give two 1x16
// slices and a softmax of the second row.
FailureOr<TilingResult> SoftmaxOp::getTiledImplementation(OpBuilder& builder,
                                                          ArrayRef<OpFoldResult> offsets,
                                                          ArrayRef<OpFoldResult> sizes) {
  Operation* op = getOperation();
  if (op->getNumOperands() != 2)
    return failure();
  // An input of no rank has no slice, whatever the tile.
  if (!isa<RankedTensorType, StovaType>(getInput().getType())) {
    // This refusal and the two slice refusals below also report an op error; the others return
    // failure silently.
    emitOpError("failed to compute input slice");
    return failure();
  }
  ShapedType inputType = getInputOperandType();
  size_t rank = size_t(inputType.getRank());
  uint64_t dimension = getDimension();
  // These length checks must come before offsets[dimension] and sizes[dimension] are read further
  // down.
  if (offsets.size() != rank || sizes.size() != rank || dimension >= rank)
    return failure();
  for (size_t i = 0; i < rank; ++i)
    if (!offsets[i] || !sizes[i])
      return failure();
  // Everything is checked before anything is created, so a refusal leaves
  // the IR as it was.
  if (!detail::canSliceAggregateOperand(getInput(), rank, rank, rank)) {
    emitOpError("failed to compute input slice");
    return failure();
  }
  if (!detail::canSliceAggregateOperand(getOutput(), rank, rank, rank)) {
    emitOpError("failed to compute output slice");
    return failure();
  }
  // A clone over part of the normalized dimension would compute another
  // function.
  if (isProvablyPartialAlongDimension(*this, offsets[dimension], sizes[dimension],
                                      int64_t(dimension)))
    return failure();
  // Slices whose type cannot be built.
  if (!detail::aggregateSliceSizesFit(sizes))
    return failure();

  Location loc = op->getLoc();
  // Unit strides, one per dimension, keep each tile a contiguous range of indices.
  SmallVector<OpFoldResult> strides(rank, builder.getI64IntegerAttr(1));
  // makeAggregateSlice returns null for operands it cannot slice. The canSliceAggregateOperand
  // checks above rule that out, so both results are used below without a test.
  Operation* inputSlice =
      detail::makeAggregateSlice(builder, loc, getInput(), offsets, sizes, strides);
  Operation* outputSlice =
      detail::makeAggregateSlice(builder, loc, getOutput(), offsets, sizes, strides);
  SmallVector<Value> tiledOperands = {inputSlice->getResult(0), outputSlice->getResult(0)};
  SmallVector<Type> resultTypes;
  // On tensors the clone returns a value typed like the output slice, not like the full output.
  // Otherwise it has no result, and tiledValues stays empty.
  if (::tavrel::detail::hasPureTensorSemantics(op))
    resultTypes.push_back(outputSlice->getResult(0).getType());
  Operation* tiled = clone(builder, op, resultTypes, tiledOperands);

  TilingResult result;
  result.tiledOps.push_back(tiled);
  for (Value value : tiled->getResults())
    result.tiledValues.push_back(value);
  result.generatedSlices = {inputSlice, outputSlice};
  return result;
}

// The loops run over the same index space as the result, so the position is the identity: the loop
// tile at [1, 0] of size [1, 16] is that same region of result 0. No op is created.
LogicalResult SoftmaxOp::getResultTilePosition(OpBuilder&, unsigned resultNumber,
                                               ArrayRef<OpFoldResult> offsets,
                                               ArrayRef<OpFoldResult> sizes,
                                               SmallVector<OpFoldResult>& resultOffsets,
                                               SmallVector<OpFoldResult>& resultSizes) {
  if (resultNumber != 0)
    return failure();
  resultOffsets.assign(offsets.begin(), offsets.end());
  resultSizes.assign(sizes.begin(), sizes.end());
  return success();
}
