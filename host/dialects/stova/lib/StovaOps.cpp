//===- StovaOps.cpp - Strided-buffer ops --------------------------------------===//
//
// Text forms, verifiers and folds of the stova ops, subview layout inference,
// foldStovaCast, and the dialect registration.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/stova/StovaOps.h"

#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/stova/StovaDialect.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;
using namespace tavrel::stova;
using tavrel::detail::splitMixedList;

namespace {
// Builds, verifies and folds the strided-buffer ops. Extents, strides and offsets are plain
// integers in which one reserved value means dynamic, and the small helpers decide how that value
// compares and spreads through arithmetic. Building and verifying a subview share one layout
// inference, and the layout checks of subviews and casts read types through the same strided form.
// Two relations must be kept apart: symmetric compatibility, where dynamic matches anything, and
// the one-way at-least-as-static test that lets a consumer bypass a cast.
bool isCompatibleExtent(int64_t a, int64_t b) {
  return a == b || ShapedType::isDynamic(a) || ShapedType::isDynamic(b);
}

/// Every static entry of `target` is equal in `source`.
bool isAtLeastAsStatic(ArrayRef<int64_t> source, ArrayRef<int64_t> target) {
  if (source.size() != target.size())
    return false;
  // The test is one-way: source [4, 8] satisfies target [?, 8], but source [?, 8] does not satisfy
  // target [4, 8], because the dynamic marker differs from 4.
  for (size_t i = 0; i < target.size(); ++i)
    if (!ShapedType::isDynamic(target[i]) && source[i] != target[i])
      return false;
  return true;
}

struct StridedForm {
  SmallVector<int64_t, 4> strides;
  int64_t offset = 0;
  // True when the layout could be expressed as strides and an offset; the other two fields carry
  // no meaning while this is false.
  bool known = false;
};

StridedForm getStridedForm(StovaType type) {
  StridedForm form;
  form.known = succeeded(type.getStridesAndOffset(form.strides, form.offset));
  return form;
}

/// a * b, dynamic when either is or on overflow.
int64_t mulOrDynamic(int64_t a, int64_t b) {
  int64_t result = 0;
  // The dynamic tests come first because the marker is an ordinary integer and would otherwise be
  // multiplied like a real extent.
  if (ShapedType::isDynamic(a) || ShapedType::isDynamic(b) || __builtin_mul_overflow(a, b, &result))
    return ShapedType::kDynamic;
  return result;
}

// a + b under the same rule as mulOrDynamic: an overflowing sum becomes dynamic instead of
// wrapping.
int64_t addOrDynamic(int64_t a, int64_t b) {
  int64_t result = 0;
  if (ShapedType::isDynamic(a) || ShapedType::isDynamic(b) || __builtin_add_overflow(a, b, &result))
    return ShapedType::kDynamic;
  return result;
}
} // namespace

//===----------------------------------------------------------------------===//
// DimOp
//===----------------------------------------------------------------------===//

void DimOp::build(OpBuilder& builder, OperationState& state, Value source, int64_t index) {
  // The constant is created before the dim op exists, so that its value can serve as the index
  // operand.
  Value indexValue = numra::ConstantIndexOp::create(builder, state.location, index);
  build(builder, state, source, indexValue);
}

LogicalResult DimOp::verify() {
  return verifyDimOperands<BaseStovaType>("Stova buffer");
}

OpFoldResult DimOp::fold(OpFoldAdaptor adaptor) {
  if (OpFoldResult extent = tavrel::detail::foldDimOfKnownExtent<StovaType, AllocOp>(
          adaptor.getOperand(1), getSource()))
    return extent;
  if (auto cast = getSource().getDefiningOp<CastOp>()) {
    // Updates the op in place; returning its own result reports a change without replacing the op.
    // A cast leaves the runtime extents alone, so its source gives the same answer and may know
    // more: after skipping a cast from stova<4xf32> to stova<?xf32>, a later fold of dimension 0
    // can yield 4.
    getOperation()->setOperand(0, cast.getSource());
    return getResult();
  }
  return {};
}

//===----------------------------------------------------------------------===//
// SubViewOp
//===----------------------------------------------------------------------===//

