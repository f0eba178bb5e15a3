//===- TensorOps.cpp - Tensor ops and cast-folding queries --------------------===//
//
// Builders, text forms, verifiers and folds of the tensor ops, the cast
// queries, and the dialect registration.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/tensor/TensorOps.h"

#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/affine/AffineOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"
#include "tavrel/dialects/tensor/TensorDialect.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;
using namespace tavrel::tensor;
using tavrel::detail::countDynamic;
using tavrel::detail::joinMixedList;
using tavrel::detail::splitMixedList;

namespace {
/// `candidate` is `full` with some unit extents dropped; same element type.
bool isRankReducedCompatible(RankedTensorType full, RankedTensorType candidate) {
  // Either type may be null, from a failed dyn_cast or inference, and then the answer is false, so
  // callers can report a mismatch without a check of their own. A full type of 1x4 accepts 1x4 and
  // 4, but not 1x5.
  return full && candidate && full.getElementType() == candidate.getElementType() &&
         tavrel::detail::isRankReducedShapeOf(full.getShape(), candidate.getShape());
}

// A missing attribute or one of another kind reads as an empty list. Accessors can therefore run
// on an op that is not verified yet, and the verifiers notice the problem when they compare the
// list length with the rank.
ArrayRef<int64_t> getDenseI64Slot(Attribute attr) {
  auto array = dyn_cast_or_null<DenseI64ArrayAttr>(attr);
  return array ? array.asArrayRef() : ArrayRef<int64_t>();
}

/// The same static lists and the same dynamic values.
template <typename OpA, typename OpB> bool haveSameWindow(OpA a, OpB b) {
  // The static lists are compared first because they mark with kDynamic where a value stands. Once
  // they are equal, the value lists have the same layout and can be compared entry by entry.
  if (a.getStaticOffsets() != b.getStaticOffsets() || a.getStaticSizes() != b.getStaticSizes() ||
      a.getStaticStrides() != b.getStaticStrides())
    return false;
  // Values are compared by identity. Offsets [0, %o] and [0, %p] have equal static lists but are
  // different windows here, even if %o and %p hold the same number at run time.
  return ValueRange(a.getOffsets()).equals(b.getOffsets()) &&
         ValueRange(a.getSizes()).equals(b.getSizes()) &&
         ValueRange(a.getStrides()).equals(b.getStrides());
}

/// The whole of a static `type`: zero offsets, unit strides, sizes equal to
/// its shape.
template <typename OpT> bool coversWholeType(OpT op, RankedTensorType type) {
  // The static shape is required, not just convenient: for a type ?x8 the sizes [%n, 8] have the
  // static list [kDynamic, 8], which equals the shape although nothing proves that %n is the real
  // extent.
  return type && type.hasStaticShape() && op.hasZeroOffsetsAndUnitStrides() &&
         op.getStaticSizes() == type.getShape();
}
} // namespace

//===----------------------------------------------------------------------===//
// EmptyOp
//===----------------------------------------------------------------------===//

void EmptyOp::build(OpBuilder& builder, OperationState& state, ArrayRef<OpFoldResult> sizes,
                    Type elementType, Attribute encoding) {
  SmallVector<Value, 4> dynamics;
  SmallVector<int64_t, 4> statics;
  // Splitting puts kDynamic into `statics` wherever `sizes` holds a value, so the static list can
  // serve directly as the shape. Sizes [4, %d] give the type 4x? and the single operand %d.
  splitMixedList(sizes, dynamics, statics);
  build(builder, state, RankedTensorType::get(statics, elementType, encoding), dynamics);
}

void EmptyOp::build(OpBuilder& builder, OperationState& state, ArrayRef<int64_t> staticShape,
                    Type elementType, Attribute encoding) {
  // No size operands are passed on, so this overload suits shapes without dynamic extents; verify
  // compares the operands with the type.
  build(builder, state, RankedTensorType::get(staticShape, elementType, encoding), ValueRange());
}

void EmptyOp::build(OpBuilder&, OperationState& state, RankedTensorType type,
                    ValueRange dynamicSizes) {
  // The operands are taken as given, in dimension order. Their count and types are not checked
  // against `type` until verify runs.
  state.addOperands(dynamicSizes);
  state.addTypes(type);
}

Value EmptyOp::getDynamicSize(unsigned index) {
  return tavrel::detail::getDynamicSizeOperand(getOperation(), getType(), index);
}

SmallVector<OpFoldResult> EmptyOp::getMixedSizes() {
  RankedTensorType type = getType();
  // getType returns null when the result is not a ranked tensor; the empty list keeps this
  // callable on an op that has not passed verify.
  if (!type)
    return {};
  return joinMixedList(type.getShape(), getDynamicSizes(), getContext());
}

ParseResult EmptyOp::parse(OpAsmParser& parser, OperationState& state) {
  return tavrel::detail::parseDynamicSizesOp(parser, state);
}

void EmptyOp::print(OpAsmPrinter& printer) {
  tavrel::detail::printDynamicSizesOp(printer, getOperation());
}

LogicalResult EmptyOp::verify() {
  RankedTensorType type = getType();
  // The helper below works on the ranked type, so a null type has to be reported before it is
  // called.
  if (!type)
    return emitOpError() << "result must be a ranked tensor, but got "
                         << getOperation()->getResult(0).getType();
  return tavrel::detail::verifyDynamicSizeOperands(getOperation(), type);
}

//===----------------------------------------------------------------------===//
// DimOp
//===----------------------------------------------------------------------===//

void DimOp::build(OpBuilder& builder, OperationState& state, Value source, int64_t index) {
  // The constant is created at the builder's insertion point while the dim op is still just a
  // state, so it comes earlier in the block and dominates its use.
  Value indexValue = numra::ConstantIndexOp::create(builder, state.location, index);
  build(builder, state, source, indexValue);
}

LogicalResult DimOp::verify() {
  return verifyDimOperands<TensorType>("tensor");
}

OpFoldResult DimOp::fold(OpFoldAdaptor adaptor) {
  // Operand 1 of the adaptor is the constant attribute of the index, or null if the index is not
  // known. The extent is tried first, because a successful answer replaces the op and makes a
  // rewrite of its source pointless.
  if (OpFoldResult extent = tavrel::detail::foldDimOfKnownExtent<RankedTensorType, EmptyOp>(
          adaptor.getOperand(1), getSource()))
    return extent;
  // A cast keeps the extents of its source: query the source directly.
  if (auto cast = getSource().getDefiningOp<CastOp>()) {
    if (isa<TensorType>(cast.getSource().getType())) {
      // Changing the operand and returning the op's own result signals an in-place update. For a
      // cast from 4 to ?, the extent is unknown in this round, but the next fold sees the source
      // of type 4 and yields the constant 4. A chain of casts is peeled one cast at a time.
      getOperation()->setOperand(0, cast.getSource());
      return getResult();
    }
  }
  return {};
}

//===----------------------------------------------------------------------===//
// CastOp and the cast queries
//===----------------------------------------------------------------------===//

void CastOp::build(OpBuilder&, OperationState& state, Type resultType, Value source) {
  state.addOperands(source);
  state.addTypes(resultType);
}

bool CastOp::areCastCompatible(TypeRange inputs, TypeRange outputs) {
  // The ranges come from a general cast interface and may have other lengths, so the count is
  // settled before front() is read.
  if (inputs.size() != 1 || outputs.size() != 1)
    return false;
  auto input = dyn_cast<TensorType>(inputs.front());
  auto output = dyn_cast<TensorType>(outputs.front());
  if (!input || !output || input.getElementType() != output.getElementType())
    return false;
  // With equal element types, an unranked side fits whatever shape the other side has, and there
  // are no extents to compare.
  if (!input.hasRank() || !output.hasRank())
    return true;
  // Extents match when they are equal or one is dynamic: 4x? is compatible with ?x8, while 4x8 and
  // 5x8 are not. This is symmetric, unlike preservesStaticInformation, which cares about the
  // direction.
  return succeeded(verifyCompatibleShape(input.getShape(), output.getShape()));
}

ParseResult CastOp::parse(OpAsmParser& parser, OperationState& state) {
  return numra::detail::parseCastOp(parser, state);
}

void CastOp::print(OpAsmPrinter& printer) {
  numra::detail::printCastOp(printer, getOperation());
}

LogicalResult CastOp::verify() {
  // The rule itself lives in areCastCompatible, which is handed over as a predicate, so the
  // verifier and callers that ask before building a cast agree.
  return tavrel::detail::verifyShapeCast(getOperation(), &areCastCompatible);
}

