//===- AffineMap.cpp - Affine maps ----------------------------------------===//
//
// Construction, queries and transforms of affine maps, and the free map
// routines. Every position is checked before it is used.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/AffineMap.h"

#include "AffineDetail.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"

#include "quarn/raw_ostream.h"

#include <algorithm>
#include <initializer_list>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

AffineMap AffineMap::get(unsigned numDims, unsigned numSymbols, ArrayRef<AffineExpr> results,
                         TavrelContext* ctx) {
  // With no context given, it is borrowed from the first non-null result. An empty or all-null
  // list then yields a null map, while an empty list with a context yields a real map that has no
  // results.
  if (!ctx) {
    for (AffineExpr e : results)
      if (e) {
        ctx = e.getContext();
        break;
      }
    if (!ctx)
      return AffineMap();
  }
  // One null result rejects the whole map, so queries that cast results directly, such as
  // isConstant and isIdentity, never meet a null expression in a map built here.
  for (AffineExpr e : results)
    if (!e)
      return AffineMap();
  // The uniquer looks storage up by the dim count, symbol count and results, so equal maps share
  // one storage. The context is not part of that key, so it is filled in by this callback.
  auto init = [ctx](AffineMapStorage* storage) { storage->context = ctx; };
  return getContextUniquer(ctx).get<AffineMapStorage>(init, TypeID::get<AffineMapStorage>(),
                                                      numDims, numSymbols, results);
}

AffineMap AffineMap::get(TavrelContext* ctx) {
  return get(0, 0, {}, ctx);
}

AffineMap AffineMap::get(unsigned numDims, unsigned numSymbols, TavrelContext* ctx) {
  return get(numDims, numSymbols, {}, ctx);
}

// The context comes from the expression itself, so a null expression has to be turned away before
// getContext() is called on it.
AffineMap AffineMap::get(unsigned numDims, unsigned numSymbols, AffineExpr result) {
  if (!result)
    return AffineMap();
  return get(numDims, numSymbols, ArrayRef<AffineExpr>(result), result.getContext());
}

AffineMap AffineMap::getConstantMap(int64_t value, TavrelContext* ctx) {
  return get(0, 0, {getAffineConstantExpr(value, ctx)}, ctx);
}

AffineMap AffineMap::getMultiDimIdentityMap(unsigned numDims, TavrelContext* ctx) {
  return get(numDims, 0, getAffineDimExprs(numDims, ctx), ctx);
}

// Builds the identity on the trailing dims only. With numDims = 4 and results = 2 the loop starts
// at 2 and gives (d0, d1, d2, d3) -> (d2, d3). Asking for more results than dims gives a null map,
// which also keeps the subtraction from wrapping.
AffineMap AffineMap::getMinorIdentityMap(unsigned numDims, unsigned results, TavrelContext* ctx) {
  if (results > numDims)
    return AffineMap();
  SmallVector<AffineExpr> exprs;
  for (unsigned i = numDims - results; i < numDims; ++i)
    exprs.push_back(getAffineDimExpr(i, ctx));
  return get(numDims, 0, exprs, ctx);
}

namespace {
// Shared by the unsigned and int64_t overloads. Result i is the dim named by permutation[i], so
// {2, 0, 1} gives (d0, d1, d2) -> (d2, d0, d1). An empty list gives a map with no dims and no
// results.
template <typename IntT>
AffineMap getPermutationMapImpl(ArrayRef<IntT> permutation, TavrelContext* ctx) {
  SmallVector<bool> seen(permutation.size(), false);
  SmallVector<AffineExpr> exprs;
  for (IntT position : permutation) {
    // The sign test matters only for the signed overload, where it must come before the cast to
    // size_t. As n entries are all below n and none repeats, passing this test for every entry
    // proves that each position occurs exactly once.
    if (position < 0 || size_t(position) >= permutation.size() || seen[size_t(position)])
      return AffineMap();
    seen[size_t(position)] = true;
    exprs.push_back(getAffineDimExpr(unsigned(position), ctx));
  }
  return AffineMap::get(unsigned(permutation.size()), 0, exprs, ctx);
}
} // namespace