StovaType SubViewOp::inferResultType(StovaType sourceType, ArrayRef<int64_t> staticOffsets,
                                     ArrayRef<int64_t> staticSizes,
                                     ArrayRef<int64_t> staticStrides) {
  if (!sourceType)
    return StovaType();
  size_t rank = size_t(sourceType.getRank());
  if (staticOffsets.size() != rank || staticSizes.size() != rank || staticStrides.size() != rank)
    return StovaType();
  StridedForm source = getStridedForm(sourceType);
  SmallVector<int64_t, 4> strides;
  // A source without a strided form makes the offset and all strides dynamic, rather than making
  // the inference fail.
  int64_t offset = source.known ? source.offset : ShapedType::kDynamic;
  for (size_t i = 0; i < rank; ++i) {
    int64_t sourceStride = source.known ? source.strides[i] : ShapedType::kDynamic;
    strides.push_back(mulOrDynamic(sourceStride, staticStrides[i]));
    // Offsets are scaled by the source stride, not by the new one. For an 8x16 identity source
    // with strides [16, 1], offsets [2, 3] and slice strides [1, 2] give result strides [16, 2]
    // and offset 2*16 + 3*1 = 35. Once one term is dynamic the total stays dynamic, and even a
    // zero offset over a dynamic stride counts as dynamic.
    offset = addOrDynamic(offset, mulOrDynamic(staticOffsets[i], sourceStride));
  }
  TavrelContext* ctx = sourceType.getContext();
  return StovaType::get(staticSizes, sourceType.getElementType(),
                        StridedLayoutAttr::get(ctx, offset, strides), sourceType.getMemorySpace());
}

void SubViewOp::build(OpBuilder& builder, OperationState& state, Value source,
                      ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                      ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs) {
  SmallVector<Value, 4> dynamics;
  SmallVector<int64_t, 4> staticOffsets, staticSizes, staticStrides;
  splitMixedList(offsets, dynamics, staticOffsets);
  splitMixedList(sizes, dynamics, staticSizes);
  splitMixedList(strides, dynamics, staticStrides);
  // A source that is not a ranked buffer turns into null here, which inferResultType passes on as
  // a null result.
  StovaType resultType = inferResultType(dyn_cast<StovaType>(source.getType()), staticOffsets,
                                         staticSizes, staticStrides);
  if (!resultType) // the verifier reports the source or the list lengths
    resultType = StovaType::get(staticSizes, getElementTypeOrSelf(source.getType()));
  build(builder, state, resultType, source, offsets, sizes, strides, attrs);
}

LogicalResult SubViewOp::verify() {
  // Has to run first: inferResultType returns null for a null source or for lists that do not
  // match its rank, and the code below uses both types without testing them.
  if (failed(verifySourceAndLists("Stova")))
    return failure();
  StovaType sourceType = getSourceType();
  StovaType result = getType();
  StovaType expected =
      inferResultType(sourceType, getStaticOffsets(), getStaticSizes(), getStaticStrides());
  auto mismatch = [&]() { return emitResultTypeMismatch(expected); };
  // The result may have fewer dimensions than the inferred type, such as 8 for an inferred 1x8, so
  // the shapes are not compared for plain equality. The null test on the result must lead, since
  // the other conditions read from it.
  if (!result || result.getElementType() != sourceType.getElementType() ||
      result.getMemorySpace() != sourceType.getMemorySpace() ||
      !tavrel::detail::isRankReducedShapeOf(expected.getShape(), result.getShape()))
    return mismatch();
  // Without rank reduction the layouts must agree where both are known.
  if (result.getRank() == expected.getRank()) {
    StridedForm actual = getStridedForm(result);
    StridedForm inferred = getStridedForm(expected);
    if (!actual.known || !inferred.known)
      return mismatch();
    // Dynamic on either side matches, so a result may declare offset ? where 35 is inferred, but
    // not 34.
    if (!isCompatibleExtent(actual.offset, inferred.offset))
      return mismatch();
    for (size_t i = 0; i < actual.strides.size(); ++i)
      if (!isCompatibleExtent(actual.strides[i], inferred.strides[i]))
        return mismatch();
  }
  return success();
}

OpFoldResult SubViewOp::fold(OpFoldAdaptor) {
  return isWholeSourceView() ? OpFoldResult(getSource()) : OpFoldResult();
}

//===----------------------------------------------------------------------===//
// CastOp and foldStovaCast
//===----------------------------------------------------------------------===//

void CastOp::build(OpBuilder&, OperationState& state, Type resultType, Value source) {
  state.addOperands(source);
  state.addTypes(resultType);
}

bool CastOp::areCastCompatible(TypeRange inputs, TypeRange outputs) {
  if (inputs.size() != 1 || outputs.size() != 1)
    return false;
  auto input = dyn_cast<BaseStovaType>(inputs.front());
  auto output = dyn_cast<BaseStovaType>(outputs.front());
  if (!input || !output || input.getElementType() != output.getElementType() ||
      input.getMemorySpace() != output.getMemorySpace())
    return false;
  auto rankedInput = dyn_cast<StovaType>(input);
  auto rankedOutput = dyn_cast<StovaType>(output);
  // With one side unranked there is no shape or layout to compare, so element type and memory
  // space alone have decided.
  if (!rankedInput || !rankedOutput)
    return rankedInput || rankedOutput; // not both unranked
  if (failed(verifyCompatibleShape(rankedInput.getShape(), rankedOutput.getShape())))
    return false;
  StridedForm a = getStridedForm(rankedInput), b = getStridedForm(rankedOutput);
  // Without strides on both sides there is nothing to compare piece by piece, so only identical
  // layouts pass.
  if (!a.known || !b.known)
    return rankedInput.getLayout() == rankedOutput.getLayout();
  if (!isCompatibleExtent(a.offset, b.offset))
    return false;
  // Indexing both stride lists with one counter relies on the shape check above having established
  // equal ranks.
  for (size_t i = 0; i < a.strides.size(); ++i)
    if (!isCompatibleExtent(a.strides[i], b.strides[i]))
      return false;
  return true;
}

