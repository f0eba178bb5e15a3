//===- CopyOp.cpp - brivel.copy -------------------------------------------===//
//
// brivel.copy copies its input into its output element by element over one
// parallel loop per output dimension, converting each element with the
// `cast` property (signed when unset). Its loops and maps are derived from
// the operands and never stored.
//
//===----------------------------------------------------------------------===//

#include "ops/core/RegionBuilderHelper.h"
#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelStructuredOps.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

BRIVEL_DEFINE_NAMED_OP_HOOKS(CopyOp)

unsigned CopyOp::getNumRegionArgs() { return 2; }

void CopyOp::regionBuilder(ImplicitLocOpBuilder &b, Block &block,
                           ArrayRef<NamedAttribute> attrs,
                           function_ref<InFlightDiagnostic()> emitError) {
  if (block.getNumArguments() != getNumRegionArgs()) {
    if (emitError)
      emitError() << getOperationName() << " regionBuilder expects " << getNumRegionArgs()
                  << " args, got " << block.getNumArguments();
    return;
  }
  // Only the first "cast" entry counts; one of another kind leaves the
  // signed conversion.
  TypeFn castFn = TypeFn::cast_signed;
  for (const NamedAttribute &attr : attrs) {
    if (attr.getNameStr() != getCastAttrName())
      continue;
    if (auto cast = dyn_cast_or_null<TypeFnAttr>(attr.getValue()))
      castFn = cast.getValue();
    break;
  }
  RegionBuilderHelper helper(b, block);
  Value converted = helper.buildTypeFn(castFn, block.getArgument(1).getType(),
                                       block.getArgument(0), emitError);
  if (!converted)
    return;
  helper.yieldOutputs(ValueRange(converted));
}

SmallVector<utils::IteratorType> CopyOp::getIteratorTypesArray() {
  OpOperand *init = getNumDpsInits() ? getDpsInitOperand(0) : nullptr;
  unsigned numLoops = init ? getLoopRankOfType(init->get().getType()) : 0;
  return SmallVector<utils::IteratorType>(numLoops, utils::IteratorType::parallel);
}

ArrayAttr CopyOp::getIndexingMaps() {
  return getElementwiseFillMaps(getOperation(), unsigned(getIteratorTypesArray().size()));
}
