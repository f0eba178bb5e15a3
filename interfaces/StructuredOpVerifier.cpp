//===- StructuredOpVerifier.cpp - The region-stage structured-op checks ----===//
//
// verifyStructuredOpInterface runs after the ops nested in the payload are
// verified. It checks, stopping at the first fault:
//   1. the operands give pure tensor or pure buffer semantics (an op
//      without operands passes);
//   2. the op's checks of the attributes behind dynamic maps;
//   3. the host's indexing-map checks (count, symbols, ranks);
//   4. every operand's map has one dimension per loop (a map that is
//      missing, as in a malformed cache, fails here too);
//   5. the maps are invertible (shapes-to-loops map exists);
//   6. one region holding one block;
//   7. one payload argument per operand;
//   8. each argument has the operand's element type (ranked tensor or
//      Stova) or the operand's own type (anything else);
//   9. every loop that some operand's map reads as a plain `dN` has one
//      static extent across the operands that read it so (dynamic extents
//      and compound results such as `d1 + d4` are not compared). Without it
//      a matmul of 4x8 by 7x16 verified. On contraction ops this check
//      runs after the contraction verifier instead, so that its messages
//      keep their place.
// After these, verifyLateStructuredChecks adds the window bounds and the
// cached maps (see their functions below).
//
// Checks 3 to 5 and 9 with the windows read only the op name, the maps,
// the loop count and the operand types, all uniqued: each remembers the
// keys it passed for (VerifiedKeySet.h) and is skipped on a key it passed
// before, as it would pass again. The others read the op itself and the
// cache, and always run.
//
//===----------------------------------------------------------------------===//

#include "interfaces/VerifiedKeySet.h"

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/BuiltinTypes.h"

#include "quarn/APInt.h"

#include <algorithm>
#include <optional>
#include <string>

using namespace tavrel;
using namespace tavrel::brivel;

using brivel::detail::VerifiedCheck;
using brivel::detail::VerifiedKey;
using brivel::detail::VerifiedKeySet;
using quarn::APInt;

/// The attribute under which a structured op keeps its indexing maps.
static constexpr StringRef kMemoizedIndexingMapsName = BrivelDialect::kMemoizedIndexingMapsAttrName;

Attribute brivel::detail::getAttrOrNull(Operation* op, StringRef name) {
  if (std::optional<Attribute> inherent = op->getInherentAttr(name))
    return *inherent;
  DictionaryAttr discardable = op->getDiscardableAttrDictionary();
  return !discardable || discardable.empty() ? Attribute() : discardable.get(name);
}

Type brivel::detail::getPayloadArgumentType(Type operandType) {
  // Cast to the two types directly: every structured check asks this per
  // operand, and going through ShapedType would test its kinds once more.
  if (auto tensor = dyn_cast_or_null<RankedTensorType>(operandType))
    return tensor.getElementType();
  if (auto stova = dyn_cast_or_null<StovaType>(operandType))
    return stova.getElementType();
  return operandType;
}

namespace {

/// The first operand dimension that fixed a loop's static extent.
struct LoopExtentSource {
  int64_t extent = ShapedType::kDynamic;
  unsigned operandNumber = 0;
};

} // namespace

/// The op's maps, fetched once rather than once per operand: building them
/// costs more than the checks that read them.
static ArrayAttr getIndexingMapsOnce(Operation* op) {
  auto indexingMapOp = dyn_cast<IndexingMapOpInterface>(op);
  return indexingMapOp ? indexingMapOp.getIndexingMaps() : ArrayAttr();
}

/// Calls `fn(operand, dim, extent, result)` for each dimension of each ranked
/// operand that the operand's indexing map reads; stops at the first failure.
template <typename Fn>
static LogicalResult forEachMappedDimension(Operation* op, ArrayAttr maps, Fn&& fn) {
  for (OpOperand& operand : op->getOpOperands()) {
    auto shaped = dyn_cast<ShapedType>(operand.get().getType());
    AffineMap map = ::tavrel::detail::defaultGetMatchingIndexingMap(maps, &operand);
    if (!shaped || !shaped.hasRank() || !map)
      continue;
    ArrayRef<int64_t> shape = shaped.getShape();
    ArrayRef<AffineExpr> results = map.getResults();
    for (size_t dim = 0; dim < results.size() && dim < shape.size(); ++dim)
      if (failed(fn(operand, dim, shape[dim], results[dim])))
        return failure();
  }
  return success();
}