AffineMap AffineMap::getPermutationMap(ArrayRef<unsigned> permutation, TavrelContext* ctx) {
  return getPermutationMapImpl(permutation, ctx);
}

AffineMap AffineMap::getPermutationMap(ArrayRef<int64_t> permutation, TavrelContext* ctx) {
  return getPermutationMapImpl(permutation, ctx);
}

namespace {
/// Largest dim and symbol position used, plus one.
void countInputs(AffineExpr e, unsigned& numDims, unsigned& numSymbols) {
  // A null expression adds nothing here; inferFromExprList leaves it to get(), which then returns
  // a null map for that list.
  if (!e)
    return;
  if (auto dim = dyn_cast<AffineDimExpr>(e))
    numDims = std::max(numDims, dim.getPosition() + 1);
  else if (auto sym = dyn_cast<AffineSymbolExpr>(e))
    numSymbols = std::max(numSymbols, sym.getPosition() + 1);
  else if (auto bin = dyn_cast<AffineBinaryOpExpr>(e)) {
    // Both operands feed the same running maxima, so the counts cover the deepest use in the tree.
    // For d0 + d3 * s1 they end at no less than 4 dims and 2 symbols.
    countInputs(bin.getLHS(), numDims, numSymbols);
    countInputs(bin.getRHS(), numDims, numSymbols);
  }
}
} // namespace

SmallVector<AffineMap, 4> AffineMap::inferFromExprList(ArrayRef<SmallVector<AffineExpr>> exprsList,
                                                       TavrelContext* ctx) {
  unsigned numDims = 0, numSymbols = 0;
  // The counts must be complete over all lists before the first map is built, because the maps
  // share one input space. Lists {d0, d2} and {s0} both become maps with 3 dims and 1 symbol.
  for (const SmallVector<AffineExpr>& exprs : exprsList)
    for (AffineExpr e : exprs)
      countInputs(e, numDims, numSymbols);
  SmallVector<AffineMap, 4> maps;
  for (const SmallVector<AffineExpr>& exprs : exprsList)
    maps.push_back(get(numDims, numSymbols, exprs, ctx));
  return maps;
}

//===----------------------------------------------------------------------===//
// Queries
//===----------------------------------------------------------------------===//

TavrelContext* AffineMap::getContext() const {
  // A null map is a legal receiver for this and the next accessors: they report a null context,
  // zero counts or no results. Code that must tell a null map from one that is truly empty has to
  // test map itself.
  return map ? map->context : nullptr;
}
unsigned AffineMap::getNumDims() const {
  return map ? map->numDims : 0;
}
unsigned AffineMap::getNumSymbols() const {
  return map ? map->numSymbols : 0;
}
unsigned AffineMap::getNumResults() const {
  return map ? unsigned(map->results.size()) : 0;
}
ArrayRef<AffineExpr> AffineMap::getResults() const {
  // The returned range views the map's storage rather than a copy.
  return map ? map->results : ArrayRef<AffineExpr>();
}
AffineExpr AffineMap::getResult(unsigned index) const {
  ArrayRef<AffineExpr> results = getResults();
  // An index past the end gives a null expression, so callers need a null-tolerant cast, as
  // getDimPosition uses.
  return index < results.size() ? results[index] : AffineExpr();
}

// Returns nothing both for an index out of range and for a result that is not a bare dim, such as
// d0 + 1.
std::optional<unsigned> AffineMap::getDimPosition(unsigned index) const {
  if (auto dim = dyn_cast_or_null<AffineDimExpr>(getResult(index)))
    return dim.getPosition();
  return std::nullopt;
}

std::optional<unsigned> AffineMap::getResultPosition(AffineExpr expr) const {
  ArrayRef<AffineExpr> results = getResults();
  // The first match wins when the same expression appears as more than one result.
  for (unsigned i = 0, e = unsigned(results.size()); i < e; ++i)
    if (results[i] == expr)
      return i;
  return std::nullopt;
}

bool AffineMap::isFunctionOfDim(unsigned position) const {
  for (AffineExpr e : getResults())
    if (e.isFunctionOfDim(position))
      return true;
  return false;
}

bool AffineMap::isFunctionOfSymbol(unsigned position) const {
  for (AffineExpr e : getResults())
    if (e.isFunctionOfSymbol(position))
      return true;
  return false;
}