OpFoldResult CastOp::fold(OpFoldAdaptor) {
  return tavrel::detail::foldShapeCast(*this);
}

// The check has a direction. With source 4x8 and target ?x8 it holds; with the two swapped it
// fails at dimension 0. For identical types it holds both ways.
bool tensor::preservesStaticInformation(Type source, Type target) {
  auto sourceType = dyn_cast_or_null<RankedTensorType>(source);
  auto targetType = dyn_cast_or_null<RankedTensorType>(target);
  // Null, unranked and non-tensor types end here with false, so a cast to or from an unranked
  // tensor counts as foldable in neither direction.
  if (!sourceType || !targetType || sourceType.getElementType() != targetType.getElementType() ||
      sourceType.getRank() != targetType.getRank())
    return false;
  for (int64_t i = 0; i < targetType.getRank(); ++i) {
    int64_t targetExtent = targetType.getDimSize(unsigned(i));
    // A dynamic target extent accepts whatever the source has. A static one needs the same number,
    // and since kDynamic differs from a static extent, the one comparison also rejects a dynamic
    // source extent.
    if (!ShapedType::isDynamic(targetExtent) && sourceType.getDimSize(unsigned(i)) != targetExtent)
      return false;
  }
  return true;
}

bool tensor::canFoldIntoProducerOp(CastOp castOp) {
  if (!castOp)
    return false;
  // The arguments are swapped compared with canFoldIntoConsumerOp: the result takes the role of
  // the source, so a cast from ?x8 to 4x8 qualifies here and not there.
  return preservesStaticInformation(castOp.getOperation()->getResult(0).getType(),
                                    castOp.getSource().getType());
}

bool tensor::canFoldIntoConsumerOp(CastOp castOp) {
  // Callers pass the result of getDefiningOp<CastOp>() directly, which is null for a value that
  // some other op or a block produces. This test is what lets them do so.
  if (!castOp)
    return false;
  return preservesStaticInformation(castOp.getSource().getType(),
                                    castOp.getOperation()->getResult(0).getType());
}

bool tensor::hasFoldableTensorCastOperand(Operation* op) {
  if (!op)
    return false;
  for (Value operand : op->getOperands()) {
    // A block argument has no defining op, so it cannot come from a cast.
    if (isa<BlockArgument>(operand))
      continue;
    if (canFoldIntoConsumerOp(operand.getDefiningOp<CastOp>()))
      return true;
  }
  return false;
}

SmallVector<Value> tensor::getUpdatedOperandsAfterCastOpFolding(DestinationStyleOpInterface op,
                                                                SmallVector<Type>& newResultTypes) {
  SmallVector<Value> newOperands;
  if (!op)
    return newOperands;
  // Counts the inits that are not Stova buffers. Buffer inits have no matching result, so the
  // operand position cannot be used as an index into `newResultTypes`.
  size_t initIndex = 0;
  for (OpOperand& operand : op.getOperation()->getOpOperands()) {
    auto castOp = operand.get().getDefiningOp<CastOp>();
    // The cast itself is left in place; the caller builds an op from the returned list, which has
    // one entry per original operand in the original order.
    Value value = canFoldIntoConsumerOp(castOp) ? castOp.getSource() : operand.get();
    newOperands.push_back(value);
    // The type is taken after the replacement, which keeps a result equal to its init. With inits
    // (buffer, cast of a tensor 4 to ?), the buffer is passed over and entry 0 becomes the type
    // with extent 4.
    if (op.isDpsInit(&operand) && !isa<BaseStovaType>(value.getType())) {
      // A list shorter than the number of tensor inits is filled as far as it goes and not
      // extended; the counter still advances so that later inits keep their position.
      if (initIndex < newResultTypes.size())
        newResultTypes[initIndex] = value.getType();
      ++initIndex;
    }
  }
  return newOperands;
}

SmallVector<OpFoldResult> tensor::getMixedSizes(OpBuilder& builder, Location loc, Value value) {
  SmallVector<OpFoldResult> sizes;
  // A null value is tolerated, and together with unranked or non-tensor types it gives an empty
  // list. A ranked tensor of rank 0 gives an empty list as well, so emptiness alone does not tell
  // the cases apart.
  auto type = value ? dyn_cast<RankedTensorType>(value.getType()) : RankedTensorType();
  if (!type)
    return sizes;
  for (int64_t i = 0; i < type.getRank(); ++i) {
    int64_t extent = type.getDimSize(unsigned(i));
    if (!ShapedType::isDynamic(extent)) {
      sizes.push_back(builder.getIndexAttr(extent));
      continue;
    }
    // New ops are created for dynamic extents, at the builder's insertion point, so that point
    // must be one where `value` is available. For 4x? the result is the attribute 4 and one dim op
    // with its index constant.
    DimOp dim = builder.create<DimOp>(loc, value, i);
    // A null entry stands in when the dim could not be created, which keeps the list aligned with
    // the dimensions.
    sizes.push_back(dim ? OpFoldResult(dim.getResult()) : OpFoldResult());
  }
  return sizes;
}

//===----------------------------------------------------------------------===//
// ExtractSliceOp
//===----------------------------------------------------------------------===//

RankedTensorType ExtractSliceOp::inferResultType(RankedTensorType sourceType,
                                                 ArrayRef<int64_t> staticSizes) {
  if (!sourceType)
    return RankedTensorType();
  // The extents of the window are the sizes alone; offsets and strides play no part. Sizes [4,
  // kDynamic] of a source 8x16 give 4x?.
  return RankedTensorType::get(staticSizes, sourceType.getElementType());
}

RankedTensorType ExtractSliceOp::inferResultType(RankedTensorType sourceType,
                                                 ArrayRef<OpFoldResult> sizes) {
  SmallVector<Value, 4> dynamics;
  SmallVector<int64_t, 4> statics;
  // The values are split off just to get the static list; the type needs to know where they stand,
  // not which ones they are.
  splitMixedList(sizes, dynamics, statics);
  return inferResultType(sourceType, statics);
}

void ExtractSliceOp::build(OpBuilder& builder, OperationState& state, Value source,
                           ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                           ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs) {
  auto sourceType = dyn_cast<RankedTensorType>(source.getType());
  RankedTensorType resultType = inferResultType(sourceType, sizes);
  if (!resultType) {
    // An unranked or non-tensor source: the verifier reports it.
    SmallVector<Value, 4> dynamics;
    SmallVector<int64_t, 4> statics;
    splitMixedList(sizes, dynamics, statics);
    // A type is still needed to create the op. getElementTypeOrSelf supplies the element type of
    // an unranked source and the type itself where there is no element type.
    resultType = RankedTensorType::get(statics, getElementTypeOrSelf(source.getType()));
  }
  build(builder, state, resultType, source, offsets, sizes, strides, attrs);
}

LogicalResult ExtractSliceOp::verify() {
  // The source and the three lists are checked first, because the expected type is built from the
  // sizes and the source's element type.
  if (failed(verifySourceAndLists("tensor")))
    return failure();
  RankedTensorType expected = inferResultType(getSourceType(), getStaticSizes());
  // The expected type keeps the full rank, and the actual one may have dropped unit extents. Sizes
  // [1, 4] expect 1x4, and a result of type 4 passes too; a result 2x2 does not, although it has
  // the same element count.
  if (!isRankReducedCompatible(expected, getType()))
    return emitResultTypeMismatch(expected);
  return success();
}

OpFoldResult ExtractSliceOp::fold(OpFoldAdaptor) {
  if (isWholeSourceView())
    return getSource();
  // Reading back the window that was just written yields the written value. The type test is
  // needed because the two ops may drop different unit extents: a source of type 4 inserted
  // through sizes [1, 4] must not replace a slice of type 1x4.
  Type resultType = getOperation()->getResult(0).getType();
  if (auto insert = getSource().getDefiningOp<InsertSliceOp>())
    if (insert.getSource().getType() == resultType && haveSameWindow(*this, insert))
      return insert.getSource();
  return {};
}

//===----------------------------------------------------------------------===//
// InsertSliceOp
//===----------------------------------------------------------------------===//

void InsertSliceOp::build(OpBuilder& builder, OperationState& state, Value source, Value dest,
                          ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                          ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs) {
  // Source and dest come first and the dynamic offsets, sizes and strides after them.
  // kLeadingOperands is 2 for this reason and has to change along with this list.
  tavrel::detail::buildOffsetSizeStrideOp(builder, state, {source, dest}, dest.getType(), offsets,
                                          sizes, strides, attrs);
}

