//===- NamedContractionOps.cpp - The contractions with fixed maps ---------===//
//
// brivel.dot, brivel.matvec, brivel.vecmat, brivel.batch_matvec,
// brivel.batch_vecmat, brivel.mmt4d, brivel.batch_mmt4d and the two
// quantized matmuls. Each has fixed loops, maps and payload; the maps are
// built on the first query and cached on the op under
// "brivel.memoized_indexing_maps", so later queries are one lookup.
//
//===----------------------------------------------------------------------===//

#include "ops/contraction/ContractionSupport.h"
#include "ops/core/RegionBuilderHelper.h"
#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelContractionOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

namespace {

/// The fixed shape of one named contraction: its iterator types as a string
/// of 'P' and 'R', and per operand the loop of each map result.
struct NamedContractionShape {
  const char *iterators;
  std::initializer_list<std::initializer_list<unsigned>> operandResults;
};

SmallVector<utils::IteratorType> iteratorsOf(const NamedContractionShape &shape) {
  SmallVector<utils::IteratorType> iterators;
  for (const char *c = shape.iterators; *c; ++c)
    iterators.push_back(*c == 'P' ? utils::IteratorType::parallel
                                  : utils::IteratorType::reduction);
  return iterators;
}

/// The cached maps of `op`, or the maps of `shape` stored on the op first.
/// A cached array is answered unchanged; a cached value of another kind is
/// replaced.
ArrayAttr getMemoizedMaps(Operation *op, const NamedContractionShape &shape) {
  static constexpr char memoizeAttr[] = "brivel.memoized_indexing_maps";
  if (auto cached = dyn_cast_or_null<ArrayAttr>(op->getAttr(memoizeAttr)))
    return cached;
  TavrelContext *ctx = op->getContext();
  unsigned numLoops = unsigned(std::char_traits<char>::length(shape.iterators));
  SmallVector<Attribute, 5> maps;
  for (std::initializer_list<unsigned> results : shape.operandResults) {
    SmallVector<AffineExpr, 7> exprs;
    for (unsigned loop : results)
      exprs.push_back(getAffineDimExpr(loop, ctx));
    maps.push_back(AffineMapAttr::get(AffineMap::get(numLoops, 0, exprs, ctx)));
  }
  ArrayAttr array = ArrayAttr::get(ctx, maps);
  op->setAttr(memoizeAttr, array);
  return array;
}

/// c + cast(a) * cast(b), yielded: the matmul payload with the signed cast.
void buildMultiplyAccumulate(ImplicitLocOpBuilder &b, Block &block, StringRef className,
                             function_ref<InFlightDiagnostic()> emitError) {
  brivel::detail::buildMatmulPayload(b, block, TypeFn::cast_signed, className, emitError);
}

/// c + (cast(a) - cast(za)) * (cast(b) - cast(zb)), yielded.
void buildZeroPointMultiplyAccumulate(ImplicitLocOpBuilder &b, Block &block, StringRef className,
                                      function_ref<InFlightDiagnostic()> emitError) {
  if (!checkRegionArgCount(block, 5, className, emitError))
    return;
  RegionBuilderHelper helper(b, block);
  Value out = block.getArgument(4);
  Type outType = out.getType();
  Value a = helper.cast(outType, block.getArgument(0), /*isUnsignedCast=*/false);
  if (!a)
    return;
  Value za = helper.cast(outType, block.getArgument(2), /*isUnsignedCast=*/false);
  if (!za)
    return;
  Value shiftedA = helper.buildBinaryFn(BinaryFn::sub, a, za, emitError);
  if (!shiftedA)
    return;
  Value bv = helper.cast(outType, block.getArgument(1), /*isUnsignedCast=*/false);
  if (!bv)
    return;
  Value zb = helper.cast(outType, block.getArgument(3), /*isUnsignedCast=*/false);
  if (!zb)
    return;
  Value shiftedB = helper.buildBinaryFn(BinaryFn::sub, bv, zb, emitError);
  if (!shiftedB)
    return;
  brivel::detail::yieldMultiplyAccumulate(helper, out, shiftedA, shiftedB, emitError);
}

const NamedContractionShape kDotShape{"R", {{0}, {0}, {}}};
const NamedContractionShape kMatvecShape{"PR", {{0, 1}, {1}, {0}}};
const NamedContractionShape kVecmatShape{"PR", {{1}, {1, 0}, {0}}};
const NamedContractionShape kBatchMatvecShape{"PPR", {{0, 1, 2}, {0, 2}, {0, 1}}};
const NamedContractionShape kBatchVecmatShape{"PPR", {{0, 2}, {0, 2, 1}, {0, 1}}};
const NamedContractionShape kMmt4DShape{"PPRPPR",
                                        {{0, 2, 3, 5}, {1, 2, 4, 5}, {0, 1, 3, 4}}};
const NamedContractionShape kBatchMmt4DShape{
    "PPPRPPR", {{0, 1, 3, 4, 6}, {0, 2, 3, 5, 6}, {0, 1, 2, 4, 5}}};
const NamedContractionShape kQuantizedMatmulShape{"PPR", {{0, 2}, {2, 1}, {}, {}, {0, 1}}};
const NamedContractionShape kQuantizedBatchMatmulShape{
    "PPPR", {{0, 1, 3}, {0, 3, 2}, {}, {}, {0, 1, 2}}};

} // namespace

/// Everything a named contraction defines besides its payload.
#define BRIVEL_DEFINE_NAMED_CONTRACTION(Class, Shape, NumArgs, Payload)                      \
  BRIVEL_DEFINE_NAMED_OP_HOOKS(Class)                                                        \
  unsigned Class::getNumRegionArgs() { return NumArgs; }                                     \
  SmallVector<utils::IteratorType> Class::getIteratorTypesArray() {                          \
    return iteratorsOf(Shape);                                                               \
  }                                                                                          \
  ArrayAttr Class::getIndexingMaps() { return getMemoizedMaps(getOperation(), Shape); }      \
  void Class::regionBuilder(ImplicitLocOpBuilder &b, Block &block, ArrayRef<NamedAttribute>, \
                            function_ref<InFlightDiagnostic()> emitError) {                  \
    Payload(b, block, #Class, emitError);                                                    \
  }

BRIVEL_DEFINE_NAMED_CONTRACTION(DotOp, kDotShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(MatvecOp, kMatvecShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(VecmatOp, kVecmatShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(BatchMatvecOp, kBatchMatvecShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(BatchVecmatOp, kBatchVecmatShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(Mmt4DOp, kMmt4DShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(BatchMmt4DOp, kBatchMmt4DShape, 3, buildMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(QuantizedMatmulOp, kQuantizedMatmulShape, 5,
                                buildZeroPointMultiplyAccumulate)
BRIVEL_DEFINE_NAMED_CONTRACTION(QuantizedBatchMatmulOp, kQuantizedBatchMatmulShape, 5,
                                buildZeroPointMultiplyAccumulate)