bool AffineMap::isEmpty() const {
  // The test on map is needed since the counts of a null map are also zero. inversePermutation
  // relies on this difference.
  return map && getNumDims() == 0 && getNumSymbols() == 0 && getNumResults() == 0;
}

bool AffineMap::isIdentity() const {
  if (!map || getNumDims() != getNumResults())
    return false;
  ArrayRef<AffineExpr> results = getResults();
  // Result i has to be exactly dim i. A map with no dims and no results passes, as the loop has
  // nothing to reject.
  for (unsigned i = 0, e = unsigned(results.size()); i < e; ++i) {
    auto dim = dyn_cast<AffineDimExpr>(results[i]);
    if (!dim || dim.getPosition() != i)
      return false;
  }
  return true;
}

bool AffineMap::isMinorIdentity() const {
  if (!map || getNumResults() > getNumDims())
    return false;
  // The earlier size check keeps this from wrapping. With 5 dims and 2 results, first is 3, so the
  // results must be d3 and d4. A map without results qualifies for any dim count.
  unsigned first = getNumDims() - getNumResults();
  for (unsigned i = 0, e = getNumResults(); i < e; ++i) {
    std::optional<unsigned> pos = getDimPosition(i);
    if (!pos || *pos != first + i)
      return false;
  }
  return true;
}

// A non-null map with no results counts as constant, so a true answer does not promise that there
// is a value to read.
bool AffineMap::isConstant() const {
  if (!map)
    return false;
  for (AffineExpr e : getResults())
    if (!isa<AffineConstantExpr>(e))
      return false;
  return true;
}

bool AffineMap::isSingleConstant() const {
  // The count is tested first so that getResult(0) is non-null when it reaches isa.
  return getNumResults() == 1 && isa<AffineConstantExpr>(getResult(0));
}

int64_t AffineMap::getSingleConstantResult() const {
  // The fallback 0 looks the same as a real constant 0; call isSingleConstant first where the
  // difference matters.
  if (!isSingleConstant())
    return 0;
  return AffineConstantExpr(getResult(0)).getValue();
}

SmallVector<int64_t> AffineMap::getConstantResults() const {
  SmallVector<int64_t> values;
  // An empty list can mean either a map that is not constant or a constant map with no results.
  if (!isConstant())
    return values;
  for (AffineExpr e : getResults())
    values.push_back(AffineConstantExpr(e).getValue());
  return values;
}

// Accepts maps whose results are distinct dims, where some dims may be left out: (d0, d1, d2) ->
// (d2, d0) passes and (d0, d1) -> (d0, d0) does not. With allowZeroInResults, constant 0 results
// are skipped and may repeat.
bool AffineMap::isProjectedPermutation(bool allowZeroInResults) const {
  if (!map)
    return false;
  SmallVector<bool> seen(getNumDims(), false);
  for (AffineExpr e : getResults()) {
    if (auto dim = dyn_cast<AffineDimExpr>(e)) {
      unsigned pos = dim.getPosition();
      if (pos >= seen.size() || seen[pos])
        return false;
      seen[pos] = true;
      continue;
    }
    if (allowZeroInResults && e == int64_t(0))
      continue;
    return false;
  }
  return true;
}

bool AffineMap::isPermutation() const {
  // Equal counts turn the projection into a full permutation: n distinct dims out of n leave none
  // out. Zeros are refused because each would take the place of a dim.
  return getNumDims() == getNumResults() && isProjectedPermutation(false);
}

//===----------------------------------------------------------------------===//
// Transforms
//===----------------------------------------------------------------------===//

