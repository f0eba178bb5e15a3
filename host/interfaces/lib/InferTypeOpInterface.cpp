//===- InferTypeOpInterface.cpp - Result types and result shapes -----------===//

#include "tavrel/interfaces/InferTypeOpInterface.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;

// Works on an op that does not exist yet, so the hook is looked up through the registered name and
// is handed the parts held in the state. An unregistered name, or an op without the interface, is
// a failure.
LogicalResult tavrel::inferReturnTypes(OperationState& state) {
  std::optional<RegisteredOperationName> info = state.name.getRegisteredInfo();
  if (!info)
    return failure();
  auto* table = info->getInterface<InferTypeOpInterface>();
  if (!table)
    return failure();
  TavrelContext* ctx = state.getContext();
  // Types are gathered in a local list, so a hook that fails halfway leaves no types in the state.
  SmallVector<Type, 4> inferred;
  if (failed(table->inferReturnTypes(ctx, state.location, state.operands,
                                     state.attributes.getDictionary(ctx), state.getRawProperties(),
                                     RegionRange(state.regions), inferred)))
    return failure();
  state.addTypes(inferred);
  return success();
}

// Checks the answer of the hook as well as calling it. On failure, shapes may already hold entries
// and should not be used.
LogicalResult tavrel::reifyResultShapes(OpBuilder& builder, Operation* op,
                                        ReifiedRankedShapedTypeDims& shapes) {
  auto iface = dyn_cast<ReifyRankedShapedTypeOpInterface>(op);
  if (!iface)
    return failure();
  if (failed(iface.reifyResultShapes(builder, shapes)))
    return failure();
  if (shapes.size() != op->getNumResults())
    return failure();
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i) {
    auto shaped = dyn_cast<ShapedType>(op->getResult(i).getType());
    // A result that is not shaped, or has no rank, must have an empty list. A rank-2 result needs
    // exactly two entries.
    size_t rank = shaped && shaped.hasRank() ? size_t(shaped.getRank()) : 0;
    if (shapes[i].size() != rank)
      return failure();
  }
  return success();
}