ParseResult InsertSliceOp::parse(OpAsmParser& parser, OperationState& state) {
  OpAsmParser::UnresolvedOperand source, dest;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> dynamics;
  SmallVector<int64_t, 4> offsets, sizes, strides;
  Type sourceType, destType;
  // The types stand at the end of the text, so the operands are kept unresolved until then. The
  // resolve calls append to state.operands, and their order (source, dest, dynamic values) sets
  // the operand layout the accessors rely on.
  if (parser.parseOperand(source) || parser.parseKeyword("into") || parser.parseOperand(dest) ||
      tavrel::detail::parseOffsetSizeStride(parser, dynamics, offsets, sizes, strides) ||
      parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(sourceType) ||
      parser.parseKeyword("into") || parser.parseType(destType) ||
      parser.resolveOperand(source, sourceType, state.operands) ||
      parser.resolveOperand(dest, destType, state.operands) ||
      parser.resolveOperands(dynamics, parser.getBuilder().getIndexType(), state.operands))
    return failure();
  tavrel::detail::addStaticOffsetSizeStride(parser.getBuilder(), state, offsets, sizes, strides);
  state.addTypes(destType);
  return success();
}

void InsertSliceOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getSource());
  printer << " into ";
  printer.printOperand(getDest());
  // kLeadingOperands tells the helper where the dynamic values begin, so it can put them back at
  // the places marked kDynamic in the static lists.
  tavrel::detail::printOffsetSizeStride(printer, getOperation(), kLeadingOperands,
                                        getStaticOffsets(), getStaticSizes(), getStaticStrides());
  tavrel::detail::printAttrsAndTypeArrow(printer, getOperation(), getSource().getType(), "into",
                                         getDest().getType());
}

LogicalResult InsertSliceOp::verify() {
  // The static list accessors below read the attribute record, so its entries are checked before
  // the lists are used.
  if (failed(verifyInherentRecord()))
    return failure();
  RankedTensorType destType = getDestType();
  RankedTensorType sourceType = getSourceType();
  if (!destType)
    return emitOpError() << "expected a ranked tensor destination, but got " << getDest().getType();
  if (!sourceType)
    return emitOpError() << "expected a ranked tensor source, but got " << getSource().getType();
  // The lists address the destination, so their length is measured against its rank; the source
  // may have a lower rank after dropping unit extents.
  if (failed(tavrel::detail::verifyOffsetSizeStride(
          getOperation(), kLeadingOperands, unsigned(destType.getRank()), getStaticOffsets(),
          getStaticSizes(), getStaticStrides())))
    return failure();
  if (sourceType.getRank() > destType.getRank())
    return emitOpError() << "expected source rank (" << sourceType.getRank()
                         << ") to be at most the destination rank (" << destType.getRank() << ")";
  if (getOperation()->getResult(0).getType() != Type(destType))
    return emitOpError() << "expected result type to match the destination type " << Type(destType);
  // The window is typed as if it were extracted from the destination, which gives both slice ops
  // the same rule for rank reduction. Writing a source of type 4 with sizes [1, 4] is accepted,
  // since the window 1x4 reduces to 4.
  RankedTensorType window = ExtractSliceOp::inferResultType(destType, getStaticSizes());
  if (!isRankReducedCompatible(window, sourceType))
    return emitOpError() << "expected source type " << Type(sourceType)
                         << " to match the slice type " << Type(window)
                         << " or a rank-reduced version of it";
  return success();
}

OpFoldResult InsertSliceOp::fold(OpFoldAdaptor) {
  Type resultType = getOperation()->getResult(0).getType();
  // With a full-size window nothing of the destination remains, so it can be ignored. A source of
  // type 4 written over a whole 1x4 covers as much, but its type differs from the result's and it
  // could not stand in for it.
  if (getSource().getType() == resultType && coversWholeType(*this, getType()))
    return getSource();
  return {};
}

//===----------------------------------------------------------------------===//
// YieldOp
//===----------------------------------------------------------------------===//

void YieldOp::build(OpBuilder&, OperationState& state, Value value) {
  state.addOperands(value);
}

ParseResult YieldOp::parse(OpAsmParser& parser, OperationState& state) {
  OpAsmParser::UnresolvedOperand value;
  Type type;
  // The type after the colon is the type of the yielded value; the op has no results, so nothing
  // is added to state's types.
  if (parser.parseOperand(value) || parser.parseOptionalAttrDict(state.attributes) ||
      parser.parseColonType(type) || parser.resolveOperand(value, type, state.operands))
    return failure();
  return success();
}

void YieldOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getValue());
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : ";
  printer.printType(getValue().getType());
}

//===----------------------------------------------------------------------===//
// PadOp
//===----------------------------------------------------------------------===//

RankedTensorType PadOp::inferResultType(RankedTensorType sourceType, ArrayRef<int64_t> staticLow,
                                        ArrayRef<int64_t> staticHigh) {
  if (!sourceType)
    return RankedTensorType();
  SmallVector<int64_t, 4> shape;
  for (int64_t i = 0; i < sourceType.getRank(); ++i) {
    int64_t extent = sourceType.getDimSize(unsigned(i));
    size_t position = size_t(i);
    // A list shorter than the rank counts as dynamic for the missing dimensions, so a malformed op
    // can be inferred on without reading past the end. The length itself is checked in verify.
    int64_t low = position < staticLow.size() ? staticLow[position] : ShapedType::kDynamic;
    int64_t high = position < staticHigh.size() ? staticHigh[position] : ShapedType::kDynamic;
    int64_t sum = 0;
    // The dynamic tests come first because kDynamic is an ordinary int64_t that would otherwise be
    // summed. The first addition stores extent + low in `sum`, and the second adds high to it: 4
    // with low 1 and high 2 gives 7. An overflowing sum falls back to a dynamic extent.
    if (ShapedType::isDynamic(extent) || ShapedType::isDynamic(low) ||
        ShapedType::isDynamic(high) || __builtin_add_overflow(extent, low, &sum) ||
        __builtin_add_overflow(sum, high, &sum))
      shape.push_back(ShapedType::kDynamic);
    else
      shape.push_back(sum);
  }
  return RankedTensorType::get(shape, sourceType.getElementType());
}

void PadOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value source,
                  ArrayRef<OpFoldResult> low, ArrayRef<OpFoldResult> high, bool nofold,
                  ArrayRef<NamedAttribute> attrs) {
  SmallVector<Value, 4> dynamics;
  SmallVector<int64_t, 4> staticLow, staticHigh;
  // Both calls append to the same `dynamics`, low before high, and getLow and getHigh split the
  // operands on that assumption. With low [1, %a] and high [%b, 0] the operands are source, %a, %b
  // and the static lists are [1, ?] and [?, 0].
  splitMixedList(low, dynamics, staticLow);
  splitMixedList(high, dynamics, staticHigh);
  auto sourceType = dyn_cast<RankedTensorType>(source.getType());
  if (!resultType)
    resultType = inferResultType(sourceType, staticLow, staticHigh);
  // Inference gives null for a source that is not a ranked tensor. The source's own type is used
  // then so that the op can be created and verify can report the source.
  if (!resultType)
    resultType = source.getType();
  state.addOperands(source);
  state.addOperands(dynamics);
  state.addAttribute("static_low", builder.getDenseI64ArrayAttr(staticLow));
  state.addAttribute("static_high", builder.getDenseI64ArrayAttr(staticHigh));
  // `nofold` is a unit attribute, so its presence is its value; false is expressed by leaving it
  // out.
  if (nofold)
    state.addAttribute("nofold", builder.getUnitAttr());
  state.addAttributes(attrs);
  state.addTypes(resultType);
  Region* region = state.addRegion();
  Block* body = &region->emplaceBlock();
  // The block gets one index argument per dimension of the source. Without a ranked source the
  // rank is unknown, and the block is left without arguments.
  int64_t rank = sourceType ? sourceType.getRank() : 0;
  for (int64_t i = 0; i < rank; ++i)
    body->addArgument(builder.getIndexType(), state.location);
}

void PadOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value source,
                  ArrayRef<OpFoldResult> low, ArrayRef<OpFoldResult> high, Value padValue,
                  bool nofold, ArrayRef<NamedAttribute> attrs) {
  // The other overload makes the region and its block, then this one fills in the body, so the
  // yield ends up as the sole op of the block.
  build(builder, state, resultType, source, low, high, nofold, attrs);
  Block* body = &state.regions.back()->front();
  // The guard puts the insertion point back on return. Without it the caller's next op, starting
  // with the pad itself, would be inserted into the pad's own body.
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(body);
  builder.create<YieldOp>(state.location, padValue);
}