/// Each loop's static extent, from the first operand dimension that reads it
/// as a plain dN; a second such dimension of another static extent is
/// reported.
/// `compound`, when given, is set when some mapped dimension of a ranked
/// operand reads other than a plain dN (or reads a dN past the loops),
/// whatever its extent.
static LogicalResult inferStaticLoopExtents(Operation* op, ArrayAttr maps, unsigned numLoops,
                                            SmallVectorImpl<LoopExtentSource>& sources,
                                            bool* compound = nullptr) {
  sources.assign(numLoops, LoopExtentSource());
  return forEachMappedDimension(
      op, maps, [&](OpOperand& operand, size_t dim, int64_t extent, AffineExpr result) {
        auto loop = dyn_cast<AffineDimExpr>(result);
        if (!loop || loop.getPosition() >= numLoops) {
          if (compound)
            *compound = true;
          return success();
        }
        if (ShapedType::isDynamic(extent))
          return success();
        LoopExtentSource& source = sources[loop.getPosition()];
        if (ShapedType::isDynamic(source.extent)) {
          source = {extent, operand.getOperandNumber()};
          return success();
        }
        if (source.extent == extent)
          return success();
        return LogicalResult(op->emitOpError("inferred extent ")
                             << source.extent << " of loop d" << loop.getPosition()
                             << " from operand #" << source.operandNumber
                             << " disagrees with extent " << extent << " of operand #"
                             << operand.getOperandNumber() << " dimension #" << dim);
      });
}

static LogicalResult checkStaticWindows(Operation* op, ArrayAttr maps, unsigned numLoops,
                                        ArrayRef<LoopExtentSource> sources);

/// The op's checks remembered under one key, that of the checks reading
/// the op name, `maps`, `numLoops` and the operand types only: the set (null
/// when the op's dialect keeps none), the key and what passed for it before.
struct RememberedChecks {
  VerifiedKeySet* set = nullptr;
  VerifiedKey key;
  uint32_t passed = 0;

  RememberedChecks(Operation* op, ArrayAttr maps, unsigned numLoops) {
    set = VerifiedKeySet::of(op);
    if (!set)
      return;
    key.add(op->getName().getAsOpaquePointer());
    key.add(maps.getAsOpaquePointer());
    key.add(uintptr_t(numLoops));
    key.add(uintptr_t(op->getNumOperands()));
    for (Value operand : op->getOperands())
      key.add(operand.getType().getAsOpaquePointer());
    passed = set->getPassed(key);
  }
  bool has(VerifiedCheck check) const { return VerifiedKeySet::has(passed, check); }
  void record(VerifiedCheck check) {
    if (set && !has(check))
      set->insert(key, check);
  }
};

/// verifyStaticLoopExtents, verifyStaticWindows and verifyCachedIndexingMaps
/// in one pass: the maps are fetched and the extents inferred once for all.
static LogicalResult verifyExtentsWindowsAndCache(Operation* op, ArrayAttr maps, unsigned numLoops,
                                                  RememberedChecks& remembered) {
  if (!remembered.has(VerifiedCheck::StaticExtents)) {
    SmallVector<LoopExtentSource, 8> sources;
    bool compound = false;
    if (failed(inferStaticLoopExtents(op, maps, numLoops, sources, &compound)))
      return failure();
    // A plain dN of static size cannot read outside its dimension once the
    // extents agree (its loop's extent is that size): only nests with other
    // results have windows to check.
    if (compound && failed(checkStaticWindows(op, maps, numLoops, sources)))
      return failure();
    remembered.record(VerifiedCheck::StaticExtents);
  }
  return brivel::detail::verifyCachedIndexingMaps(op);
}

LogicalResult brivel::detail::verifyStaticLoopExtents(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  SmallVector<LoopExtentSource, 8> sources;
  return inferStaticLoopExtents(op, getIndexingMapsOnce(op), brivelOp.getNumLoops(), sources);
}

