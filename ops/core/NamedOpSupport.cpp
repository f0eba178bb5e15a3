//===- NamedOpSupport.cpp - Maps of the named structured ops --------------===//

#include "ops/core/NamedOpSupport.h"

#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinTypes.h"

#include "quarn/Hashing.h"

using namespace tavrel;

namespace tavrel::brivel::detail {

// Builds the indexing maps of named structured ops and keeps them, so that repeated queries need
// not rebuild them. Maps described by a table are summed term by term, with strides and dilations
// read through readIndexAttrElement, and are stored as an attribute on the op itself. Fill-like
// maps depend only on the loop count and on which operands have a loop rank, so ops of the dialect
// share them through FillMapsCache. Maps given as dim positions are shared the same way under a
// flattened key. getFirstInitLoopRank gives callers the loop count that the fill-like path
// expects.
int64_t readIndexAttrElement(Attribute attr, int64_t k) {
  auto elements = dyn_cast_or_null<DenseElementsAttr>(attr);
  if (!elements || k < 0)
    return 1;
  Type elementType = elements.getElementType();
  if (!isa<IntegerType, IndexType>(elementType))
    return 1;
  // The splat test comes before the bound test, so a splat answers for every non-negative k, even
  // one past its element count.
  if (elements.isSplat())
    return elements.getSplatValue<int64_t>();
  if (k >= elements.getNumElements())
    return 1;
  return elements.getValues<int64_t>()[size_t(k)];
}

ArrayAttr getMemoizedIndexingMaps(Operation* op, const IndexingMapsTable& table,
                                  IndexingFactorAttrFn factorAttr) {
  // A hit ignores `table` and `factorAttr`. Maps built from old strides therefore stay in force
  // until the attribute is removed.
  if (auto cached = dyn_cast_or_null<ArrayAttr>(op->getAttr(kMemoizedIndexingMapsName)))
    return cached;
  TavrelContext* ctx = op->getContext();
  SmallVector<Attribute, 5> maps;
  // `result` runs on across the maps because both end lists are cumulative. With resultEnds {1, 3,
  // 4} and mapEnds {2, 3}, map 0 takes result 0 (term 0) and result 1 (terms 1 and 2), and map 1
  // takes result 2 (term 3).
  unsigned result = 0;
  for (unsigned mapEnd : table.mapEnds) {
    SmallVector<AffineExpr, 7> exprs;
    for (; result < mapEnd && result < table.resultEnds.size(); ++result) {
      unsigned first = result ? table.resultEnds[result - 1] : 0;
      AffineExpr sum;
      for (unsigned t = first; t < table.resultEnds[result] && t < table.terms.size(); ++t) {
        const IndexingMapTerm& term = table.terms[t];
        AffineExpr expr = getAffineDimExpr(term.loop, ctx);
        switch (term.factor) {
        case IndexingMapFactor::One:
          break;
        case IndexingMapFactor::Const:
          expr = expr * term.element;
          break;
        case IndexingMapFactor::Stride:
        case IndexingMapFactor::Dilation:
          // For strides [2, 2] and dilations [3, 3], the terms (loop 1, Stride, 0) and (loop 4,
          // Dilation, 0) add up to d1 * 2 + d4 * 3. Without a callback the null attribute reads as
          // factor 1.
          expr = expr * readIndexAttrElement(factorAttr ? factorAttr(term.factor) : Attribute(),
                                             term.element);
          break;
        }
        sum = sum ? sum + expr : expr;
      }
      // A result without terms leaves `sum` null and is dropped, since a null expression cannot go
      // into a map.
      if (sum)
        exprs.push_back(sum);
    }
    maps.push_back(
        AffineMapAttr::get(simplifyAffineMap(AffineMap::get(table.numLoops, 0, exprs, ctx))));
  }
  ArrayAttr array = ArrayAttr::get(ctx, maps);
  op->setAttr(kMemoizedIndexingMapsName, array);
  return array;
}

namespace {
/// Scalars, vectors and rank-0 operands take the map without results; the
/// others the identity over the loops.
ArrayAttr buildElementwiseFillMaps(Operation* op, unsigned numLoops) {
  TavrelContext* ctx = op->getContext();
  AffineMap scalarMap = AffineMap::get(numLoops, 0, {}, ctx);
  AffineMap tensorMap = AffineMap::getMultiDimIdentityMap(numLoops, ctx);
  SmallVector<Attribute, 4> maps;
  for (Value operand : op->getOperands())
    maps.push_back(
        AffineMapAttr::get(getLoopRankOfType(operand.getType()) ? tensorMap : scalarMap));
  return ArrayAttr::get(ctx, maps);
}
} // namespace

ArrayAttr FillMapsCache::get(Operation* op, unsigned numLoops) {
  unsigned numOperands = op->getNumOperands();
  // The pattern of a longer operand list does not fit the key; such ops are
  // rare enough to build their maps each time.
  if (numOperands > 64)
    return buildElementwiseFillMaps(op, numLoops);
  uint64_t key[3] = {numLoops, numOperands, 0};
  // Two loops and three operands of ranks 0, 2 and 2 give the key {2, 3, 6}: bits 1 and 2 are set.
  for (unsigned i = 0; i < numOperands; ++i)
    if (getLoopRankOfType(op->getOperand(i).getType()))
      key[2] |= uint64_t(1) << i;
  // These bounds keep all three indices inside the table: with at most four operands the bit
  // pattern is at most 15, and the last dimension has 16 entries.
  if (numLoops < kDirectLoops && numOperands <= kDirectOperands) {
    std::atomic<const void*>& slot = direct[numLoops][numOperands][key[2]];
    // Null marks a pattern not built yet. The acquire load pairs with the release store below, so
    // a reader that sees the pointer also sees the finished array behind it.
    if (const void* kept = slot.load(std::memory_order_acquire))
      return cast<ArrayAttr>(Attribute::getFromOpaquePointer(kept));
    ArrayAttr built = buildElementwiseFillMaps(op, numLoops);
    slot.store(built.getAsOpaquePointer(), std::memory_order_release);
    return built;
  }
  if (std::optional<ArrayAttr> kept = maps.lookup(key))
    return *kept;
  return maps.insert(key, buildElementwiseFillMaps(op, numLoops));
}

ArrayAttr getElementwiseFillMaps(Operation* op, unsigned numLoops) {
  Dialect* dialect = op->getDialect();
  // The cast below is valid only once the type ID matches, so ops of other dialects, or of none,
  // build their maps on each call.
  if (!dialect || dialect->getTypeID() != TypeID::get<BrivelDialect>())
    return buildElementwiseFillMaps(op, numLoops);
  return static_cast<BrivelDialect*>(dialect)->getCache<FillMapsCache>().get(op, numLoops);
}

SmallVector<AffineMap>
PositionMapsCache::build(TavrelContext* ctx, unsigned numDims,
                         std::initializer_list<std::initializer_list<unsigned>> positions) {
  SmallVector<AffineMap> result;
  for (std::initializer_list<unsigned> results : positions) {
    SmallVector<AffineExpr, 3> exprs;
    for (unsigned dim : results)
      exprs.push_back(getAffineDimExpr(dim, ctx));
    result.push_back(AffineMap::get(numDims, 0, exprs, ctx));
  }
  return result;
}

SmallVector<AffineMap>
PositionMapsCache::get(TavrelContext* ctx, unsigned numDims,
                       std::initializer_list<std::initializer_list<unsigned>> positions) {
  // The list flattened with each map's length in front of its dims.
  SmallVector<unsigned, 16> key{numDims};
  // Three dims with {{0, 2}, {2, 1}} give the key [3, 2, 0, 2, 2, 2, 1]. Without the lengths,
  // {{0}, {1}} and {{0, 1}} would share a key.
  for (std::initializer_list<unsigned> results : positions) {
    key.push_back(unsigned(results.size()));
    key.append(results.begin(), results.end());
  }
  std::optional<SmallVector<AffineMap, 4>> kept = maps.lookup(key);
  if (!kept) {
    SmallVector<AffineMap> built = build(ctx, numDims, positions);
    kept = maps.insert(key, SmallVector<AffineMap, 4>(built.begin(), built.end()));
  }
  return SmallVector<AffineMap>(kept->begin(), kept->end());
}

// The inits are the last operands: with three operands and one init, operand 2 is read. The count
// is compared as 64 bits before it is narrowed, so a huge value gives 0 instead of wrapping.
unsigned getFirstInitLoopRank(Operation* op, int64_t numInits) {
  unsigned numOperands = op->getNumOperands();
  if (numInits <= 0 || uint64_t(numInits) > numOperands)
    return 0;
  return getLoopRankOfType(op->getOperand(numOperands - unsigned(numInits)).getType());
}

} // namespace tavrel::brivel::detail