ArrayRef<int64_t> PadOp::getStaticLow() {
  // Slot numbers follow the order of kInherentAttrs, which lists nofold, static_high and
  // static_low. High is therefore slot 1 and low slot 2, the reverse of the operand order.
  return getDenseI64Slot(getInherentSlot(2));
}
ArrayRef<int64_t> PadOp::getStaticHigh() {
  return getDenseI64Slot(getInherentSlot(1));
}

OperandRange PadOp::getLow() {
  // One operand is the source. The count of dynamic entries is clamped to what is left, so on an
  // op that is not verified the slice may be too short but stays within the operands; verify
  // demands the exact number.
  unsigned available = getOperation()->getNumOperands() - 1;
  return getOperation()->getOperands().slice(1, std::min(countDynamic(getStaticLow()), available));
}

OperandRange PadOp::getHigh() {
  // The high values start right after the low ones. With static_low [1, ?] and static_high [?, 0]
  // there are three operands: low is operand 1 and high is operand 2.
  unsigned begin = 1 + unsigned(getLow().size());
  unsigned available = getOperation()->getNumOperands() - begin;
  return getOperation()->getOperands().slice(begin,
                                             std::min(countDynamic(getStaticHigh()), available));
}

SmallVector<OpFoldResult> PadOp::getMixedLowPad() {
  return joinMixedList(getStaticLow(), getLow(), getContext());
}

SmallVector<OpFoldResult> PadOp::getMixedHighPad() {
  return joinMixedList(getStaticHigh(), getHigh(), getContext());
}

Block* PadOp::getBody() {
  Region& region = getRegion();
  return region.empty() ? nullptr : &region.front();
}

Value PadOp::getConstantPaddingValue() {
  Block* body = getBody();
  if (!body)
    return Value();
  // The terminator can be absent while the op is under construction, as after the first build
  // overload, and this query must still be callable then.
  auto yield = dyn_cast_or_null<YieldOp>(body->getTerminator());
  if (!yield || yield->getNumOperands() != 1)
    return Value();
  Value padding = yield.getValue();
  if (Operation* def = padding.getDefiningOp()) {
    // A constant is accepted even inside the region, because its value cannot depend on the index
    // arguments of the block.
    if (def->hasTrait<OpTrait::ConstantLike>())
      return padding;
    // Another op counts when it lies outside the pad. One inside the region may compute a
    // different value for each position, so there is no single padding value to return.
    return getOperation()->isAncestor(def) ? Value() : padding;
  }
  // A block argument has no defining op, so the op around its block decides. For the pad's own
  // index arguments that op is the pad, and the answer is null; an argument of the enclosing
  // function is constant for this pad. A block without a parent op cannot be inside the pad.
  Operation* owner = cast<BlockArgument>(padding).getOwner()->getParentOp();
  return owner && getOperation()->isAncestor(owner) ? Value() : padding;
}

ParseResult PadOp::parse(OpAsmParser& parser, OperationState& state) {
  OpAsmParser::UnresolvedOperand source;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> lowValues, highValues;
  SmallVector<int64_t, 4> staticLow, staticHigh;
  Type sourceType, resultType;
  if (parser.parseOperand(source))
    return failure();
  if (succeeded(parser.parseOptionalKeyword("nofold")))
    state.addAttribute("nofold", parser.getBuilder().getUnitAttr());
  // The region is added to the state before its text is parsed, so parseRegion fills it in place.
  // Its block arguments are not announced here; they come from the block header in the text.
  Region* body = state.addRegion();
  if (parser.parseKeyword("low") ||
      tavrel::detail::parseMixedIndexList(parser, lowValues, staticLow) ||
      parser.parseKeyword("high") ||
      tavrel::detail::parseMixedIndexList(parser, highValues, staticHigh) ||
      parser.parseRegion(*body) || parser.parseOptionalAttrDict(state.attributes) ||
      parser.parseColonType(sourceType) || parser.parseKeyword("to") ||
      parser.parseType(resultType))
    return failure();
  Type index = parser.getBuilder().getIndexType();
  // Low values are resolved before high ones to get the same operand layout as build; the getters
  // have no other way to tell the two groups apart.
  if (parser.resolveOperand(source, sourceType, state.operands) ||
      parser.resolveOperands(lowValues, index, state.operands) ||
      parser.resolveOperands(highValues, index, state.operands))
    return failure();
  Builder& builder = parser.getBuilder();
  state.addAttribute("static_low", builder.getDenseI64ArrayAttr(staticLow));
  state.addAttribute("static_high", builder.getDenseI64ArrayAttr(staticHigh));
  state.addTypes(resultType);
  return success();
}

void PadOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getSource());
  // The flag is printed as a keyword between source and `low`, where parse looks for it.
  if (getNofold())
    printer << " nofold";
  printer << " low";
  tavrel::detail::printMixedIndexList(printer, getStaticLow(), getLow());
  printer << " high";
  tavrel::detail::printMixedIndexList(printer, getStaticHigh(), getHigh());
  printer << " ";
  printer.printRegion(getRegion());
  tavrel::detail::printAttrsAndTypeArrow(printer, getOperation(), getSource().getType(), "to",
                                         getOperation()->getResult(0).getType());
}

LogicalResult PadOp::verify() {
  if (failed(verifyInherentRecord()))
    return failure();
  RankedTensorType sourceType = getSourceType();
  if (!sourceType)
    return emitOpError() << "expected a ranked tensor source, but got " << getSource().getType();
  size_t rank = size_t(sourceType.getRank());
  // The loops here and in inferResultType go over the source's dimensions, so each list needs one
  // entry per dimension.
  if (getStaticLow().size() != rank || getStaticHigh().size() != rank)
    return emitOpError() << "expected " << unsigned(rank)
                         << " low and high padding values, but got "
                         << unsigned(getStaticLow().size()) << " and "
                         << unsigned(getStaticHigh().size());
  // Once this exact count holds, the clamping in getLow and getHigh has no effect and the operands
  // split cleanly into source, low and high.
  unsigned expectedOperands = 1 + countDynamic(getStaticLow()) + countDynamic(getStaticHigh());
  if (getOperation()->getNumOperands() != expectedOperands)
    return emitOpError() << "expected " << expectedOperands
                         << " operands (one per dynamic padding), but found "
                         << getOperation()->getNumOperands();
  // Operand 0 is the source tensor, so the index check starts at 1.
  for (unsigned i = 1; i < getOperation()->getNumOperands(); ++i)
    if (!getOperation()->getOperand(i).getType().isIndex())
      return emitOpError() << "expected padding values of index type, but operand #" << i << " is "
                           << getOperation()->getOperand(i).getType();
  RankedTensorType resultType = getResultType();
  // The null test comes first, since getResultType returns null for a result that is not a ranked
  // tensor and the other two conditions read from it.
  if (!resultType || resultType.getRank() != sourceType.getRank() ||
      resultType.getElementType() != sourceType.getElementType())
    return emitOpError() << "expected the result to be a ranked tensor of rank "
                         << sourceType.getRank() << " and element type "
                         << sourceType.getElementType() << ", but got "
                         << getOperation()->getResult(0).getType();
  RankedTensorType expected = inferResultType(sourceType, getStaticLow(), getStaticHigh());
  if (!expected)
    return emitOpError() << "expected the element count of the padded shape to fit in 64 bits";
  for (int64_t i = 0; i < sourceType.getRank(); ++i) {
    int64_t inferred = expected.getDimSize(unsigned(i));
    int64_t actual = resultType.getDimSize(unsigned(i));
    // A conflict needs two static numbers. Source 4 with low 1 and high %h infers a dynamic
    // extent, so a result extent of 9 or ? is fine; with high 0 the inferred 5 rejects a result
    // extent of 6.
    if (!ShapedType::isDynamic(inferred) && !ShapedType::isDynamic(actual) && inferred != actual)
      return emitOpError() << "specified type " << Type(resultType)
                           << " does not match the inferred type " << Type(expected);
  }
  return success();
}

