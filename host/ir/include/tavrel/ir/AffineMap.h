//===- AffineMap.h - Affine maps --------------------------------*- C++ -*-===//
//
// An AffineMap is a nullable handle over a uniqued (numDims, numSymbols,
// results) triple: `(d0, d1)[s0] -> (d0 + s0, d1 floordiv 2)`. The result
// expressions are uniqued AffineExprs, independent of the map. Every routine
// answers null, empty or false instead of reading outside its data (a
// position out of range, a map of the wrong arity).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_AFFINEMAP_H
#define TAVREL_IR_AFFINEMAP_H

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/SupportAliases.h"

#include <cstdint>
#include <optional>

namespace tavrel {
class ArrayAttr;
class TavrelContext;

namespace detail {
struct AffineMapStorage;
} // namespace detail

class AffineMap {
public:
  using ImplType = detail::AffineMapStorage;

  constexpr AffineMap() = default;
  constexpr AffineMap(const ImplType* map) : map(const_cast<ImplType*>(map)) {}

  //===--- Construction ---------------------------------------------------===//

  /// The map of no dims, symbols or results: `() -> ()`.
  static AffineMap get(TavrelContext* ctx);
  /// No results: `(d0, d1) -> ()`.
  static AffineMap get(unsigned numDims, unsigned numSymbols, TavrelContext* ctx);
  static AffineMap get(unsigned numDims, unsigned numSymbols, AffineExpr result);
  /// The context is taken from `ctx` (needed when there are no results).
  static AffineMap get(unsigned numDims, unsigned numSymbols, ArrayRef<AffineExpr> results,
                       TavrelContext* ctx);
  /// One constant result.
  static AffineMap getConstantMap(int64_t value, TavrelContext* ctx);
  /// (d0, ..., dn-1) -> (d0, ..., dn-1).
  static AffineMap getMultiDimIdentityMap(unsigned numDims, TavrelContext* ctx);
  /// (d0, ..., dn-1) -> (dn-r, ..., dn-1); null when results > dims.
  static AffineMap getMinorIdentityMap(unsigned numDims, unsigned results, TavrelContext* ctx);
  /// (d0, ..., dn-1) -> (d(perm[0]), ...); null unless `perm` is a
  /// permutation of 0..n-1.
  static AffineMap getPermutationMap(ArrayRef<unsigned> permutation, TavrelContext* ctx);
  static AffineMap getPermutationMap(ArrayRef<int64_t> permutation, TavrelContext* ctx);
  /// One map per list of results; the dim and symbol counts are the
  /// largest positions used plus one.
  static SmallVector<AffineMap, 4> inferFromExprList(ArrayRef<SmallVector<AffineExpr>> exprsList,
                                                     TavrelContext* ctx);

  //===--- Handle ---------------------------------------------------------===//

  bool operator==(AffineMap other) const { return map == other.map; }
  bool operator!=(AffineMap other) const { return map != other.map; }
  explicit operator bool() const { return map != nullptr; }
  bool operator!() const { return map == nullptr; }
  ImplType* getImpl() const { return map; }
  const void* getAsOpaquePointer() const { return map; }
  static AffineMap getFromOpaquePointer(const void* pointer) {
    return AffineMap(static_cast<const ImplType*>(pointer));
  }

  //===--- Queries (zero / empty / false on a null map) -------------------===//

  TavrelContext* getContext() const;
  unsigned getNumDims() const;
  unsigned getNumSymbols() const;
  unsigned getNumResults() const;
  unsigned getNumInputs() const { return getNumDims() + getNumSymbols(); }
  ArrayRef<AffineExpr> getResults() const;
  /// Null when out of range.
  AffineExpr getResult(unsigned index) const;
  /// Position of the dimension of result `index`; nullopt when it is not a
  /// plain dimension or out of range.
  std::optional<unsigned> getDimPosition(unsigned index) const;
  /// Position of the first result equal to `expr`.
  std::optional<unsigned> getResultPosition(AffineExpr expr) const;
  /// True when dimension `position` occurs in any result.
  bool isFunctionOfDim(unsigned position) const;
  bool isFunctionOfSymbol(unsigned position) const;

  /// No dims, symbols or results.
  bool isEmpty() const;
  /// n dims, results d0..dn-1 in order (the empty map qualifies).
  bool isIdentity() const;
  /// The identity on the last results' worth of dims.
  bool isMinorIdentity() const;
  /// Every result a constant.
  bool isConstant() const;
  /// Exactly one constant result.
  bool isSingleConstant() const;
  /// Value of the only constant result (0 when not a single constant).
  int64_t getSingleConstantResult() const;
  /// Values of the results when every result is constant; empty otherwise.
  SmallVector<int64_t> getConstantResults() const;
  /// Every result a distinct dimension; with `allowZeroInResults` a
  /// constant 0 result is allowed too. A map with no results qualifies.
  bool isProjectedPermutation(bool allowZeroInResults = false) const;
  /// A projected permutation with as many results as dims.
  bool isPermutation() const;

  //===--- Transforms -----------------------------------------------------===//

