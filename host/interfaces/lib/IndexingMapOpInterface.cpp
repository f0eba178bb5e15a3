//===- IndexingMapOpInterface.cpp - One affine map per operand -------------===//

#include "tavrel/interfaces/IndexingMapOpInterface.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;

// An absent attribute yields an empty list, the same answer as an empty array.
SmallVector<AffineMap> tavrel::detail::defaultGetIndexingMapsArray(ArrayAttr maps) {
  if (!maps)
    return {};
  return getAffineMapsFromArrayAttr(maps);
}

// Maps are matched to operands by operand number, so the array must follow operand order. A null
// argument, a number past the end or an element that is no map gives a null map.
AffineMap tavrel::detail::defaultGetMatchingIndexingMap(ArrayAttr maps, OpOperand* operand) {
  if (!maps || !operand)
    return AffineMap();
  unsigned number = operand->getOperandNumber();
  if (number >= maps.size())
    return AffineMap();
  if (auto mapAttr = dyn_cast<AffineMapAttr>(maps[number]))
    return mapAttr.getValue();
  return AffineMap();
}

AffineMap tavrel::detail::defaultGetLoopsToShapesMap(Operation* op,
                                                     ArrayRef<AffineMap> indexingMaps) {
  // A missing map would shift every later operand's dimensions.
  for (AffineMap map : indexingMaps)
    if (!map)
      return AffineMap();
  // Results are joined in operand order: (d0, d1) -> (d0, d1) followed by (d0, d1) -> (d1) becomes
  // (d0, d1) -> (d0, d1, d1).
  return concatAffineMaps(indexingMaps, op->getContext());
}

// A null map is passed on as null, which defaultGetStaticLoopRanges in turn answers with an empty
// list.
AffineMap tavrel::detail::defaultGetShapesToLoopsMap(AffineMap loopsToShapes) {
  if (!loopsToShapes)
    return AffineMap();
  return inversePermutation(loopsToShapes);
}

// Anything but the two ranked types gives an empty shape, so a scalar looks like a rank-0 tensor
// to callers.
ArrayRef<int64_t> tavrel::detail::defaultGetStaticOperandShape(OpOperand* operand) {
  if (!operand || !operand->get())
    return {};
  Type type = operand->get().getType();
  // The two ranked kinds directly, not through ShapedType's kind tests.
  if (auto tensor = dyn_cast<RankedTensorType>(type))
    return tensor.getShape();
  if (auto stova = dyn_cast<StovaType>(type))
    return stova.getShape();
  return {};
}

// Extents are flattened in operand order because the concatenated map lists its results in that
// order. For the maps (d0, d1) -> (d0, d1) and (d0, d1) -> (d1) with shapes 4x8 and 8, the flat
// list is 4, 8, 8, and the inverse map picks the loop ranges 4, 8.
SmallVector<int64_t> tavrel::detail::defaultGetStaticLoopRanges(IndexingMapOpInterface op) {
  AffineMap shapesToLoops = op.getShapesToLoopsMap();
  if (!shapesToLoops)
    return {};
  SmallVector<int64_t> allShapeSizes;
  for (OpOperand& operand : op->getOpOperands())
    for (int64_t extent : op.getStaticOperandShape(&operand))
      allShapeSizes.push_back(extent);
  return shapesToLoops.compose(allShapeSizes);
}

LogicalResult IndexingMapOpInterface::verifyImpl() const {
  return verifyImpl(getIndexingMaps());
}

LogicalResult IndexingMapOpInterface::verifyImpl(ArrayAttr maps) const {
  // Read off the attribute as defaultGetIndexingMapsArray would list it,
  // without building the list: an element that is no map is a null map.
  Operation* op = getOperation();
  // A null attribute counts as zero maps, which is accepted only for an op without operands.
  size_t numMaps = maps ? maps.size() : 0;
  if (numMaps != op->getNumOperands())
    return op->emitOpError("expected the number of indexing_map (")
           << numMaps << ") to be equal to the number of input/output operands ("
           << op->getNumOperands() << ")";

  for (unsigned i = 0, e = unsigned(numMaps); i < e; ++i) {
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(maps[i]);
    AffineMap map = mapAttr ? mapAttr.getValue() : AffineMap();
    if (!map)
      continue;
    // Loop ranges are composed from operand extents alone, which leaves no value to give a symbol.
    if (map.getNumSymbols() != 0)
      return op->emitOpError("unexpected symbols in indexing_map #") << i;
    // A scalar operand has rank 0 here, so its map must have no results, as in (d0) -> ().
    int64_t rank = int64_t(getStaticOperandShape(&op->getOpOperand(i)).size());
    if (int64_t(map.getNumResults()) != rank)
      return op->emitOpError("expected operand rank (")
             << rank << ") to match the result rank of indexing_map #" << i << " ("
             << map.getNumResults() << ")";
  }
  return success();
}