LogicalResult PadOp::verifyRegions() {
  Block* body = getBody();
  RankedTensorType sourceType = getSourceType();
  // A source that is not ranked is reported by verify, and with no block there is nothing to
  // compare, so neither is an error at this point.
  if (!body || !sourceType)
    return success();
  if (int64_t(body->getNumArguments()) != sourceType.getRank())
    return emitOpError() << "expected the block to have " << sourceType.getRank() << " arguments";
  for (unsigned i = 0; i < body->getNumArguments(); ++i)
    if (!body->getArgument(i).getType().isIndex())
      return emitOpError() << "expected block argument #" << i << " to be an index";
  auto yield = dyn_cast_or_null<YieldOp>(body->getTerminator());
  // The type is compared if the block ends in a yield with one operand, as getValue reads operand
  // 0.
  if (yield && yield->getNumOperands() == 1 &&
      yield.getValue().getType() != sourceType.getElementType())
    return emitOpError("expected yield type to match shape element type");
  return success();
}

LogicalResult PadOp::reifyResultShapes(OpBuilder& builder, ReifiedRankedShapedTypeDims& shapes) {
  RankedTensorType resultType = getResultType();
  RankedTensorType sourceType = getSourceType();
  if (!resultType || !sourceType || resultType.getRank() != sourceType.getRank())
    return failure();
  SmallVector<OpFoldResult> low = getMixedLowPad(), high = getMixedHighPad();
  // The mixed lists are indexed by dimension below, so lists of another length are refused up
  // front.
  if (int64_t(low.size()) != resultType.getRank() || int64_t(high.size()) != resultType.getRank())
    return failure();
  Location loc = getLoc();
  TavrelContext* ctx = getContext();
  // d0 + s0 + s1, with the source extent as the dimension and low and high as the symbols. The
  // `operands` array below must keep this order, dimensions before symbols.
  AffineExpr sum =
      getAffineDimExpr(0, ctx) + getAffineSymbolExpr(0, ctx) + getAffineSymbolExpr(1, ctx);
  SmallVector<OpFoldResult> extents;
  for (int64_t i = 0; i < resultType.getRank(); ++i) {
    int64_t extent = resultType.getDimSize(unsigned(i));
    // A static extent of the result type is final, and no ops are created for it. It may be known
    // even where the source extent or a padding value is dynamic, since verify allows a result
    // more static than the inferred one.
    if (!ShapedType::isDynamic(extent)) {
      extents.push_back(builder.getIndexAttr(extent));
      continue;
    }
    OpFoldResult sourceExtent;
    // A static source extent enters as an attribute, not as a dim op, so that the sum can fold.
    // Source 4, low 1 and high 0 under a dynamic result extent become the constant 5; with a
    // dynamic source extent an apply computing dim + 1 remains.
    if (!sourceType.isDynamicDim(unsigned(i))) {
      sourceExtent = builder.getIndexAttr(sourceType.getDimSize(unsigned(i)));
    } else {
      DimOp dim = builder.create<DimOp>(loc, getSource(), i);
      if (!dim)
        return failure();
      sourceExtent = dim.getResult();
    }
    OpFoldResult operands[] = {sourceExtent, low[size_t(i)], high[size_t(i)]};
    OpFoldResult folded = affine::makeComposedFoldedAffineApply(builder, loc, sum, operands);
    if (!folded)
      return failure();
    extents.push_back(folded);
  }
  // The pad has one result, hence one entry. It is appended at the very end, so a failure in the
  // loop leaves `shapes` as the caller passed it.
  shapes.push_back(std::move(extents));
  return success();
}

//===----------------------------------------------------------------------===//
// ExtractOp
//===----------------------------------------------------------------------===//

void ExtractOp::build(OpBuilder&, OperationState& state, Value tensor, ValueRange indices) {
  state.addOperands(tensor);
  state.addOperands(indices);
  // The result type follows from the tensor, so neither the caller nor the text form has to state
  // it; parse derives it the same way.
  state.addTypes(getElementTypeOrSelf(tensor.getType()));
}

ParseResult ExtractOp::parse(OpAsmParser& parser, OperationState& state) {
  OpAsmParser::UnresolvedOperand tensor;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> indices;
  Type type;
  // The one type in the text belongs to the tensor. The indices are resolved as index values, and
  // their number is left for verify to compare with the rank.
  if (parser.parseOperand(tensor) ||
      parser.parseOperandList(indices, AsmParser::Delimiter::Square) ||
      parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(type) ||
      parser.resolveOperand(tensor, type, state.operands) ||
      parser.resolveOperands(indices, parser.getBuilder().getIndexType(), state.operands))
    return failure();
  state.addTypes(getElementTypeOrSelf(type));
  return success();
}

void ExtractOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getTensor());
  printer << "[";
  printer.printOperands(getIndices());
  printer << "]";
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : ";
  printer.printType(getTensor().getType());
}

LogicalResult ExtractOp::verify() {
  auto type = dyn_cast<TensorType>(getTensor().getType());
  if (!type)
    return emitOpError() << "operand #0 must be a ranked or unranked tensor, but got "
                         << getTensor().getType();
  // The number of indices can be compared only if the tensor has a rank; the element type below is
  // known in both cases.
  if (type.hasRank() && int64_t(getIndices().size()) != type.getRank())
    return emitOpError() << "incorrect number of indices for extract, expected " << type.getRank()
                         << ", got " << unsigned(getIndices().size());
  for (Value index : getIndices())
    if (!index.getType().isIndex())
      return emitOpError() << "expected indices of index type, but got " << index.getType();
  if (getType() != type.getElementType())
    return emitOpError() << "result type " << getType() << " does not match the element type "
                         << type.getElementType();
  return success();
}

OpFoldResult ExtractOp::fold(OpFoldAdaptor adaptor) {
  // Operand 0 of the adaptor is the constant value of the tensor, or null when it is not known, in
  // which case there is nothing to fold.
  auto elements = dyn_cast_or_null<DenseElementsAttr>(adaptor.getOperand(0));
  if (!elements)
    return {};
  // In a splat the elements are equal, so the indices do not matter and need not be constant. This
  // has to come before the index checks, which would turn down an unknown index.
  if (elements.isSplat())
    return elements.getSplatValue<Attribute>();
  ShapedType type = elements.getType();
  ArrayRef<int64_t> shape = type.getShape();
  // One operand is the tensor and the rest are indices, one per dimension. The test guards the
  // adaptor accesses in the loop.
  if (adaptor.getOperands().size() != shape.size() + 1)
    return {};
  int64_t linear = 0;
  for (size_t i = 0; i < shape.size(); ++i) {
    auto index = dyn_cast_or_null<IntegerAttr>(adaptor.getOperand(unsigned(i + 1)));
    // An index that is unknown, negative or past the extent leaves the op as it is. Without the
    // range test, [0, 3] in a 2x3 tensor would silently read element 3, which belongs to row 1.
    if (!index || index.getInt() < 0 || index.getInt() >= shape[i])
      return {};
    // Row-major position, built from the outermost dimension inward. For shape 2x3 and indices [1,
    // 2], `linear` goes 0*2 + 1 = 1 and then 1*3 + 2 = 5. A rank 0 tensor skips the loop and reads
    // element 0.
    linear = linear * shape[i] + index.getInt();
  }
  std::optional<Attribute> element = elements.tryGetValue<Attribute>(linear);
  return element ? OpFoldResult(*element) : OpFoldResult();
}

//===----------------------------------------------------------------------===//
// ConcatOp
//===----------------------------------------------------------------------===//

RankedTensorType ConcatOp::inferResultType(int64_t dim, TypeRange inputTypes) {
  if (inputTypes.empty())
    return RankedTensorType();
  auto first = dyn_cast<RankedTensorType>(inputTypes[0]);
  // `dim` is checked here because it indexes `shape` at the end, and `first` supplies the rank and
  // element type the other inputs are held to.
  if (!first || dim < 0 || dim >= first.getRank())
    return RankedTensorType();
  SmallVector<int64_t, 4> shape(first.getShape().begin(), first.getShape().end());
  int64_t concatenated = 0;
  for (Type type : inputTypes) {
    auto ranked = dyn_cast<RankedTensorType>(type);
    if (!ranked || ranked.getRank() != first.getRank() ||
        ranked.getElementType() != first.getElementType())
      return RankedTensorType();
    for (int64_t i = 0; i < ranked.getRank(); ++i) {
      int64_t extent = ranked.getDimSize(unsigned(i));
      if (i == dim) {
        // Once dynamic, the sum stays dynamic, whatever static extents follow. The test on
        // `concatenated` keeps kDynamic from being used as a number, and an overflowing sum is
        // replaced by kDynamic too.
        if (ShapedType::isDynamic(concatenated) || ShapedType::isDynamic(extent) ||
            __builtin_add_overflow(concatenated, extent, &concatenated))
          concatenated = ShapedType::kDynamic;
      } else if (ShapedType::isDynamic(shape[size_t(i)])) {
        // The first static extent found for a dimension is kept. Joining 2x? and 3x8 along dim 0
        // gives 5x8. Two different static extents are not noticed here; verify compares the inputs
        // for that.
        shape[size_t(i)] = extent;
      }
    }
  }
  shape[size_t(dim)] = concatenated;
  return RankedTensorType::get(shape, first.getElementType());
}