/// Whether getShapesToLoopsMap would answer a map for `maps`: the inverse
/// of their concatenation exists. Read off the maps directly, as building
/// and uniquing the concatenation on every verification cost more than all
/// the other map checks together. Any element that is no map leaves no
/// concatenation; the concatenation has the largest dim count of the maps,
/// and has an inverse when each of those dims is some result read as a
/// plain dN (without dims, it is its own inverse or the inverse has no
/// results).
static bool hasShapesToLoopsMap(ArrayAttr maps) {
  if (!maps)
    return true;
  unsigned numDims = 0;
  for (Attribute element : maps) {
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(element);
    if (!mapAttr || !mapAttr.getValue())
      return false;
    numDims = std::max(numDims, mapAttr.getValue().getNumDims());
  }
  SmallVector<bool, 16> read(numDims, false);
  unsigned unread = numDims;
  for (Attribute element : maps)
    for (AffineExpr result : cast<AffineMapAttr>(element).getValue().getResults()) {
      auto dim = dyn_cast<AffineDimExpr>(result);
      if (dim && dim.getPosition() < numDims && !read[dim.getPosition()]) {
        read[dim.getPosition()] = true;
        --unread;
      }
    }
  return unread == 0;
}

/// hasPureTensorSemantics() || hasPureBufferSemantics() in one pass: some
/// operand is a tensor or a Stova buffer, and no operand is of the other.
static bool hasPureTensorOrBufferSemantics(Operation* op) {
  bool sawTensor = false, sawBuffer = false;
  for (Value operand : op->getOperands()) {
    Type type = operand.getType();
    sawTensor |= isa<TensorType>(type);
    sawBuffer |= isa<BaseStovaType>(type);
  }
  return sawTensor != sawBuffer;
}

LogicalResult brivel::detail::verifyStructuredOpInterface(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();

  if (op->getNumOperands() > 0 && !hasPureTensorOrBufferSemantics(op))
    return op->emitOpError("expected to have pure tensor or buffer semantics");

  // The op's own check has reported.
  if (brivelOp.hasDynamicIndexingMaps() && failed(brivelOp.verifyIndexingMapRequiredAttributes()))
    return failure();

  // The maps are fetched once for every check below; each query through
  // the interface would fetch them again.
  ArrayAttr maps;
  auto indexingMapOp = dyn_cast<IndexingMapOpInterface>(op);
  if (indexingMapOp)
    maps = indexingMapOp.getIndexingMaps();
  unsigned numLoops = brivelOp.getNumLoops();

  RememberedChecks remembered(op, maps, numLoops);
  if (!remembered.has(VerifiedCheck::StructuredMaps)) {
    if (indexingMapOp && failed(indexingMapOp.verifyImpl(maps)))
      return failure();

    for (OpOperand& operand : op->getOpOperands()) {
      AffineMap map = ::tavrel::detail::defaultGetMatchingIndexingMap(maps, &operand);
      if (!map || map.getNumDims() != numLoops)
        return op->emitOpError("expected indexing_map #")
               << operand.getOperandNumber() << " to have " << numLoops
               << " dim(s) to match the number of loops";
    }

    if (!indexingMapOp || !hasShapesToLoopsMap(maps))
      return op->emitOpError("expected the shape-to-loops map to be non-null");
    remembered.record(VerifiedCheck::StructuredMaps);
  }

  if (op->getNumRegions() != 1 || !op->getRegion(0).hasOneBlock())
    return op->emitOpError("expects to have 1 region with 1 block");
  Block& block = op->getRegion(0).front();

  if (brivelOp.getOpOperandsMatchingBBargs().size() != block.getNumArguments())
    return op->emitOpError("expected as many non-induction variable region arguments as "
                           "the number of input/output operands");

  for (OpOperand& operand : op->getOpOperands()) {
    Type expected = getPayloadArgumentType(operand.get().getType());
    BlockArgument argument = block.getArgument(operand.getOperandNumber());
    if (argument.getType() != expected)
      return op->emitOpError("expected type of bb argument #")
             << operand.getOperandNumber() << " (" << argument.getType() << ")"
             << " to match element or self type of the corresponding operand (" << expected << ")";
  }
  if (isa<ContractionOpInterface>(op))
    return success();
  return verifyExtentsWindowsAndCache(op, maps, numLoops, remembered);
}

LogicalResult brivel::detail::verifyStaticExtentsAndLateChecks(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  ArrayAttr maps = getIndexingMapsOnce(op);
  unsigned numLoops = brivelOp.getNumLoops();
  RememberedChecks remembered(op, maps, numLoops);
  return verifyExtentsWindowsAndCache(op, maps, numLoops, remembered);
}