  /// this ∘ other: the dims of this map are replaced by the results of
  /// `other`; the result has `other`'s dims and this map's symbols followed
  /// by `other`'s. Null when this map's dim count differs from `other`'s
  /// result count.
  AffineMap compose(AffineMap other) const;
  /// Results at the given dim values (symbol-free maps): kDynamic where a
  /// result depends on a dynamic value or is not constant; a plain dim
  /// passes its value (kDynamic included) through. Empty when the count of
  /// values differs from the dim count.
  SmallVector<int64_t> compose(ArrayRef<int64_t> values) const;
  /// Results [start, start + length); null when out of range.
  AffineMap getSliceMap(unsigned start, unsigned length) const;
  /// Results at the given positions; positions out of range are skipped.
  AffineMap getSubMap(ArrayRef<unsigned> resultPositions) const;
  /// The first / last `numResults` results (clamped).
  AffineMap getMajorSubMap(unsigned numResults) const;
  AffineMap getMinorSubMap(unsigned numResults) const;
  /// Removes the results at the given positions (from the highest down;
  /// duplicates and positions out of range are ignored).
  AffineMap dropResults(ArrayRef<int64_t> positions) const;
  AffineMap dropResult(int64_t position) const { return dropResults(ArrayRef<int64_t>(position)); }
  /// Inserts a result before `position` (clamped to the end).
  AffineMap insertResult(AffineExpr result, unsigned position) const;
  /// Replaces dims and symbols (an empty list leaves that kind as it is)
  /// and re-simplifies; the result has the given dim and symbol counts.
  AffineMap replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                  ArrayRef<AffineExpr> symReplacements, unsigned numResultDims,
                                  unsigned numResultSyms) const;
  /// Replaces every occurrence of `expr` by `replacement`.
  AffineMap replace(AffineExpr expr, AffineExpr replacement, unsigned numResultDims,
                    unsigned numResultSyms) const;
  /// Values of the results at the given dims and symbols; failure on a
  /// division by zero, overflow or a wrong count.
  LogicalResult constantFold(ArrayRef<int64_t> operandConstants,
                             SmallVectorImpl<int64_t>& results) const;
  /// Adds `shift` to every dim position (and to the dim count).
  AffineMap shiftDims(unsigned shift, unsigned offset = 0) const;
  AffineMap shiftSymbols(unsigned shift, unsigned offset = 0) const;

  void print(raw_ostream& os) const;
  void dump() const;

private:
  ImplType* map = nullptr;
};

inline hash_code hash_value(AffineMap map) {
  return quarn::hash_value(map.getAsOpaquePointer());
}

raw_ostream& operator<<(raw_ostream& os, AffineMap map);

//===----------------------------------------------------------------------===//
// Free routines
//===----------------------------------------------------------------------===//

/// The map re-expressed through the simplification rules (idempotent).
AffineMap simplifyAffineMap(AffineMap map);

/// Null unless every dimension occurs as a plain dimension result; the first
/// occurrence wins; sum, constant and symbol results are ignored. The
/// result has one dim per result of `map`.
AffineMap inversePermutation(AffineMap map);

/// Results of all maps in order over the largest dim and symbol counts;
/// null maps are skipped. An empty list gives the empty map of `ctx`.
AffineMap concatAffineMaps(ArrayRef<AffineMap> maps, TavrelContext* ctx);
/// As above; an empty list gives a null map.
AffineMap concatAffineMaps(ArrayRef<AffineMap> maps);

/// Drops the dims no result uses and renumbers the rest.
AffineMap compressUnusedDims(AffineMap map);
/// Drops the given dims (which must be unused to keep meaning).
AffineMap compressDims(AffineMap map, ArrayRef<unsigned> unusedDims);

/// One map per element of `attr`; a null map for each element that is not
/// an AffineMapAttr.
SmallVector<AffineMap> getAffineMapsFromArrayAttr(ArrayAttr attr);

//===----------------------------------------------------------------------===//
// Matmul-like predicates
//===----------------------------------------------------------------------===//
// True exactly when `maps` has three AffineMapAttr elements with equal dim
// counts, no symbols, and these results:
//   row-major matmul       (d0, d2), (d2, d1), (d0, d1)
//   column-major matmul    (d2, d0), (d1, d2), (d1, d0)
//   row-major batch matmul (d0, d1, d3), (d0, d3, d2), (d0, d1, d2)
//   vecmat                 (d1), (d1, d0), (d0)
//   batch vecmat           (d0, d2), (d0, d2, d1), (d0, d1)
//   matvec                 (d0, d1), (d1), (d0)
//   batch matvec           (d0, d1, d2), (d0, d2), (d0, d1)

bool isRowMajorMatmul(ArrayAttr indexingMaps);
bool isColumnMajorMatmul(ArrayAttr indexingMaps);
bool isRowMajorBatchMatmul(ArrayAttr indexingMaps);
bool isVecmat(ArrayAttr indexingMaps);
bool isBatchVecmat(ArrayAttr indexingMaps);
bool isMatvec(ArrayAttr indexingMaps);
bool isBatchMatvec(ArrayAttr indexingMaps);

} // namespace tavrel

#endif // TAVREL_IR_AFFINEMAP_H