void ConcatOp::build(OpBuilder& builder, OperationState& state, int64_t dim, ValueRange inputs) {
  SmallVector<Type, 4> types;
  for (Value input : inputs)
    types.push_back(input.getType());
  Type resultType = inferResultType(dim, TypeRange(ArrayRef<Type>(types)));
  // The op needs some result type to be created at all, so the first input's type stands in, or
  // the none type when there are no inputs.
  if (!resultType) // reported by the verifier
    resultType = types.empty() ? Type(builder.getNoneType()) : types.front();
  build(builder, state, resultType, dim, inputs);
}

void ConcatOp::build(OpBuilder& builder, OperationState& state, Type resultType, int64_t dim,
                     ValueRange inputs) {
  state.addOperands(inputs);
  state.addAttribute("dim", builder.getI64IntegerAttr(dim));
  state.addTypes(resultType);
}

int64_t ConcatOp::getDim() {
  auto dim = dyn_cast_or_null<IntegerAttr>(getInherentSlot(0));
  // The 0 for a missing attribute is a stopgap for reading an unverified op; verify checks the
  // attribute record before it uses the dim.
  return dim ? dim.getInt() : 0;
}

ParseResult ConcatOp::parse(OpAsmParser& parser, OperationState& state) {
  int64_t dim = 0;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> inputs;
  Type type;
  SMLoc typeLoc;
  if (parser.parseKeyword("dim") || parser.parseLParen() || parser.parseInteger(dim) ||
      parser.parseRParen() || parser.parseOperandList(inputs) ||
      parser.parseOptionalAttrDict(state.attributes) || parser.parseColon())
    return failure();
  // The location is taken before the type is parsed, so that both a type that is no function type
  // and a count of inputs that does not match are reported at the type.
  typeLoc = parser.getCurrentLocation();
  if (parser.parseType(type))
    return failure();
  auto functionType = dyn_cast<FunctionType>(type);
  if (!functionType || functionType.getNumResults() != 1)
    return parser.emitError(typeLoc, "expected a function type with one result");
  // The inputs of the function type are paired with the operands in order, which is why the
  // operands are kept unresolved up to this point.
  if (parser.resolveOperands(inputs, TypeRange(functionType.getInputs()), typeLoc, state.operands))
    return failure();
  state.addAttribute("dim", parser.getBuilder().getI64IntegerAttr(dim));
  state.addTypes(functionType.getResult(0));
  return success();
}

void ConcatOp::print(OpAsmPrinter& printer) {
  printer << " dim(" << getDim() << ") ";
  printer.printOperands(getInputs());
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : ";
  // Prints the operand types and the result type in the function form that parse expects after the
  // colon.
  printer.printFunctionalType(getOperation());
}

LogicalResult ConcatOp::verify() {
  if (failed(verifyInherentRecord()))
    return failure();
  OperandRange inputs = getInputs();
  if (inputs.empty())
    return emitOpError("requires at least one input");
  auto first = dyn_cast<RankedTensorType>(inputs[0].getType());
  if (!first)
    return emitOpError() << "expected ranked tensor inputs, but got " << inputs[0].getType();
  for (Value input : inputs) {
    auto type = dyn_cast<RankedTensorType>(input.getType());
    if (!type)
      return emitOpError() << "expected ranked tensor inputs, but got " << input.getType();
    // Ranks are compared with the first input, which makes the getDimSize calls further down valid
    // for the other inputs as well.
    if (type.getRank() != first.getRank())
      return emitOpError() << "rank of concatenated inputs must match, but got " << first.getRank()
                           << " and " << type.getRank();
    if (type.getElementType() != first.getElementType())
      return emitOpError() << "expected all inputs to have the element type "
                           << first.getElementType();
  }
  int64_t dim = getDim();
  // Has to precede the loop and the inference: inferResultType answers a dim out of range with
  // null.
  if (dim < 0 || dim >= first.getRank())
    return emitOpError() << "concatenation dim " << dim << " must be in the range [0, "
                         << first.getRank() << ")";
  for (int64_t i = 0; i < first.getRank(); ++i) {
    if (i == dim)
      continue;
    // Holds the last static extent seen along dimension i. Since a difference ends the check,
    // comparing neighbours is enough: extents ?, 8, ?, 4 fail at the 4, while ?, 8, 8 pass.
    int64_t known = ShapedType::kDynamic;
    for (Value input : inputs) {
      int64_t extent = cast<RankedTensorType>(input.getType()).getDimSize(unsigned(i));
      if (ShapedType::isDynamic(extent))
        continue;
      if (!ShapedType::isDynamic(known) && known != extent)
        return emitOpError() << "static sizes of the inputs differ along the "
                                "non-concatenated dimension "
                             << i;
      known = extent;
    }
  }
  RankedTensorType inferred = inferResultType(dim, inputs.getTypes());
  auto resultType = dyn_cast<RankedTensorType>(getOperation()->getResult(0).getType());
  // The result need not equal the inferred type, just be compatible with it, so it may be more or
  // less static. If 5x? is inferred, ?x8 passes and 6x8 does not.
  if (!resultType || resultType.getRank() != inferred.getRank() ||
      resultType.getElementType() != inferred.getElementType() ||
      failed(verifyCompatibleShape(resultType.getShape(), inferred.getShape())))
    return emitOpError() << "result type " << getOperation()->getResult(0).getType()
                         << " does not match the inferred type " << Type(inferred);
  return success();
}

OpFoldResult ConcatOp::fold(OpFoldAdaptor) {
  OperandRange inputs = getInputs();
  // A single input of another type, such as 4 for a result of ?, would change the type seen by the
  // users, so it is not folded.
  if (inputs.size() == 1 && inputs[0].getType() == getOperation()->getResult(0).getType())
    return inputs[0];
  return {};
}

//===----------------------------------------------------------------------===//
// Reshapes
//===----------------------------------------------------------------------===//

ArrayAttr tensor::detail::getReassociationAttr(OpBuilder& builder,
                                               ArrayRef<ReassociationIndices> reassociation) {
  SmallVector<Attribute, 4> groups;
  // Group order and index order are kept as given; the folds of the reshapes compare these
  // attributes directly, so equal groupings have to be encoded alike.
  for (const ReassociationIndices& group : reassociation)
    groups.push_back(builder.getDenseI64ArrayAttr(group));
  return builder.getArrayAttr(groups);
}

SmallVector<ReassociationIndices> tensor::detail::getReassociationIndices(ArrayAttr reassociation) {
  SmallVector<ReassociationIndices> groups;
  if (!reassociation)
    return groups;
  for (Attribute element : reassociation.getValue()) {
    ReassociationIndices group;
    // An element of another kind gives an empty group instead of being dropped. The number of
    // groups then still matches the attribute, and verifyReshape rejects the empty group.
    if (auto indices = dyn_cast<DenseI64ArrayAttr>(element))
      group.append(indices.asArrayRef().begin(), indices.asArrayRef().end());
    groups.push_back(group);
  }
  return groups;
}