AffineMap AffineMap::compose(AffineMap other) const {
  // Computes this(other(x)), so every result of other feeds one dim of this map and the two counts
  // must agree.
  if (!map || !other || getNumDims() != other.getNumResults())
    return AffineMap();
  TavrelContext* ctx = getContext();
  // This map's symbols keep their positions; other's follow them.
  SmallVector<AffineExpr> dimReplacements;
  for (AffineExpr e : other.getResults())
    dimReplacements.push_back(e.shiftSymbols(other.getNumSymbols(), getNumSymbols()));
  SmallVector<AffineExpr> results;
  // For this = (d0)[s0] -> (d0 + s0) and other = (d0)[s0] -> (d0 * 2 + s0), the shift turns
  // other's s0 into s1 and the result is d0 * 2 + s1 + s0, with 1 dim and 2 symbols. Without the
  // shift both symbols would merge into one.
  for (AffineExpr e : getResults())
    results.push_back(e.replaceDimsAndSymbols(dimReplacements, {}));
  return get(other.getNumDims(), getNumSymbols() + other.getNumSymbols(), results, ctx);
}

SmallVector<int64_t> AffineMap::compose(ArrayRef<int64_t> values) const {
  SmallVector<int64_t> out;
  // A null map or a wrong number of values gives an empty list, the same answer as a map with no
  // results.
  if (!map || values.size() != getNumDims())
    return out;
  for (AffineExpr e : getResults()) {
    // A bare dim copies its input straight through, so a dynamic size stays dynamic without being
    // evaluated.
    if (auto dim = dyn_cast<AffineDimExpr>(e)) {
      out.push_back(values[dim.getPosition()]);
      continue;
    }
    bool dependsOnDynamic = false;
    // kDynamic is a marker and not a number to compute with, so an expression that reads a dynamic
    // dim must not be evaluated. Dynamic inputs that this expression does not use leave its result
    // static.
    for (unsigned i = 0, n = unsigned(values.size()); i < n; ++i)
      if (ShapedType::isDynamic(values[i]) && e.isFunctionOfDim(i))
        dependsOnDynamic = true;
    std::optional<int64_t> value;
    if (!dependsOnDynamic)
      value = evaluateAffineExpr(e, values, {});
    // An expression that cannot be evaluated is reported as dynamic too, which keeps one output
    // for each result.
    out.push_back(value ? *value : ShapedType::kDynamic);
  }
  return out;
}

AffineMap AffineMap::getSliceMap(unsigned start, unsigned length) const {
  // The sum is widened to 64 bits because unsigned addition could wrap: start 4294967295 with
  // length 2 would become 1 and pass the check.
  if (!map || uint64_t(start) + length > getNumResults())
    return AffineMap();
  return get(getNumDims(), getNumSymbols(), getResults().slice(start, length), getContext());
}

AffineMap AffineMap::getSubMap(ArrayRef<unsigned> resultPositions) const {
  if (!map)
    return AffineMap();
  SmallVector<AffineExpr> exprs;
  // Results follow the order of resultPositions and may repeat. Positions out of range are
  // skipped, so the new map can have fewer results than positions were asked for.
  for (unsigned pos : resultPositions)
    if (pos < getNumResults())
      exprs.push_back(getResult(pos));
  return get(getNumDims(), getNumSymbols(), exprs, getContext());
}

AffineMap AffineMap::getMajorSubMap(unsigned numResults) const {
  return getSliceMap(0, std::min(numResults, getNumResults()));
}

AffineMap AffineMap::getMinorSubMap(unsigned numResults) const {
  // Clamping n first keeps the start from going below zero. With 5 results and a request for 2 the
  // slice starts at 3; a request for 9 returns all 5.
  unsigned n = std::min(numResults, getNumResults());
  return getSliceMap(getNumResults() - n, n);
}