// Unlike areCastCompatible, this depends on direction: a cast from stova<4xf32> to stova<?xf32>
// qualifies, while the reverse does not, because a consumer reading the source would lose the
// known 4.
bool CastOp::canFoldIntoConsumerOp(CastOp castOp) {
  // foldStovaCast hands over the defining op unchecked, and that is null for an operand no cast
  // produced.
  if (!castOp)
    return false;
  auto source = dyn_cast<StovaType>(castOp.getSource().getType());
  Type resultType = castOp.getOperation()->getResult(0).getType();
  if (!source || !isa<BaseStovaType>(resultType))
    return false;
  auto result = dyn_cast<StovaType>(resultType);
  if (!result)
    return true; // ranked to unranked drops everything static
  if (source.getElementType() != result.getElementType() ||
      !isAtLeastAsStatic(source.getShape(), result.getShape()))
    return false;
  StridedForm a = getStridedForm(source), b = getStridedForm(result);
  if (!a.known || !b.known)
    return source.getLayout() == result.getLayout();
  // A dynamic result offset accepts any source offset; a static one demands the same number, so a
  // source with offset ? cannot stand in for offset 0.
  if (!ShapedType::isDynamic(b.offset) && a.offset != b.offset)
    return false;
  return isAtLeastAsStatic(a.strides, b.strides);
}

ParseResult CastOp::parse(OpAsmParser& parser, OperationState& state) {
  return numra::detail::parseCastOp(parser, state);
}

void CastOp::print(OpAsmPrinter& printer) {
  numra::detail::printCastOp(printer, getOperation());
}

LogicalResult CastOp::verify() {
  return tavrel::detail::verifyShapeCast(getOperation(), &areCastCompatible);
}

OpFoldResult CastOp::fold(OpFoldAdaptor) {
  return tavrel::detail::foldShapeCast(*this);
}

LogicalResult stova::foldStovaCast(Operation* op, Value inner) {
  if (!op)
    return failure();
  bool changed = false;
  for (OpOperand& operand : op->getOpOperands()) {
    Value value = operand.get();
    // The null test also keeps the default inner from matching anything meaningful: with no inner
    // given, every non-null operand is considered.
    if (!value || value == inner)
      continue;
    auto castOp = value.getDefiningOp<CastOp>();
    if (!CastOp::canFoldIntoConsumerOp(castOp))
      continue;
    // Each call strips at most one cast per operand, so a chain of casts needs repeated calls. The
    // cast op itself is not erased here, even if this was its last use.
    operand.set(castOp.getSource());
    changed = true;
  }
  return success(changed);
}

//===----------------------------------------------------------------------===//
// AllocOp
//===----------------------------------------------------------------------===//

void AllocOp::build(OpBuilder&, OperationState& state, StovaType type, ValueRange dynamicSizes) {
  state.addOperands(dynamicSizes);
  state.addTypes(type);
}

Value AllocOp::getDynamicSize(unsigned index) {
  // Operands exist only for dynamic extents, so a dimension number is not an operand number: in
  // stova<?x8x?xf32>, dimension 2 uses operand 1 and dimension 1 has none.
  return tavrel::detail::getDynamicSizeOperand(getOperation(), getType(), index);
}

void AllocOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
  // Tying the effect to the result value lets effect queries tell which buffer is the fresh one.
  effects.push_back(
      MemoryEffects::EffectInstance(MemoryEffects::Allocate::get(), Value(getResult())));
}

ParseResult AllocOp::parse(OpAsmParser& parser, OperationState& state) {
  return tavrel::detail::parseDynamicSizesOp(parser, state);
}

void AllocOp::print(OpAsmPrinter& printer) {
  tavrel::detail::printDynamicSizesOp(printer, getOperation());
}

LogicalResult AllocOp::verify() {
  // getType gives null when the result is not a ranked buffer, so that case is reported before the
  // size operands are checked against the type.
  StovaType type = getType();
  if (!type)
    return emitOpError() << "result must be a ranked Stova buffer, but got "
                         << getOperation()->getResult(0).getType();
  return tavrel::detail::verifyDynamicSizeOperands(getOperation(), type);
}

//===----------------------------------------------------------------------===//
// StovaDialect
//===----------------------------------------------------------------------===//

StovaDialect::StovaDialect(TavrelContext* context)
    : NumraFoldingDialect(getDialectNamespace(), context, TypeID::get<StovaDialect>()) {
  addOperations<DimOp, SubViewOp, CastOp, AllocOp>();
}

StovaDialect::~StovaDialect() = default;