namespace {

/// Wide enough that sums of products of 64-bit coefficients and extents
/// never wrap; a sum that would is left unchecked.
constexpr unsigned kWideBits = 256;

APInt wide(int64_t value) {
  return APInt(kWideBits, uint64_t(value), /*isSigned=*/true);
}

/// The window check's numbers, 256 bits wide: each result reports its own
/// overflow.
struct WideNumbers {
  using Num = APInt;
  static Num of(int64_t value) { return wide(value); }
  static Num add(const Num& a, const Num& b, bool& overflow) { return a.sadd_ov(b, overflow); }
  static Num mul(const Num& a, const Num& b, bool& overflow) { return a.smul_ov(b, overflow); }
  static bool isZero(const Num& a) { return a.isZero(); }
  static bool isNegative(const Num& a) { return a.isNegative(); }
  static bool reaches(const Num& a, int64_t size) { return a.sge(wide(size)); }
  static std::string print(const Num& a) { return a.toString(/*isSigned=*/true); }
};

/// The same on 64-bit numbers, tried first: nearly every index fits, and a
/// wide number costs heap blocks and a division per product. A result that
/// does not fit sets `tooWide` (and never `overflow`): the index is then
/// worked out again on wide numbers, so both give the same verdict.
struct NarrowNumbers {
  using Num = int64_t;
  bool tooWide = false;
  static Num of(int64_t value) { return value; }
  Num add(Num a, Num b, bool& overflow) {
    Num sum;
    tooWide |= __builtin_add_overflow(a, b, &sum);
    overflow = false;
    return sum;
  }
  Num mul(Num a, Num b, bool& overflow) {
    Num product;
    tooWide |= __builtin_mul_overflow(a, b, &product);
    overflow = false;
    return product;
  }
  static bool isZero(Num a) { return a == 0; }
  static bool isNegative(Num a) { return a < 0; }
  static bool reaches(Num a, int64_t size) { return a >= size; }
  static std::string print(Num a) { return std::to_string(a); }
};

/// A map result as `constant + sum(coefficients[d] * d)`.
template <typename Numbers> struct LinearIndex {
  SmallVector<typename Numbers::Num, 8> coefficients;
  typename Numbers::Num constant;
};

/// Adds `factor * expr` to `index`; false when `expr` is no sum of loop
/// terms with constant coefficients (symbols, divisions, modulo, products
/// of loops) or a number leaves the wide range.
template <typename Numbers>
bool addScaled(Numbers& numbers, AffineExpr expr, const typename Numbers::Num& factor,
               LinearIndex<Numbers>& index) {
  bool overflow = false;
  switch (expr.getKind()) {
  case AffineExprKind::DimId: {
    unsigned position = cast<AffineDimExpr>(expr).getPosition();
    if (position >= index.coefficients.size())
      return false;
    index.coefficients[position] = numbers.add(index.coefficients[position], factor, overflow);
    return !overflow;
  }
  case AffineExprKind::Constant: {
    auto term =
        numbers.mul(factor, Numbers::of(cast<AffineConstantExpr>(expr).getValue()), overflow);
    index.constant = numbers.add(index.constant, term, overflow);
    return !overflow;
  }
  case AffineExprKind::Add: {
    auto binary = cast<AffineBinaryOpExpr>(expr);
    return addScaled(numbers, binary.getLHS(), factor, index) &&
           addScaled(numbers, binary.getRHS(), factor, index);
  }
  case AffineExprKind::Mul: {
    auto binary = cast<AffineBinaryOpExpr>(expr);
    AffineExpr scaled = binary.getLHS();
    auto constant = dyn_cast<AffineConstantExpr>(binary.getRHS());
    if (!constant) {
      constant = dyn_cast<AffineConstantExpr>(binary.getLHS());
      scaled = binary.getRHS();
    }
    if (!constant)
      return false;
    auto product = numbers.mul(factor, Numbers::of(constant.getValue()), overflow);
    return !overflow && addScaled(numbers, scaled, product, index);
  }
  default:
    return false;
  }
}

/// The first index outside [0, size) that `result` reads over loops of the
/// given extents, the smallest or the largest; none when all fit or the
/// reach is not known.
template <typename Numbers>
std::optional<std::string> findIndexOutside(Numbers& numbers, AffineExpr result,
                                            ArrayRef<int64_t> loopExtents, int64_t size) {
  using Num = typename Numbers::Num;
  size_t numLoops = loopExtents.size();
  LinearIndex<Numbers> index{SmallVector<Num, 8>(numLoops, Numbers::of(0)), Numbers::of(0)};
  if (!addScaled(numbers, result, Numbers::of(1), index))
    return std::nullopt;
  Num smallest = index.constant, largest = index.constant;
  bool overflow = false;
  for (size_t loop = 0; loop < numLoops; ++loop) {
    const Num& coefficient = index.coefficients[loop];
    if (Numbers::isZero(coefficient))
      continue;
    if (ShapedType::isDynamic(loopExtents[loop]))
      return std::nullopt;
    Num reach = numbers.mul(coefficient, Numbers::of(loopExtents[loop] - 1), overflow);
    Num& bound = Numbers::isNegative(coefficient) ? smallest : largest;
    bound = numbers.add(bound, reach, overflow);
  }
  if (overflow)
    return std::nullopt;
  if (Numbers::isNegative(smallest))
    return Numbers::print(smallest);
  if (Numbers::reaches(largest, size))
    return Numbers::print(largest);
  return std::nullopt;
}

} // namespace