AffineMap AffineMap::dropResults(ArrayRef<int64_t> positions) const {
  if (!map)
    return AffineMap();
  // Sorting is needed because std::unique removes only adjacent duplicates. A position left in
  // twice would erase a second, unrelated result that had moved into its place.
  SmallVector<int64_t> sorted(positions.begin(), positions.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  SmallVector<AffineExpr> exprs(getResults().begin(), getResults().end());
  // Erasing from the back keeps the smaller positions valid. For results (a, b, c, d) and
  // positions {2, 0, 2}, the list becomes {0, 2}; c goes first, then a, leaving (b, d).
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
    if (*it >= 0 && size_t(*it) < exprs.size())
      exprs.erase(exprs.begin() + *it);
  return get(getNumDims(), getNumSymbols(), exprs, getContext());
}

AffineMap AffineMap::insertResult(AffineExpr result, unsigned position) const {
  if (!map || !result)
    return AffineMap();
  SmallVector<AffineExpr> exprs(getResults().begin(), getResults().end());
  // A position past the end is clamped, so the result is appended instead of being refused.
  position = std::min<unsigned>(position, unsigned(exprs.size()));
  exprs.insert(exprs.begin() + position, result);
  return get(getNumDims(), getNumSymbols(), exprs, getContext());
}

// The result counts are taken as given and not worked out from the replacements, so the caller
// must pass counts that cover every dim and symbol left in the new expressions.
AffineMap AffineMap::replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                           ArrayRef<AffineExpr> symReplacements,
                                           unsigned numResultDims, unsigned numResultSyms) const {
  if (!map)
    return AffineMap();
  SmallVector<AffineExpr> results;
  for (AffineExpr e : getResults())
    results.push_back(e.replaceDimsAndSymbols(dimReplacements, symReplacements));
  return get(numResultDims, numResultSyms, results, getContext());
}

AffineMap AffineMap::replace(AffineExpr expr, AffineExpr replacement, unsigned numResultDims,
                             unsigned numResultSyms) const {
  if (!map)
    return AffineMap();
  SmallVector<AffineExpr> results;
  for (AffineExpr e : getResults())
    results.push_back(e.replace(expr, replacement));
  return get(numResultDims, numResultSyms, results, getContext());
}

LogicalResult AffineMap::constantFold(ArrayRef<int64_t> operandConstants,
                                      SmallVectorImpl<int64_t>& results) const {
  if (!map || operandConstants.size() != getNumInputs())
    return failure();
  // Operands are laid out as all dims followed by all symbols. With 2 dims and 1 symbol, {4, 5, 6}
  // splits into dims {4, 5} and symbols {6}.
  ArrayRef<int64_t> dims = operandConstants.take_front(getNumDims());
  ArrayRef<int64_t> syms = operandConstants.drop_front(getNumDims());
  // Values are gathered locally and appended only once every result has folded, so a failure
  // leaves the caller's results as they were. On success, entries already in results are kept.
  SmallVector<int64_t> values;
  for (AffineExpr e : getResults()) {
    std::optional<int64_t> v = evaluateAffineExpr(e, dims, syms);
    if (!v)
      return failure();
    values.push_back(*v);
  }
  results.append(values.begin(), values.end());
  return success();
}

AffineMap AffineMap::shiftDims(unsigned shift, unsigned offset) const {
  if (!map)
    return AffineMap();
  SmallVector<AffineExpr> results;
  for (AffineExpr e : getResults())
    results.push_back(e.shiftDims(getNumDims(), shift, offset));
  // The dim count grows by the whole shift whatever the offset is: 3 dims with a shift of 2 give a
  // map with 5 dims.
  return get(getNumDims() + shift, getNumSymbols(), results, getContext());
}

AffineMap AffineMap::shiftSymbols(unsigned shift, unsigned offset) const {
  if (!map)
    return AffineMap();
  SmallVector<AffineExpr> results;
  for (AffineExpr e : getResults())
    results.push_back(e.shiftSymbols(getNumSymbols(), shift, offset));
  return get(getNumDims(), getNumSymbols() + shift, results, getContext());
}

void AffineMap::dump() const {
  print(quarn::errs());
  quarn::errs() << "\n";
}

raw_ostream& tavrel::operator<<(raw_ostream& os, AffineMap map) {
  map.print(os);
  return os;
}

//===----------------------------------------------------------------------===//
// Free routines
//===----------------------------------------------------------------------===//

AffineMap tavrel::simplifyAffineMap(AffineMap map) {
  if (!map)
    return map;
  SmallVector<AffineExpr> results;
  // Only the expressions are simplified. The dim and symbol counts stay the same even when an
  // input is no longer used, so callers can keep their operand lists.
  for (AffineExpr e : map.getResults())
    results.push_back(simplifyAffineExpr(e, map.getNumDims(), map.getNumSymbols()));
  return AffineMap::get(map.getNumDims(), map.getNumSymbols(), results, map.getContext());
}