LogicalResult tensor::detail::verifyReshape(Operation* op, RankedTensorType collapsed,
                                            RankedTensorType expanded, ArrayAttr reassociation,
                                            bool isExpand) {
  // Both reshapes share the checks below, which speak of a collapsed and an expanded type. Which
  // of the two is the source depends on the op, and this name is for the message alone.
  StringRef collapsedName = isExpand ? "source" : "result";
  if (!collapsed || !expanded)
    return op->emitOpError("expected ranked tensor source and result types");
  if (collapsed.getElementType() != expanded.getElementType())
    return op->emitOpError("expected the source and result to have the same "
                           "element type");
  SmallVector<ReassociationIndices> groups = getReassociationIndices(reassociation);
  if (int64_t(groups.size()) != collapsed.getRank())
    return op->emitOpError() << "expected " << collapsed.getRank()
                             << " reassociation groups (the rank of the " << collapsedName
                             << "), but got " << unsigned(groups.size());
  // At rank 0 there are no groups to multiply, so the extents are checked directly. A dynamic
  // extent also fails, as kDynamic is not 1.
  if (groups.empty()) {
    // Collapsing to rank 0 keeps only unit extents.
    for (int64_t extent : expanded.getShape())
      if (extent != 1)
        return op->emitOpError("expected only unit extents when reshaping to or "
                               "from rank 0");
    return success();
  }
  // `next` is the expanded dimension that has to come up next, carried across groups. [[0, 1],
  // [2]] runs it to 3, while [[0, 2], [1]] fails at the 2, where 1 is due. Gaps, repeats and
  // negative indices fail in the same way.
  int64_t next = 0;
  for (const ReassociationIndices& group : groups) {
    if (group.empty())
      return op->emitOpError("expected non-empty reassociation groups");
    for (int64_t index : group)
      if (index != next++)
        return op->emitOpError("expected reassociation groups to list the "
                               "expanded dimensions in order");
  }
  // The loop proves that the indices run 0, 1, 2 and so on, but not that they stop at the right
  // place. Once this holds too, the indices are valid for getDimSize below.
  if (next != expanded.getRank())
    return op->emitOpError() << "expected reassociation groups to cover the " << expanded.getRank()
                             << " expanded dimensions";
  for (size_t k = 0; k < groups.size(); ++k) {
    bool anyDynamic = false;
    bool overflow = false;
    // Static extents are multiplied and dynamic ones noted apart, so kDynamic never enters the
    // product. The group of 2x3 requires a collapsed extent of 6, and the group of 2x? requires a
    // dynamic one.
    int64_t product = 1;
    for (int64_t index : groups[k]) {
      int64_t extent = expanded.getDimSize(unsigned(index));
      if (ShapedType::isDynamic(extent))
        anyDynamic = true;
      else if (__builtin_mul_overflow(product, extent, &product))
        overflow = true;
    }
    int64_t collapsedExtent = collapsed.getDimSize(unsigned(k));
    // A dynamic member must make the collapsed extent dynamic, even if the real number is known
    // elsewhere. The other way round a dynamic collapsed extent over static members fails as well,
    // since it does not equal the product. If the product overflows, there is no number to compare
    // with.
    if (anyDynamic) {
      if (!ShapedType::isDynamic(collapsedExtent))
        return op->emitOpError() << "expected dimension " << unsigned(k)
                                 << " of the collapsed type "
                                 << "to be dynamic since one or more of the corresponding "
                                    "dimensions in the expanded type is dynamic";
    } else if (!overflow && collapsedExtent != product) {
      return op->emitOpError() << "expected dimension " << unsigned(k)
                               << " of the collapsed type to be static value of " << product;
    }
  }
  return success();
}

ParseResult tensor::detail::parseReassociation(OpAsmParser& parser, ArrayAttr& result) {
  SmallVector<Attribute, 4> groups;
  Builder& builder = parser.getBuilder();
  // The outer list yields groups and the inner one their indices, both in square brackets, so `[]`
  // is a valid text and stands for a reshape to or from rank 0. Order and range of the indices are
  // left to verifyReshape.
  if (parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
        SmallVector<int64_t, 2> group;
        if (parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
              int64_t index = 0;
              if (parser.parseInteger(index))
                return failure();
              group.push_back(index);
              return success();
            }))
          return failure();
        groups.push_back(builder.getDenseI64ArrayAttr(group));
        return success();
      }))
    return failure();
  // The output is assigned after both lists were read, so on failure the caller's attribute is
  // unchanged.
  result = builder.getArrayAttr(groups);
  return success();
}

void tensor::detail::printReassociation(OpAsmPrinter& printer, ArrayAttr reassociation) {
  raw_ostream& os = printer.getStream();
  os << "[";
  bool firstGroup = true;
  // Going through getReassociationIndices means that a missing attribute prints as `[]` and does
  // not have to be handled here.
  for (const ReassociationIndices& group : getReassociationIndices(reassociation)) {
    if (!firstGroup)
      os << ", ";
    firstGroup = false;
    os << "[";
    for (size_t i = 0; i < group.size(); ++i)
      os << (i ? ", " : "") << group[i];
    os << "]";
  }
  os << "]";
}

/// `%src <reassociation> [output_shape [...]] attr-dict : T into U`.
static ParseResult parseReshape(OpAsmParser& parser, OperationState& state, bool isExpand) {
  OpAsmParser::UnresolvedOperand source;
  ArrayAttr reassociation;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> outputValues;
  SmallVector<int64_t, 4> staticOutput;
  Type sourceType, resultType;
  if (parser.parseOperand(source) || tensor::detail::parseReassociation(parser, reassociation))
    return failure();
  // A collapse has no output_shape clause. Both output lists then stay empty, and resolving them
  // later adds no operands.
  if (isExpand && (parser.parseKeyword("output_shape") ||
                   tavrel::detail::parseMixedIndexList(parser, outputValues, staticOutput)))
    return failure();
  if (parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(sourceType) ||
      parser.parseKeyword("into") || parser.parseType(resultType) ||
      parser.resolveOperand(source, sourceType, state.operands) ||
      parser.resolveOperands(outputValues, parser.getBuilder().getIndexType(), state.operands))
    return failure();
  // These attributes have their own syntax in the text, so they are added by hand next to whatever
  // the attribute dictionary supplied.
  state.addAttribute("reassociation", reassociation);
  if (isExpand)
    state.addAttribute("static_output_shape",
                       parser.getBuilder().getDenseI64ArrayAttr(staticOutput));
  state.addTypes(resultType);
  return success();
}

RankedTensorType CollapseShapeOp::inferCollapsedType(RankedTensorType type,
                                                     ArrayRef<ReassociationIndices> reassociation) {
  if (!type)
    return RankedTensorType();
  SmallVector<int64_t, 4> shape;
  for (const ReassociationIndices& group : reassociation) {
    int64_t product = 1;
    for (int64_t index : group) {
      // The groups have not been verified when this is called to find a type, so an index outside
      // the source gives null and not an access out of range.
      if (index < 0 || index >= type.getRank())
        return RankedTensorType();
      int64_t extent = type.getDimSize(unsigned(index));
      // As in a concat sum, a dynamic product stays dynamic and an overflowing one becomes so. For
      // 2x3x4 with [[0, 1], [2]] the products are 6 and 4; for ?x3x4 the first is dynamic.
      if (ShapedType::isDynamic(product) || ShapedType::isDynamic(extent) ||
          __builtin_mul_overflow(product, extent, &product))
        product = ShapedType::kDynamic;
    }
    shape.push_back(product);
  }
  return RankedTensorType::get(shape, type.getElementType());
}

void CollapseShapeOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                            ArrayRef<ReassociationIndices> reassociation) {
  build(builder, state, resultType, src, detail::getReassociationAttr(builder, reassociation));
}

void CollapseShapeOp::build(OpBuilder&, OperationState& state, Type resultType, Value src,
                            ArrayAttr reassociation) {
  state.addOperands(src);
  state.addAttribute("reassociation", reassociation);
  state.addTypes(resultType);
}

ParseResult CollapseShapeOp::parse(OpAsmParser& parser, OperationState& state) {
  return parseReshape(parser, state, /*isExpand=*/false);
}

void CollapseShapeOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getSrc());
  printer << " ";
  detail::printReassociation(printer, getReassociation());
  tavrel::detail::printAttrsAndTypeArrow(printer, getOperation(), getSrc().getType(), "into",
                                         getOperation()->getResult(0).getType());
}

LogicalResult CollapseShapeOp::verify() {
  if (failed(verifyInherentRecord()))
    return failure();
  // The result is the type of lower rank here, so it goes in as the collapsed type and the source
  // as the expanded one; ExpandShapeOp::verify passes them the other way round.
  return detail::verifyReshape(getOperation(), getResultType(), getSrcType(), getReassociation(),
                               /*isExpand=*/false);
}

OpFoldResult CollapseShapeOp::fold(OpFoldAdaptor) {
  Type resultType = getOperation()->getResult(0).getType();
  // Equal types mean equal ranks, so the groups hold one dimension each and the reshape does
  // nothing.
  if (getSrc().getType() == resultType)
    return getSrc();
  // Expanding 6 to 2x3 and collapsing by the same groups gives the original back, so both reshapes
  // drop out for this user. The type has to match too, because the value replaces the result as it
  // is.
  if (auto expand = getSrc().getDefiningOp<ExpandShapeOp>())
    if (expand.getReassociation() == getReassociation() && expand.getSrc().getType() == resultType)
      return expand.getSrc();
  return {};
}

void ExpandShapeOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                          ArrayRef<ReassociationIndices> reassociation, ValueRange outputShape,
                          ArrayRef<int64_t> staticOutputShape) {
  build(builder, state, resultType, src, detail::getReassociationAttr(builder, reassociation),
        outputShape, staticOutputShape);
}

void ExpandShapeOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                          ArrayAttr reassociation, ValueRange outputShape,
                          ArrayRef<int64_t> staticOutputShape) {
  // The source is operand 0 and the output values follow in dimension order, one for each kDynamic
  // in `staticOutputShape`. getOutputShape relies on this by dropping the first operand.
  state.addOperands(src);
  state.addOperands(outputShape);
  state.addAttribute("reassociation", reassociation);
  state.addAttribute("static_output_shape", builder.getDenseI64ArrayAttr(staticOutputShape));
  state.addTypes(resultType);
}

void ExpandShapeOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                          ArrayRef<ReassociationIndices> reassociation,
                          ArrayRef<OpFoldResult> outputShape) {
  SmallVector<Value, 4> dynamics;
  SmallVector<int64_t, 4> statics;
  splitMixedList(outputShape, dynamics, statics);
  build(builder, state, resultType, src, reassociation, dynamics, statics);
}

void ExpandShapeOp::build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                          ArrayRef<ReassociationIndices> reassociation) {
  auto result = dyn_cast<RankedTensorType>(resultType);
  auto source = dyn_cast<RankedTensorType>(src.getType());
  SmallVector<OpFoldResult, 4> outputShape;
  // Without two ranked types no shape can be worked out. The list stays empty, and the op is still
  // built so that verify can report it.
  if (result && source) {
    TavrelContext* ctx = builder.getContext();
    for (size_t k = 0; k < reassociation.size() && int64_t(k) < source.getRank(); ++k) {
      // The one dynamic extent of a group is the source extent divided by
      // the product of the group's static extents.
      int64_t staticProduct = 1;
      for (int64_t index : reassociation[k]) {
        int64_t extent = result.getDimSize(unsigned(index));
        // Only the static members enter the product. For a source ?x4 expanded to 2x?x4 with [[0,
        // 1], [2]], group 0 has the product 2, and its dynamic extent becomes the source's dim 0
        // divided by 2.
        if (!ShapedType::isDynamic(extent))
          staticProduct *= extent;
      }
      for (int64_t index : reassociation[k]) {
        int64_t extent = result.getDimSize(unsigned(index));
        // Extents are pushed in the order of the groups, which is the order of the result's
        // dimensions once the groups are listed in order as verify demands.
        if (!ShapedType::isDynamic(extent)) {
          outputShape.push_back(builder.getIndexAttr(extent));
          continue;
        }
        OpFoldResult sourceExtent;
        if (!source.isDynamicDim(unsigned(k)))
          sourceExtent = builder.getIndexAttr(source.getDimSize(unsigned(k)));
        else
          sourceExtent = builder.create<DimOp>(state.location, src, int64_t(k)).getResult();
        OpFoldResult operands[] = {sourceExtent};
        // The division is folded where the source extent is known; otherwise an apply is created
        // at the builder's insertion point, ahead of the expand itself. A static extent of 0 would
        // make the divisor 0, so 1 is used in that case.
        OpFoldResult value = affine::makeComposedFoldedAffineApply(
            builder, state.location,
            getAffineSymbolExpr(0, ctx).floorDiv(uint64_t(staticProduct ? staticProduct : 1)),
            operands);
        // A dynamic result extent needs an SSA value in output_shape. A folded attribute would
        // turn into a static entry, which verify rejects because it differs from the kDynamic of
        // the result type, so a constant op is made of it.
        outputShape.push_back(getValueOrCreateConstantIndexOp(builder, state.location, value));
      }
    }
  }
  build(builder, state, resultType, src, reassociation, outputShape);
}

ArrayRef<int64_t> ExpandShapeOp::getStaticOutputShape() {
  // Slot 1 in the table of this op; slot 0 holds the reassociation, which ReshapeOpTrait reads for
  // both reshapes.
  return getDenseI64Slot(getInherentSlot(1));
}

SmallVector<OpFoldResult> ExpandShapeOp::getMixedOutputShape() {
  return joinMixedList(getStaticOutputShape(), getOutputShape(), getContext());
}

ParseResult ExpandShapeOp::parse(OpAsmParser& parser, OperationState& state) {
  return parseReshape(parser, state, /*isExpand=*/true);
}

void ExpandShapeOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getSrc());
  printer << " ";
  detail::printReassociation(printer, getReassociation());
  printer << " output_shape ";
  tavrel::detail::printMixedIndexList(printer, getStaticOutputShape(), getOutputShape());
  tavrel::detail::printAttrsAndTypeArrow(printer, getOperation(), getSrc().getType(), "into",
                                         getOperation()->getResult(0).getType());
}

LogicalResult ExpandShapeOp::verify() {
  if (failed(verifyInherentRecord()))
    return failure();
  RankedTensorType resultType = getResultType();
  // This comes first because it also rejects a source or result that is not a ranked tensor; the
  // code below uses resultType without a null test.
  if (failed(detail::verifyReshape(getOperation(), getSrcType(), resultType, getReassociation(),
                                   /*isExpand=*/true)))
    return failure();
  ArrayRef<int64_t> staticOutput = getStaticOutputShape();
  if (int64_t(staticOutput.size()) != resultType.getRank())
    return emitOpError() << "expected number of static shape dims to be equal to "
                            "the output rank ("
                         << resultType.getRank() << ") but found " << unsigned(staticOutput.size());
  // joinMixedList and the printer pair the values with the kDynamic entries in order, so the two
  // counts have to agree.
  if (countDynamic(staticOutput) != getOutputShape().size())
    return emitOpError() << "mismatch in dynamic dims in output_shape and "
                            "static_output_shape: static_output_shape has "
                         << countDynamic(staticOutput) << " dynamic dims while output_shape has "
                         << unsigned(getOutputShape().size()) << " values";
  // The list repeats the result shape, kDynamic entries included. For the result 2x?x4 it has to
  // be [2, ?, 4]; a number in place of the ? is refused even if it is right at run time.
  for (size_t i = 0; i < staticOutput.size(); ++i)
    if (staticOutput[i] != resultType.getDimSize(unsigned(i)))
      return emitOpError() << "invalid output shape provided at pos " << unsigned(i);
  for (Value value : getOutputShape())
    if (!value.getType().isIndex())
      return emitOpError() << "expected output_shape values of index type, but got "
                           << value.getType();
  return success();
}

OpFoldResult ExpandShapeOp::fold(OpFoldAdaptor) {
  Type resultType = getOperation()->getResult(0).getType();
  if (getSrc().getType() == resultType)
    return getSrc();
  // Equal groups do not settle the shape: 2x3 collapsed to 6 can be expanded to 3x2 with the same
  // [[0, 1]]. The result type therefore has to be that of the original source before it can take
  // the result's place.
  if (auto collapse = getSrc().getDefiningOp<CollapseShapeOp>())
    if (collapse.getReassociation() == getReassociation() &&
        collapse.getSrc().getType() == resultType)
      return collapse.getSrc();
  return {};
}

//===----------------------------------------------------------------------===//
// TensorDialect
//===----------------------------------------------------------------------===//

TensorDialect::TensorDialect(TavrelContext* context)
    : NumraFoldingDialect(getDialectNamespace(), context, TypeID::get<TensorDialect>()) {
  // Affine is needed because reifyResultShapes and an ExpandShapeOp builder create its applies. If
  // it is just being loaded, the request is skipped, which keeps two dialects that load one
  // another from recursing.
  if (!context->isDialectLoading(affine::AffineDialect::getDialectNamespace()))
    context->getOrLoadDialect<affine::AffineDialect>();
  // An op class has to be listed here to be registered with the context; a new tensor op needs an
  // entry as well as its definitions above.
  addOperations<EmptyOp, DimOp, CastOp, ExtractSliceOp, InsertSliceOp, PadOp, YieldOp, ExtractOp,
                ConcatOp, CollapseShapeOp, ExpandShapeOp>();
}

TensorDialect::~TensorDialect() = default;