/// The window check on loop extents already inferred from `maps`.
static LogicalResult checkStaticWindows(Operation* op, ArrayAttr maps, unsigned numLoops,
                                        ArrayRef<LoopExtentSource> sources) {
  SmallVector<int64_t, 8> loopExtents;
  for (const LoopExtentSource& source : sources)
    loopExtents.push_back(source.extent);
  // A nest with an empty loop reads nothing.
  for (int64_t extent : loopExtents)
    if (extent == 0)
      return success();

  return forEachMappedDimension(
      op, maps, [&](OpOperand& operand, size_t dim, int64_t size, AffineExpr result) {
        if (ShapedType::isDynamic(size))
          return success();
        std::optional<std::string> offending;
        auto loop = dyn_cast<AffineDimExpr>(result);
        if (loop && loop.getPosition() < numLoops) {
          // A plain dN, the common case, reads 0 to its loop's extent - 1.
          int64_t extent = loopExtents[loop.getPosition()];
          if (!ShapedType::isDynamic(extent) && extent - 1 >= size)
            offending = std::to_string(extent - 1);
        } else {
          NarrowNumbers narrow;
          offending = findIndexOutside(narrow, result, loopExtents, size);
          if (narrow.tooWide) {
            WideNumbers wideNumbers;
            offending = findIndexOutside(wideNumbers, result, loopExtents, size);
          }
        }
        if (!offending)
          return success();
        return LogicalResult(op->emitOpError("operand #")
                             << operand.getOperandNumber() << " dimension #" << dim << " of extent "
                             << size << " is read at index " << *offending
                             << " by its indexing map");
      });
}

LogicalResult brivel::detail::verifyStaticWindows(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  unsigned numLoops = brivelOp.getNumLoops();
  ArrayAttr maps = getIndexingMapsOnce(op);
  SmallVector<LoopExtentSource, 8> sources;
  if (failed(inferStaticLoopExtents(op, maps, numLoops, sources)))
    return failure();
  return checkStaticWindows(op, maps, numLoops, sources);
}

LogicalResult brivel::detail::verifyCachedIndexingMaps(Operation* op) {
  // Most ops have no cache: look for one before looking up the interface.
  auto cached = dyn_cast_or_null<ArrayAttr>(getAttrOrNull(op, kMemoizedIndexingMapsName));
  if (!cached)
    return success();
  auto brivelOp = dyn_cast<BrivelOp>(op);
  if (!brivelOp)
    return success();
  // Only a cache that the op reads and that holds a map per operand can
  // decide what the op computes; one that does not fit was reported.
  if (cached.size() != op->getNumOperands() || brivelOp.getIndexingMaps() != cached)
    return success();
  op->removeAttr(kMemoizedIndexingMapsName);
  ArrayAttr defined = brivelOp.getIndexingMaps();
  op->setAttr(kMemoizedIndexingMapsName, cached);
  if (defined == cached)
    return success();
  return op->emitOpError("'") << kMemoizedIndexingMapsName
                              << "' differs from the indexing maps the op defines";
}

LogicalResult brivel::detail::verifyLateStructuredChecks(Operation* op) {
  if (failed(verifyStaticWindows(op)))
    return failure();
  return verifyCachedIndexingMaps(op);
}