namespace {
AffineMap computeInversePermutation(AffineMap map) {
  TavrelContext* ctx = map.getContext();
  SmallVector<AffineExpr> exprs(map.getNumDims(), AffineExpr());
  ArrayRef<AffineExpr> results = map.getResults();
  // If result i is dim d, then result d of the inverse is dim i. For (d0, d1) -> (d1, d0, d1) the
  // inverse is (d0, d1, d2) -> (d1, d0): the first result that names a dim wins, and results that
  // are not bare dims are passed over.
  for (unsigned i = 0, e = unsigned(results.size()); i < e; ++i) {
    auto dim = dyn_cast<AffineDimExpr>(results[i]);
    if (!dim || dim.getPosition() >= exprs.size())
      continue;
    if (!exprs[dim.getPosition()])
      exprs[dim.getPosition()] = getAffineDimExpr(i, ctx);
  }
  // A slot still null means that no result names that dim by itself, so its value cannot be
  // recovered and there is no inverse.
  for (AffineExpr e : exprs)
    if (!e)
      return AffineMap();
  return AffineMap::get(map.getNumResults(), 0, exprs, ctx);
}
} // namespace

AffineMap tavrel::inversePermutation(AffineMap map) {
  if (!map)
    return AffineMap();
  // The map with no inputs and no results is its own inverse and needs no memo.
  if (map.isEmpty())
    return map;
  // Maps are uniqued and immutable, so the answer is kept on the storage.
  // Two threads may both compute it; they store the same value.
  auto& memo = map.getImpl()->inverse;
  // The memo holds one of three things: not computed yet, known to have no inverse, or the address
  // of the inverse's storage. Both markers must be ruled out before the value is cast to a
  // pointer. The acquire load pairs with the release store below.
  uintptr_t known = memo.load(std::memory_order_acquire);
  if (known == detail::AffineMapStorage::kNoInverse)
    return AffineMap();
  if (known != detail::AffineMapStorage::kNoInverseYet)
    return AffineMap(reinterpret_cast<const detail::AffineMapStorage*>(known));
  AffineMap inverse = computeInversePermutation(map);
  // The lack of an inverse is stored as well, so a later call on such a map does not repeat the
  // search.
  memo.store(inverse ? reinterpret_cast<uintptr_t>(inverse.getImpl())
                     : detail::AffineMapStorage::kNoInverse,
             std::memory_order_release);
  return inverse;
}

AffineMap tavrel::concatAffineMaps(ArrayRef<AffineMap> maps, TavrelContext* ctx) {
  unsigned numDims = 0, numSymbols = 0;
  SmallVector<AffineExpr> results;
  for (AffineMap m : maps) {
    if (!m)
      continue;
    if (!ctx)
      ctx = m.getContext();
    // Counts are combined by maximum, not by sum, because the maps are read over the same inputs:
    // d0 means the same dim in each. Joining (d0) -> (d0) and (d0, d1) -> (d1) gives (d0, d1) ->
    // (d0, d1).
    numDims = std::max(numDims, m.getNumDims());
    numSymbols = std::max(numSymbols, m.getNumSymbols());
    results.append(m.getResults().begin(), m.getResults().end());
  }
  if (!ctx)
    return AffineMap();
  return AffineMap::get(numDims, numSymbols, results, ctx);
}

AffineMap tavrel::concatAffineMaps(ArrayRef<AffineMap> maps) {
  // Without a context, a list that is empty or holds only null maps gives a null map.
  return concatAffineMaps(maps, nullptr);
}

AffineMap tavrel::compressDims(AffineMap map, ArrayRef<unsigned> unusedDims) {
  if (!map)
    return map;
  TavrelContext* ctx = map.getContext();
  SmallVector<bool> drop(map.getNumDims(), false);
  // Repeated dims are harmless here, and dims beyond the map's count are ignored.
  for (unsigned d : unusedDims)
    if (d < drop.size())
      drop[d] = true;
  SmallVector<AffineExpr> replacements;
  unsigned next = 0;
  for (unsigned d = 0, e = map.getNumDims(); d < e; ++d) {
    if (drop[d]) {
      // A dropped dim that is still used becomes 0 so no position dangles.
      replacements.push_back(getAffineConstantExpr(0, ctx));
      continue;
    }
    // next advances only for kept dims, which closes the gaps in order and ends as the new dim
    // count. Dropping d1 from 3 dims maps d0 to d0, d1 to 0 and d2 to d1, with next = 2.
    replacements.push_back(getAffineDimExpr(next++, ctx));
  }
  return map.replaceDimsAndSymbols(replacements, {}, next, map.getNumSymbols());
}

