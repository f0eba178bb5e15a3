//===- NamedOpSupport.h - Maps of the named structured ops ------*- C++ -*-===//
//
// The named structured ops declare their loops and indexing maps in their
// op records; kolt-gen turns each op's maps into an IndexingMapsTable and
// its getIndexingMaps calls getMemoizedIndexingMaps with it. Map results are
// sums of loop * factor terms, where a factor is 1, a constant or one element
// of the op's strides or dilations. The maps are built on the first query
// and cached on the op under "brivel.memoized_indexing_maps". Private to the
// library: only generated sources include it.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_NAMEDOPSUPPORT_H
#define TAVREL_BRIVEL_OPS_CORE_NAMEDOPSUPPORT_H

#include "ops/core/BoundedCache.h"
#include "tavrel/brivel/BrivelDialect.h"

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Operation.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace tavrel {
namespace brivel {
namespace detail {

/// What a loop is multiplied by in a map result.
enum class IndexingMapFactor : uint8_t {
  One,      ///< the loop itself
  Const,    ///< the constant `element`
  Stride,   ///< element `element` of strides
  Dilation, ///< element `element` of dilations
};

/// One term loop * factor of a map result.
struct IndexingMapTerm {
  unsigned loop;
  IndexingMapFactor factor;
  int64_t element;
};

/// The maps of a named op, flattened: result r is the sum of the terms in
/// [resultEnds[r-1], resultEnds[r]); map m has the results in
/// [mapEnds[m-1], mapEnds[m]).
struct IndexingMapsTable {
  unsigned numLoops;
  ArrayRef<IndexingMapTerm> terms;
  ArrayRef<unsigned> resultEnds;
  ArrayRef<unsigned> mapEnds;
};

/// Answers the property (strides or dilations) that a factor reads.
using IndexingFactorAttrFn = function_ref<Attribute(IndexingMapFactor)>;

/// The array cached on `op`, returned unchanged whatever it holds; else the
/// maps of `table` (one per operand, no symbols), stored on the op first.
/// A cached value of another kind is replaced. `factorAttr` is asked only
/// when the maps are built, once per bound term.
ArrayAttr getMemoizedIndexingMaps(Operation* op, const IndexingMapsTable& table,
                                  IndexingFactorAttrFn factorAttr = nullptr);

/// Element `k` of a strides or dilations attribute: the one value of a
/// splat, else element k of an integer elements attribute; 1 for anything
/// that holds no such element (verification rejects those ops).
int64_t readIndexAttrElement(Attribute attr, int64_t k);

/// The loop count of an op whose loops follow its first init: that init's
/// rank (0 without inits, for vectors and non-shaped types).
unsigned getFirstInitLoopRank(Operation* op, int64_t numInits);

/// The maps of the ops whose loops follow their first init (fill, copy and
/// the elementwise ones): identity maps for ranked operands, maps without
/// results for the others. They depend only on the loop count and on which
/// operands are ranked, so they are built once per such pattern instead of
/// at every query; the verifier asks for them many times per op.
class FillMapsCache : public DialectOwnedCache {
public:
  /// The maps for `op` with `numLoops` loops.
  ArrayAttr get(Operation* op, unsigned numLoops);

  /// Distinct patterns kept; few occur in practice.
  static constexpr size_t kCapacity = 64;

  /// Loop and operand counts below these take the table without a lock.
  static constexpr unsigned kDirectLoops = 8;
  static constexpr unsigned kDirectOperands = 4;

private:
  /// Keyed by (loop count, operand count, bit i set when operand i takes
  /// the identity map).
  BoundedCache<uint64_t, ArrayAttr> maps{kCapacity};
  /// The common small patterns, indexed by loop count, operand count and
  /// bits, holding the uniqued array's pointer once built. A race on first
  /// use stores the same pointer twice; readers need no lock.
  std::atomic<const void*> direct[kDirectLoops][kDirectOperands + 1][1u << kDirectOperands] = {};
};

/// Maps given by the dim positions of their results (the default maps of
/// the matmul family), built once per distinct list: parsing, printing and
/// verifying each such op ask for them.
class PositionMapsCache : public DialectOwnedCache {
public:
  /// One map over `numDims` dims per entry of `positions`, whose results
  /// are those dims.
  SmallVector<AffineMap> get(TavrelContext* ctx, unsigned numDims,
                             std::initializer_list<std::initializer_list<unsigned>> positions);
  /// The same maps, built afresh.
  static SmallVector<AffineMap>
  build(TavrelContext* ctx, unsigned numDims,
        std::initializer_list<std::initializer_list<unsigned>> positions);

  /// The lists come from the ops' own definitions: a few dozen at most.
  static constexpr size_t kCapacity = 64;

private:
  BoundedCache<unsigned, SmallVector<AffineMap, 4>> maps{kCapacity};
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_NAMEDOPSUPPORT_H