AffineMap tavrel::compressUnusedDims(AffineMap map) {
  if (!map)
    return map;
  SmallVector<unsigned> unused;
  for (unsigned d = 0, e = map.getNumDims(); d < e; ++d)
    if (!map.isFunctionOfDim(d))
      unused.push_back(d);
  return compressDims(map, unused);
}

SmallVector<AffineMap> tavrel::getAffineMapsFromArrayAttr(ArrayAttr attr) {
  SmallVector<AffineMap> maps;
  if (!attr)
    return maps;
  for (Attribute a : attr) {
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(a);
    // An entry that is not a map attribute becomes a null map instead of being skipped, so maps[i]
    // still belongs to attr[i].
    maps.push_back(mapAttr ? mapAttr.getValue() : AffineMap());
  }
  return maps;
}

//===----------------------------------------------------------------------===//
// Matmul-like predicates
//===----------------------------------------------------------------------===//

namespace {
using DimList = std::initializer_list<unsigned>;

// Tests that the attribute holds exactly three maps without symbols, all with the same dim count,
// whose results are bare dims in the listed order. The dim numbers are literal, so an equivalent
// set of maps with its dims renumbered does not match.
bool matchesDimLists(ArrayAttr maps, DimList first, DimList second, DimList third) {
  if (!maps || maps.size() != 3)
    return false;
  DimList expected[3] = {first, second, third};
  std::optional<unsigned> numDims;
  for (unsigned i = 0; i < 3; ++i) {
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(maps[i]);
    if (!mapAttr)
      return false;
    AffineMap map = mapAttr.getValue();
    if (!map || map.getNumSymbols() != 0)
      return false;
    // On the first pass numDims is unset and nothing is compared; later maps are checked against
    // the one before.
    if (numDims && *numDims != map.getNumDims())
      return false;
    numDims = map.getNumDims();
    if (map.getNumResults() != expected[i].size())
      return false;
    unsigned r = 0;
    for (unsigned dim : expected[i]) {
      // An empty position means the result is not a bare dim, for example d0 + d1, and that rules
      // out the match.
      std::optional<unsigned> pos = map.getDimPosition(r++);
      if (!pos || *pos != dim)
        return false;
    }
  }
  return true;
}
} // namespace

bool tavrel::isRowMajorMatmul(ArrayAttr maps) {
  // The lists stand for the left operand, the right operand and the result. Here d0 is the row, d1
  // the column and d2 the summed dim, which shows in its absence from the third list.
  return matchesDimLists(maps, {0, 2}, {2, 1}, {0, 1});
}
bool tavrel::isColumnMajorMatmul(ArrayAttr maps) {
  // Same dim roles as the row-major form, with each pair of indices swapped.
  return matchesDimLists(maps, {2, 0}, {1, 2}, {1, 0});
}
bool tavrel::isRowMajorBatchMatmul(ArrayAttr maps) {
  // d0 is the batch dim and leads all three lists; d3 is the summed dim.
  return matchesDimLists(maps, {0, 1, 3}, {0, 3, 2}, {0, 1, 2});
}
bool tavrel::isVecmat(ArrayAttr maps) {
  // The vector comes first and the matrix second; d1 is summed and d0 remains.
  return matchesDimLists(maps, {1}, {1, 0}, {0});
}
bool tavrel::isBatchVecmat(ArrayAttr maps) {
  return matchesDimLists(maps, {0, 2}, {0, 2, 1}, {0, 1});
}
bool tavrel::isMatvec(ArrayAttr maps) {
  // The matrix comes first here, the reverse of isVecmat, so the two predicates depend on operand
  // order.
  return matchesDimLists(maps, {0, 1}, {1}, {0});
}
bool tavrel::isBatchMatvec(ArrayAttr maps) {
  return matchesDimLists(maps, {0, 1, 2}, {0, 2}, {0, 1});
}
